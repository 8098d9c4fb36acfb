// Routine calls and frames, returns, branches, variables and catch/throw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/machine.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

using namespace velbrin;
using velbrin::test::StoryBuilder;
using velbrin::test::codeAt;
using velbrin::test::globalValue;

namespace {

constexpr uint8_t quit = 0xBA;
constexpr uint8_t rtrue = 0xB0;
constexpr uint8_t rfalse = 0xB1;
constexpr uint32_t routinesAt = 0x2400;

uint8_t hi(uint16_t w) { return static_cast<uint8_t>(w >> 8); }
uint8_t lo(uint16_t w) { return static_cast<uint8_t>(w); }

std::string fatalText() { return machine.fatalMessage ? machine.fatalMessage : ""; }

// The stack from its end (index 1022, just below the no-frame word) up to the top.
std::vector<uint16_t> stackContents() {
    std::vector<uint16_t> words;
    for (int i = stackWords - 2; i >= machine.stackTop; --i) words.push_back(valueStack[i]);
    return words;
}

TEST(CoreCalls, Version3FrameHoldsReturnPcLinkAndLocals) {
    // call R 11 22 -> g16, with R's locals initialised to 5, 6, 7.
    StoryBuilder story(3);
    story.setCodeCursor(routinesAt);
    uint16_t r = story.routine(3, {5, 6, 7});
    uint32_t body = story.code({quit});
    story.setCodeCursor(codeAt);
    story.code({0xE0, 0x17, hi(r), lo(r), 11, 22, 0x10, quit});
    story.run();
    ASSERT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(machine.pc, body + 1);
    ASSERT_EQ(machine.framePointer, stackWords - 4);
    uint32_t returnPc = codeAt + 6;   // at the store byte
    EXPECT_EQ(valueStack[1022], returnPc / 512);
    EXPECT_EQ(valueStack[1021], returnPc % 512);
    EXPECT_EQ(valueStack[1020], 0xFFFF);   // link: the caller's frame pointer less 1024
    EXPECT_EQ(valueStack[machine.framePointer - 1], 11);
    EXPECT_EQ(valueStack[machine.framePointer - 2], 22);
    EXPECT_EQ(valueStack[machine.framePointer - 3], 7);
    EXPECT_EQ(machine.stackTop, machine.framePointer - 3);
}

TEST(CoreCalls, Version5FrameHoldsFlagsAndZeroedLocals) {
    StoryBuilder story(5);
    story.setCodeCursor(routinesAt);
    uint16_t r = story.routine(3);
    story.code({quit});
    story.setCodeCursor(codeAt);
    story.code({0xE0, 0x17, hi(r), lo(r), 11, 22, 0x10, quit});
    story.run();
    ASSERT_FALSE(machine.fatalStop) << fatalText();
    ASSERT_EQ(frameDepth(), 5);
    EXPECT_EQ(valueStack[1020], 0x100);   // stores, caller had no arguments
    EXPECT_EQ(valueStack[1019], 0xFFFF);
    EXPECT_EQ(machine.argumentCount, 2);
    EXPECT_EQ(valueStack[machine.framePointer - 1], 11);
    EXPECT_EQ(valueStack[machine.framePointer - 2], 22);
    EXPECT_EQ(valueStack[machine.framePointer - 3], 0);
}

TEST(CoreCalls, CheckArgCountAndItsRestoreOnReturn) {
    // R is called with 2 arguments; it calls S (no arguments), then tests its own count.
    struct Case { uint8_t n; uint16_t expected; };
    for (Case c : {Case{0, 1}, Case{2, 1}, Case{3, 0}}) {
        StoryBuilder story(5);
        story.setCodeCursor(routinesAt);
        uint16_t s = story.routine(0);
        story.code({rtrue});
        uint16_t r = story.routine(2);
        story.code({0xF9, 0x3F, hi(s), lo(s), 0xFF, 0x7F, c.n, 0xC1, rfalse});
        story.setCodeCursor(codeAt);
        story.code({0xE0, 0x17, hi(r), lo(r), 1, 2, 0x10, quit});
        story.run();
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(globalValue(16), c.expected) << "check_arg_count " << int(c.n);
        EXPECT_EQ(machine.argumentCount, 0);   // put back to the outermost level's count
    }
}

TEST(CoreCalls, TooManyLocalsInVersion5IsClampedWithAMessage) {
    testfe::reset();
    StoryBuilder story(5);
    story.setCodeCursor(routinesAt);
    uint16_t r = story.routine(20);   // no initial values in version 5: code follows the count
    uint32_t body = story.code({quit});
    story.setCodeCursor(codeAt);
    story.code({0xE0, 0x3F, hi(r), lo(r), 0x10, quit});
    story.run();
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(machine.pc, body + 1);
    EXPECT_EQ(machine.framePointer - machine.stackTop, 15);
    EXPECT_NE(testfe::echoed.find("Bad loc num"), std::string::npos);
}

TEST(CoreCalls, Version4TakesEveryLocalOfTheHeader) {
    testfe::reset();
    StoryBuilder story(4);
    story.setCodeCursor(routinesAt);
    uint16_t r = story.routine(20, {100, 101, 102});
    uint32_t body = story.code({quit});
    story.setCodeCursor(codeAt);
    story.code({0xE0, 0x3F, hi(r), lo(r), 0x10, quit});
    story.run();
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(machine.pc, body + 1);
    EXPECT_EQ(machine.framePointer - machine.stackTop, 20);
    EXPECT_EQ(valueStack[machine.framePointer - 3], 102);
    EXPECT_EQ(testfe::echoed.find("Bad loc num"), std::string::npos);
}

TEST(CoreCalls, ReturnsRestoreTheCallerAndStoreByCallKind) {
    // R returns its argument 9. Long forms name R through g17 (a variable operand);
    // the others carry it as a large constant at byte `routineAt`.
    struct Case {
        const char* name;
        int version;
        std::vector<uint8_t> call;
        int routineAt;   // 0: R comes from g17
        bool stores;
    };
    const std::vector<Case> cases = {
        {"call v3", 3, {0xE0, 0x1F, 0, 0, 9, 0x10}, 2, true},
        {"call_vs v5", 5, {0xE0, 0x1F, 0, 0, 9, 0x10}, 2, true},
        {"call_vs v8", 8, {0xE0, 0x1F, 0, 0, 9, 0x10}, 2, true},
        {"call_2s long v3", 3, {0x59, 0x11, 9, 0x10}, 0, true},
        {"call_2s var v5", 5, {0xD9, 0x1F, 0, 0, 9, 0x10}, 2, true},
        {"call_2n long v5", 5, {0x5A, 0x11, 9}, 0, false},
        {"call_vn v5", 5, {0xF9, 0x1F, 0, 0, 9}, 2, false},
        {"call_vn2 v5", 5, {0xFA, 0x1F, 0xFF, 0, 0, 9}, 3, false},
        {"call_vs2 v5", 5, {0xEC, 0x1F, 0xFF, 0, 0, 9, 0x10}, 3, true},
        {"call_1s v4", 4, {0xA8, 0x11, 0x10}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryBuilder story(c.version);
        story.global(16, 0x5555);
        story.setCodeCursor(routinesAt);
        uint16_t r = story.routine(1, {9});
        story.code({0xAB, 0x01});   // ret local1
        story.global(17, r);
        std::vector<uint8_t> call = c.call;
        if (c.routineAt) {
            call[c.routineAt] = hi(r);
            call[c.routineAt + 1] = lo(r);
        }
        story.setCodeCursor(codeAt);
        for (uint8_t b : call) story.code({b});
        story.code({quit});
        story.run();
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(machine.pc, codeAt + call.size() + 1);
        EXPECT_EQ(globalValue(16), c.stores ? 9 : 0x5555);
        EXPECT_EQ(stackDepth(), 1);
        EXPECT_EQ(frameDepth(), 1);
    }
}

TEST(CoreCalls, CallsToAddressZero) {
    struct Case { int version; std::vector<uint8_t> code; uint16_t g16; };
    const std::vector<Case> cases = {
        {5, {0xE0, 0x3F, 0, 0, 0x10, quit}, 0},   // call_vs stores 0
        {5, {0xF9, 0x3F, 0, 0, quit}, 0x5555},    // call_vn does nothing
        {3, {0xE0, 0x3F, 0, 0, 0x10, quit}, 0},   // call stores 0
        {3, {0xE0, 0xFF, 0x10, quit}, 0},         // no operands at all: no routine
    };
    for (const Case& c : cases) {
        StoryBuilder story(c.version);
        story.global(16, 0x5555);
        for (uint8_t b : c.code) story.code({b});
        story.run();
        EXPECT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(machine.pc, codeAt + c.code.size());
        EXPECT_EQ(globalValue(16), c.g16);
        EXPECT_EQ(frameDepth(), 1);
    }
}

TEST(CoreCalls, LocalsBeyondTheCountReadTheEvaluationStack) {
    StoryBuilder story(5);
    story.setCodeCursor(routinesAt);
    uint16_t r = story.routine(1);
    story.code({0xE8, 0x7F, 42, 0xAB, 0x02});   // push 42; ret local2
    story.setCodeCursor(codeAt);
    story.code({0xE0, 0x3F, hi(r), lo(r), 0x10, quit});
    story.run();
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(globalValue(16), 42);
}

TEST(CoreCalls, BranchOffsetsAndSenses) {
    // Inside R: jz <value> <branch data>; a taken branch with offset 0 or 1 returns.
    struct Case {
        std::vector<uint8_t> branch;
        uint8_t value;   // jz operand: 0 makes the condition true
        bool returns;
        uint16_t returned;
        int delta;       // PC after the branch, relative to the end of the branch data
    };
    const std::vector<Case> cases = {
        {{0xC0}, 0, true, 0, 0},
        {{0xC1}, 0, true, 1, 0},
        {{0x40}, 1, true, 0, 0},          // sense false, condition false
        {{0xC0}, 1, false, 0, 0},         // sense differs: falls through
        {{0xC5}, 0, false, 0, 3},
        {{0x80, 0x00}, 0, true, 0, 0},    // two-byte form, offset 0
        {{0x3F, 0xFE}, 1, false, 0, -4},  // two-byte, offset -2
        {{0x9F, 0xFF}, 0, false, 0, 8191 - 2},
        {{0xA0, 0x00}, 0, false, 0, -8192 - 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "branch 0x" << std::hex << int(c.branch[0]) << " value " << int(c.value));
        StoryBuilder story(5, 0x10000);
        story.global(16, 0x5555);
        story.setCodeCursor(0x8000);
        uint16_t r = story.routine(0);
        story.code({0x90, c.value});
        for (uint8_t b : c.branch) story.code({b});
        uint32_t end = story.codeCursor();
        story.setCodeCursor(codeAt);
        story.code({0xE0, 0x3F, hi(r), lo(r), 0x10, quit});
        story.run(2);
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        if (c.returns) {
            EXPECT_EQ(frameDepth(), 1);
            EXPECT_EQ(globalValue(16), c.returned);
            EXPECT_EQ(machine.pc, codeAt + 5);
        } else {
            EXPECT_EQ(frameDepth(), 5);
            EXPECT_EQ(static_cast<int64_t>(machine.pc), static_cast<int64_t>(end) + c.delta);
        }
    }
}

TEST(CoreCalls, JumpIsRelativeToTheEndOfTheInstruction) {
    StoryBuilder story(3);
    story.code({0x8C, 0xFF, 0xFE});   // jump -2
    story.run(1);
    EXPECT_EQ(machine.pc, codeAt + 3 - 4);
    StoryBuilder forward(3);
    forward.code({0x8C, 0x00, 0x04, 0, 0, quit});
    forward.run();
    EXPECT_FALSE(machine.fatalStop);
    EXPECT_EQ(machine.pc, codeAt + 6);
}

TEST(CoreCalls, VariableZeroWorksOnTheTopInPlace) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        std::vector<uint16_t> stack;   // bottom to top
        uint16_t g16;
    };
    auto push = [](uint8_t n) { return std::vector<uint8_t>{0xE8, 0x7F, n}; };
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const std::vector<Case> cases = {
        {"load 0 to a global", join({push(3), push(9), {0x9E, 0x00, 0x10}}), {3, 9}, 9},
        {"load 0 to the stack", join({push(3), push(9), {0x9E, 0x00, 0x00}}), {3, 9, 9}, 0},
        {"store 0", join({push(3), push(9), {0x0D, 0x00, 0x05}}), {3, 5}, 0},
        {"inc 0", join({push(3), push(9), {0x95, 0x00}}), {3, 10}, 0},
        {"dec 0", join({push(3), push(0), {0x96, 0x00}}), {3, 0xFFFF}, 0},
        {"pull 0", join({push(1), push(2), push(3), {0xE9, 0x7F, 0x00}}), {1, 3}, 0},
        {"pull to a global", join({push(1), push(2), {0xE9, 0x7F, 0x10}}), {1}, 2},
        {"store to a global", {0x0D, 0x10, 0x07}, {}, 7},
        {"inc a global", {0x95, 0x10, 0x95, 0x10}, {}, 2},
        {"pop", join({push(1), push(2), {0xB9}}), {1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryBuilder story(3);
        for (uint8_t b : c.code) story.code({b});
        story.code({quit});
        story.run();
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(stackContents(), c.stack);
        EXPECT_EQ(globalValue(16), c.g16);
    }
}

TEST(CoreCalls, IncChkAndDecChkCompareSigned) {
    // After the instruction: quit, nop, nop, quit. A taken branch (offset 5) lands on the
    // second quit.
    struct Case { std::vector<uint8_t> code; uint16_t g16; bool taken; uint16_t after; };
    const std::vector<Case> cases = {
        {{0x05, 0x10, 0x09, 0xC5}, 9, true, 10},        // inc_chk g16 9: 10 > 9
        {{0x05, 0x10, 0x0A, 0xC5}, 9, false, 10},
        {{0x04, 0x10, 0x03, 0xC5}, 3, true, 2},         // dec_chk g16 3: 2 < 3
        {{0x04, 0x10, 0x00, 0xC5}, 0, true, 0xFFFF},    // -1 < 0, signed
        {{0x05, 0x10, 0x00, 0xC5}, 0x7FFF, false, 0x8000},  // wraps to -32768, not > 0
    };
    for (const Case& c : cases) {
        StoryBuilder story(5);
        story.global(16, c.g16);
        for (uint8_t b : c.code) story.code({b});
        uint32_t end = story.code({quit, 0xB4, 0xB4, quit});
        story.run();
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(machine.pc, c.taken ? end + 4 : end + 1);
        EXPECT_EQ(globalValue(16), c.after);
    }
    // On the stack in place: push 9; inc_chk sp 9 branches and leaves 10 on top.
    StoryBuilder story(5);
    story.code({0xE8, 0x7F, 9, 0x05, 0x00, 0x09, 0xC5});
    uint32_t end = story.code({quit, 0xB4, 0xB4, quit});
    story.run();
    EXPECT_EQ(machine.pc, end + 4);
    EXPECT_EQ(stackContents(), std::vector<uint16_t>{10});
}

TEST(CoreCalls, IndirectVariableNumbersUseAllSixteenBits) {
    // inc 300: the word 2 * 300 - 32 bytes past the globals table.
    StoryBuilder story(5);
    uint32_t at = test::globalsAt + 2 * 300 - 32;
    story.word(at, 41);
    story.code({0x85, 0x01, 0x2C, quit});
    story.run();
    EXPECT_FALSE(machine.fatalStop);
    EXPECT_EQ(readWord(at), 42);
}

TEST(CoreCalls, CatchAndThrowReturnFromTheCaughtFrame) {
    // main: call_vs A -> g16. A: catch -> local1; g17 = local1; call_vn B local1.
    // B: call_vn C local1. C: throw 7, local1.
    StoryBuilder story(5);
    story.setCodeCursor(routinesAt);
    uint16_t c = story.routine(1);
    story.code({0x3C, 0x07, 0x01, rfalse});
    uint16_t b = story.routine(1);
    story.code({0xF9, 0x2F, hi(c), lo(c), 0x01, rfalse});
    uint16_t a = story.routine(1);
    story.code({0xB9, 0x01, 0x2D, 0x11, 0x01, 0xF9, 0x2F, hi(b), lo(b), 0x01, rfalse});
    story.setCodeCursor(codeAt);
    story.code({0xE0, 0x3F, hi(a), lo(a), 0x10, quit});
    story.run();
    ASSERT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(globalValue(17), 0xFFFB);
    EXPECT_EQ(globalValue(16), 7);
    EXPECT_EQ(machine.pc, codeAt + 6);
    EXPECT_EQ(stackDepth(), 1);
    EXPECT_EQ(frameDepth(), 1);
}

TEST(CoreCalls, BrokenControlFlowStopsWithAMessage) {
    struct Case {
        const char* name;
        int version;
        std::vector<uint8_t> main;
        std::vector<uint8_t> routine;   // called by main's "call R" when not empty
        const char* message;
    };
    const std::vector<Case> cases = {
        {"return at the outermost level", 5, {rtrue}, {}, "no routine"},
        {"ret_popped at the outermost level", 3, {0xE8, 0x7F, 1, 0xB8}, {}, "no routine"},
        {"throw to a frame that is not active", 5, {0x1C, 0x01, 0xF0}, {}, "not active"},
        {"throw to the outermost level", 5, {0xB9, 0x10, 0x3C, 0x01, 0x10}, {}, "not active"},
        {"damaged link word", 3, {}, {0xB9, 0xE8, 0x3F, 0x12, 0x34, rtrue}, "damaged"},
        {"pop past the stack's end", 3, {0xB9, 0xB9}, {}, "underflow"},
        {"pull from an empty stack", 5, {0xE9, 0x7F, 0x10, 0xE9, 0x7F, 0x10}, {}, "underflow"},
        {"load 0 from an empty stack", 5, {0xE9, 0x7F, 0x10, 0x9E, 0x00, 0x10}, {}, "underflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryBuilder story(c.version);
        std::vector<uint8_t> main = c.main;
        if (!c.routine.empty()) {
            story.setCodeCursor(routinesAt);
            uint16_t r = story.routine(0);
            for (uint8_t b : c.routine) story.code({b});
            main = {0xE0, 0x3F, hi(r), lo(r), 0x10};
        }
        story.setCodeCursor(codeAt);
        for (uint8_t b : main) story.code({b});
        story.code({quit});
        story.run();
        EXPECT_TRUE(machine.fatalStop);
        EXPECT_NE(fatalText().find(c.message), std::string::npos) << fatalText();
    }
}

TEST(CoreCalls, EndlessRecursionOverflowsTheStackSafely) {
    // Each level touches local 15, which near the bottom of the stack lies below index 0.
    for (int version : {3, 5, 8}) {
        StoryBuilder story(version);
        story.setCodeCursor(routinesAt);
        uint16_t r = story.routine(version <= 3 ? 1 : 0, {0});
        story.code({0x95, 0x0F, 0xE0, 0x3F, hi(r), lo(r), 0x00});
        story.setCodeCursor(codeAt);
        story.code({0xE0, 0x3F, hi(r), lo(r), 0x10, quit});
        uint64_t ran = story.run(100000);
        EXPECT_LT(ran, 100000u);
        EXPECT_TRUE(machine.fatalStop);
        EXPECT_NE(fatalText().find("stack overflow"), std::string::npos) << fatalText();
        EXPECT_GE(machine.stackTop, 0);
        EXPECT_GE(machine.framePointer, 0);
    }
}

TEST(CoreCalls, RestoredDepthsOutsideTheStackAreRefused) {
    StoryBuilder story(5);
    story.install();
    setFrameDepth(3000);
    EXPECT_TRUE(machine.fatalStop);
    EXPECT_EQ(machine.framePointer, stackWords - 1);
    story.install();
    setStackDepth(-4);
    EXPECT_TRUE(machine.fatalStop);
    story.install();
    setStackDepth(7);
    setFrameDepth(5);
    EXPECT_FALSE(machine.fatalStop);
    EXPECT_EQ(machine.stackTop, stackWords - 7);
    EXPECT_EQ(machine.framePointer, stackWords - 5);
}

}  // namespace
