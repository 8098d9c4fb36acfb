// Routine calls and frames, returns, branches, variables and catch/throw.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "loop/loop.h"
#include "machine/state.h"
#include "session/session.h"
#include "tests/support/assembler.h"
#include "tests/support/helpers.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

using namespace velbrin;
using namespace velbrin::test;

namespace {

constexpr uint32_t routinesAt = 0x2400;

// Code a case writes with the assembler.
using Code = std::function<void(Asm&)>;

struct CallRun {
    uint32_t body;       // R's quit
    uint32_t returnPc;   // main's store byte
};

// R (its body a quit) at routinesAt; main calls it with `arguments`, storing in g16. Runs.
CallRun runCallToQuit(int version, int locals, std::initializer_list<uint16_t> initial,
                      std::initializer_list<Operand> arguments) {
    StoryBuilder story(version);
    Asm code(story);
    story.setCodeCursor(routinesAt);
    code.routine("R", locals, initial);
    CallRun r;
    r.body = code.op("quit");
    story.setCodeCursor(codeAt);
    std::vector<Operand> operands = {fn("R")};
    operands.insert(operands.end(), arguments);
    code.op(version <= 3 ? "call" : "call_vs", operands, store(g(16)));
    r.returnPc = code.op("quit") - 1;
    code.run();
    return r;
}

TEST(CoreCalls, Version3FrameHoldsReturnPcLinkAndLocals) {
    // call R 11 22 -> g16, with R's locals initialised to 5, 6, 7.
    CallRun r = runCallToQuit(3, 3, {5, 6, 7}, {small(11), small(22)});
    ASSERT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(machine.pc, r.body + 1);
    ASSERT_EQ(machine.framePointer, stackWords - 4);
    EXPECT_EQ(valueStack[1022], r.returnPc / 512);
    EXPECT_EQ(valueStack[1021], r.returnPc % 512 | frameLocalsField(3));   // the local count rides along
    EXPECT_EQ(valueStack[1020], 0xFFFF);   // link: the caller's frame pointer less 1024
    EXPECT_EQ(valueStack[machine.framePointer - 1], 11);
    EXPECT_EQ(valueStack[machine.framePointer - 2], 22);
    EXPECT_EQ(valueStack[machine.framePointer - 3], 7);
    EXPECT_EQ(machine.stackTop, machine.framePointer - 3);
}

TEST(CoreCalls, Version5FrameHoldsFlagsAndZeroedLocals) {
    runCallToQuit(5, 3, {}, {small(11), small(22)});
    ASSERT_FALSE(machine.fatalStop) << fatalText();
    ASSERT_EQ(frameDepth(), 5);
    EXPECT_EQ(valueStack[1020], 0x100 | frameLocalsField(3));   // stores, caller had no arguments, 3 locals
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
        Asm code(story);
        story.setCodeCursor(routinesAt);
        code.routine("S");
        code.op("rtrue");
        code.routine("R", 2);
        code.op("call_vn", {fn("S")});
        code.op("check_arg_count", {small(c.n)}, returnIf(true));
        code.op("rfalse");
        story.setCodeCursor(codeAt);
        code.op("call_vs", {fn("R"), small(1), small(2)}, store(g(16)));
        code.op("quit");
        code.run();
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(globalValue(16), c.expected) << "check_arg_count " << int(c.n);
        EXPECT_EQ(machine.argumentCount, 0);   // put back to the outermost level's count
    }
}

TEST(CoreCalls, TooManyLocalsInVersion5IsClampedWithAMessage) {
    testfe::reset();
    CallRun r = runCallToQuit(5, 20, {}, {});   // no initial values in version 5: code follows the count
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(machine.pc, r.body + 1);
    EXPECT_EQ(machine.framePointer - machine.stackTop, 15);
    EXPECT_NE(testfe::echoed.find("Bad loc num"), std::string::npos);
}

TEST(CoreCalls, Version4TakesEveryLocalOfTheHeader) {
    testfe::reset();
    CallRun r = runCallToQuit(4, 20, {100, 101, 102}, {});
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(machine.pc, r.body + 1);
    EXPECT_EQ(machine.framePointer - machine.stackTop, 20);
    EXPECT_EQ(valueStack[machine.framePointer - 3], 102);
    // The frame records the 15 locals that can be named.
    EXPECT_EQ(valueStack[machine.framePointer + 1] & frameLocalsMask, frameLocalsField(15));
    EXPECT_EQ(testfe::echoed.find("Bad loc num"), std::string::npos);
}

struct CallCase {
    const char* name;
    int version;
    const char* op;
    std::vector<Operand> operands;
    bool stores;   // into g16
};

// Runs the call, then quit, with g16 at 0x5555 and `routines` written at routinesAt.
// Returns the quit's address.
uint32_t runCall(const CallCase& c, const Code& routines = {}) {
    StoryBuilder story(c.version);
    story.global(16, 0x5555);
    Asm code(story);
    if (routines) {
        story.setCodeCursor(routinesAt);
        routines(code);
        story.setCodeCursor(codeAt);
    }
    if (c.stores)
        code.op(c.op, c.operands, store(g(16)));
    else
        code.op(c.op, c.operands);
    uint32_t after = code.op("quit");
    code.run();
    return after;
}

TEST(CoreCalls, ReturnsRestoreTheCallerAndStoreByCallKind) {
    // R returns its argument 9. The long forms name R through g17 (a variable operand, as
    // two short operands take the long form); the others carry it as a large constant.
    const std::vector<CallCase> cases = {
        {"call v3", 3, "call", {fn("R"), small(9)}, true},
        {"call_vs v5", 5, "call_vs", {fn("R"), small(9)}, true},
        {"call_vs v8", 8, "call_vs", {fn("R"), small(9)}, true},
        {"call_2s long v3", 3, "call_2s", {g(17), small(9)}, true},
        {"call_2s var v5", 5, "call_2s", {fn("R"), small(9)}, true},
        {"call_2n long v5", 5, "call_2n", {g(17), small(9)}, false},
        {"call_vn v5", 5, "call_vn", {fn("R"), small(9)}, false},
        {"call_vn2 v5", 5, "call_vn2", {fn("R"), small(9)}, false},
        {"call_vs2 v5", 5, "call_vs2", {fn("R"), small(9)}, true},
        {"call_1s v4", 4, "call_1s", {g(17)}, true},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t after = runCall(c, [](Asm& a) {
            a.story().global(17, a.routine("R", 1, {9}));
            a.op("ret", {local(1)});
        });
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(machine.pc, after + 1);
        EXPECT_EQ(globalValue(16), c.stores ? 9 : 0x5555);
        EXPECT_EQ(stackDepth(), 1);
        EXPECT_EQ(frameDepth(), 1);
    }
}

TEST(CoreCalls, EachReturnReachesEachKindOfResult) {
    // The caller keeps a marker on its stack and values in its first and last locals; the
    // callee returns by each opcode into each kind of variable, or its value is dropped.
    struct Return {
        const char* op;
        uint16_t value;
    };
    const Return returns[] = {{"ret", 0x1234}, {"rtrue", 1}, {"rfalse", 0}, {"ret_popped", 0x4321}};
    const int targets[] = {0, 1, 15, 16, 255, -1};   // -1: a call that stores nothing
    for (int version : {3, 5, 8}) {
        for (const Return& ret : returns) {
            for (int target : targets) {
                if (target < 0 && version < 5) continue;
                SCOPED_TRACE(std::string(ret.op) + " into " + std::to_string(target) + " v" + std::to_string(version));
                StoryBuilder story(version);
                Asm code(story);
                const char* call = version <= 3 ? "call" : "call_vs";
                code.op(call, {fn("caller")}, store(g(20)));
                code.op("quit");
                code.routine("caller", 15);
                code.op("store", {1, large(0x1111)});
                code.op("store", {15, large(0x2222)});
                code.op("store", {16, large(0x5555)});
                code.op("push", {large(0x7777)});
                if (target < 0) code.op("call_vn", {fn("callee"), small(3)});
                else code.op(call, {fn("callee"), small(3)}, store(var(static_cast<uint8_t>(target))));
                if (target == 0) code.op("pull", {16});
                else if (target > 0 && target != 16) code.op("store", {16, var(static_cast<uint8_t>(target))});
                code.op("pull", {17});
                code.op("add", {local(1), local(15)}, store(g(18)));
                code.op("rtrue");
                code.routine("callee", 2);
                code.op("push", {large(0x4321)});
                code.op("store", {1, 0});   // a local the caller must not see
                if (std::string(ret.op) == "ret") code.op("ret", {large(ret.value)});
                else code.op(ret.op);
                code.run(1000);
                ASSERT_FALSE(machine.fatalStop) << fatalText();
                EXPECT_EQ(globalValue(16), target < 0 ? 0x5555 : ret.value);
                EXPECT_EQ(globalValue(17), 0x7777);
                uint16_t first = target == 1 ? ret.value : 0x1111, last = target == 15 ? ret.value : 0x2222;
                EXPECT_EQ(globalValue(18), static_cast<uint16_t>(first + last));
                EXPECT_EQ(globalValue(20), 1);
                EXPECT_EQ(frameDepth(), 1);
                EXPECT_EQ(stackDepth(), 1);
            }
        }
    }
}

TEST(CoreCalls, CallsToAddressZero) {
    // Without a routine a storing call stores 0 and the others do nothing.
    const std::vector<CallCase> cases = {
        {"call_vs", 5, "call_vs", {large(0)}, true},
        {"call_vn", 5, "call_vn", {large(0)}, false},
        {"call", 3, "call", {large(0)}, true},
        {"no operands at all: no routine", 3, "call", {}, true},
    };
    for (const CallCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t after = runCall(c);
        EXPECT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(machine.pc, after + 1);
        EXPECT_EQ(globalValue(16), c.stores ? 0 : 0x5555);
        EXPECT_EQ(frameDepth(), 1);
    }
}

TEST(CoreCalls, LocalsBeyondTheCountReadTheEvaluationStack) {
    StoryBuilder story(5);
    Asm code(story);
    story.setCodeCursor(routinesAt);
    code.routine("R", 1);
    code.op("push", {small(42)});
    code.op("ret", {local(2)});
    story.setCodeCursor(codeAt);
    code.op("call_vs", {fn("R")}, store(g(16)));
    code.op("quit");
    code.run();
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(globalValue(16), 42);
}

TEST(CoreCalls, BranchOffsetsAndSenses) {
    // Inside R: jz <value> <branch data>; a taken branch with offset 0 or 1 returns. The
    // branch data stays raw bytes: its forms and offsets are what the cases are about.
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
        Asm code(story);
        story.setCodeCursor(0x8000);
        code.routine("R");
        code.bytes({0x90, c.value});   // jz small constant
        for (uint8_t b : c.branch) code.bytes({b});
        uint32_t end = story.codeCursor();
        story.setCodeCursor(codeAt);
        code.op("call_vs", {fn("R")}, store(g(16)));
        uint32_t after = code.op("quit");
        code.link();
        story.run(2);
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        if (c.returns) {
            EXPECT_EQ(frameDepth(), 1);
            EXPECT_EQ(globalValue(16), c.returned);
            EXPECT_EQ(machine.pc, after);
        } else {
            EXPECT_EQ(frameDepth(), 5);
            EXPECT_EQ(static_cast<int64_t>(machine.pc), static_cast<int64_t>(end) + c.delta);
        }
    }
}

TEST(CoreCalls, JumpIsRelativeToTheEndOfTheInstruction) {
    // Raw offsets: the assembler would compute them the same way the loop does.
    StoryBuilder story(3);
    story.code({0x8C, 0xFF, 0xFE});   // jump -2
    story.run(1);
    EXPECT_EQ(machine.pc, codeAt + 3 - 4);
    StoryBuilder forward(3);
    forward.code({0x8C, 0x00, 0x04, 0, 0, raw::quit});   // jump +4 over two zero bytes
    forward.run();
    EXPECT_FALSE(machine.fatalStop);
    EXPECT_EQ(machine.pc, codeAt + 6);
}

TEST(CoreCalls, VariableZeroWorksOnTheTopInPlace) {
    // The variable numbers are small constants: these opcodes name a variable, not its value.
    struct Case {
        const char* name;
        std::vector<uint8_t> pushes;
        Code code;
        std::vector<uint16_t> stack;   // bottom to top
        uint16_t g16;
    };
    const std::vector<Case> cases = {
        {"load 0 to a global", {3, 9}, [](Asm& a) { a.op("load", {small(0)}, store(g(16))); }, {3, 9}, 9},
        {"load 0 to the stack", {3, 9}, [](Asm& a) { a.op("load", {small(0)}, store(sp)); }, {3, 9, 9}, 0},
        {"store 0", {3, 9}, [](Asm& a) { a.op("store", {small(0), small(5)}); }, {3, 5}, 0},
        {"inc 0", {3, 9}, [](Asm& a) { a.op("inc", {small(0)}); }, {3, 10}, 0},
        {"dec 0", {3, 0}, [](Asm& a) { a.op("dec", {small(0)}); }, {3, 0xFFFF}, 0},
        {"pull 0", {1, 2, 3}, [](Asm& a) { a.op("pull", {small(0)}); }, {1, 3}, 0},
        {"pull to a global", {1, 2}, [](Asm& a) { a.op("pull", {small(16)}); }, {1}, 2},
        {"store to a global", {}, [](Asm& a) { a.op("store", {small(16), small(7)}); }, {}, 7},
        {"inc a global", {},
         [](Asm& a) {
             a.op("inc", {small(16)});
             a.op("inc", {small(16)});
         },
         {}, 2},
        {"pop", {1, 2}, [](Asm& a) { a.op("pop"); }, {1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryBuilder story(3);
        Asm code(story);
        for (uint8_t n : c.pushes) code.op("push", {small(n)});
        c.code(code);
        code.op("quit");
        code.run();
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(stackContents(), c.stack);
        EXPECT_EQ(globalValue(16), c.g16);
    }
}

TEST(CoreCalls, IncChkAndDecChkCompareSigned) {
    // `op variable limit ?yes`, the variable named by a small constant: g16, or 0 (the top
    // of the stack, in place) after pushing `pushed`.
    struct Case { const char* op; uint8_t variable; uint16_t g16, pushed, limit; bool taken; uint16_t after; };
    const std::vector<Case> cases = {
        {"inc_chk", 16, 9, 0, 9, true, 10},            // 10 > 9
        {"inc_chk", 16, 9, 0, 10, false, 10},
        {"dec_chk", 16, 3, 0, 3, true, 2},             // 2 < 3
        {"dec_chk", 16, 0, 0, 0, true, 0xFFFF},        // -1 < 0, signed
        {"inc_chk", 16, 0x7FFF, 0, 0, false, 0x8000},  // wraps to -32768, not > 0
        {"inc_chk", 0, 0, 9, 9, true, 10},             // on the stack: leaves 10 on top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.op << " " << int(c.variable) << " " << c.limit);
        StoryBuilder story(5);
        story.global(16, c.g16);
        Asm code(story);
        if (c.variable == 0) code.op("push", {small(static_cast<uint8_t>(c.pushed))});
        code.op(c.op, {small(c.variable), small(static_cast<uint8_t>(c.limit))}, branch("yes"));
        uint32_t fallThrough = code.op("quit");
        code.label("yes");
        code.op("quit");
        code.run();
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(machine.pc, (c.taken ? code.address("yes") : fallThrough) + 1);
        if (c.variable == 0)
            EXPECT_EQ(stackContents(), std::vector<uint16_t>{c.after});
        else
            EXPECT_EQ(globalValue(16), c.after);
    }
}

TEST(CoreCalls, IndirectVariableNumbersUseAllSixteenBits) {
    // inc 300: the word 2 * 300 - 32 bytes past the globals table.
    StoryBuilder story(5);
    uint32_t at = test::globalsAt + 2 * 300 - 32;
    story.word(at, 41);
    Asm code(story);
    code.op("inc", {large(300)});
    code.op("quit");
    code.run();
    EXPECT_FALSE(machine.fatalStop);
    EXPECT_EQ(readWord(at), 42);
}

TEST(CoreCalls, CatchAndThrowReturnFromTheCaughtFrame) {
    // main: call_vs A -> g16. A: catch -> local1; g17 = local1; call_vn B local1.
    // B: call_vn C local1. C: throw 7, local1.
    StoryBuilder story(5);
    Asm code(story);
    story.setCodeCursor(routinesAt);
    code.routine("C", 1);
    code.op("throw", {small(7), local(1)});
    code.op("rfalse");
    code.routine("B", 1);
    code.op("call_vn", {fn("C"), local(1)});
    code.op("rfalse");
    code.routine("A", 1);
    code.op("catch", {}, store(local(1)));
    code.op("store", {small(17), local(1)});
    code.op("call_vn", {fn("B"), local(1)});
    code.op("rfalse");
    story.setCodeCursor(codeAt);
    code.op("call_vs", {fn("A")}, store(g(16)));
    uint32_t after = code.op("quit");
    code.run();
    ASSERT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(globalValue(17), 0xFFFB);
    EXPECT_EQ(globalValue(16), 7);
    EXPECT_EQ(machine.pc, after + 1);
    EXPECT_EQ(stackDepth(), 1);
    EXPECT_EQ(frameDepth(), 1);
}

TEST(CoreCalls, BrokenControlFlowStopsWithAMessage) {
    struct Case {
        const char* name;
        int version;
        Code main;
        Code routine;    // R, which main calls
        const char* message;
        uint16_t link;   // when not 0: R's link word, damaged once R runs (a story cannot)
    };
    auto callR = [](Asm& a) { a.op("call", {fn("R")}, store(g(16))); };
    auto callR5 = [](Asm& a) { a.op("call_vs", {fn("R")}, store(g(16))); };
    auto returns = [](Asm& a) { a.op("rtrue"); };
    const std::vector<Case> cases = {
        {"return at the outermost level", 5, [](Asm& a) { a.op("rtrue"); }, {}, "no routine", 0},
        {"ret_popped at the outermost level", 3,
         [](Asm& a) {
             a.op("push", {small(1)});
             a.op("ret_popped");
         },
         {}, "no routine", 0},
        {"throw to a frame that is not active", 5, [](Asm& a) { a.op("throw", {small(1), small(0xF0)}); }, {},
         "not active", 0},
        {"throw to the outermost level", 5,
         [](Asm& a) {
             a.op("catch", {}, store(g(16)));
             a.op("throw", {small(1), g(16)});
         },
         {}, "not active", 0},
        {"damaged link word", 3, callR, returns, "damaged", 0x1234},
        {"damaged link word in version 5", 5, callR5, returns, "damaged", 0x1234},
        {"link word below this frame", 5, callR5, returns, "damaged", 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryBuilder story(c.version);
        Asm code(story);
        if (c.routine) {
            story.setCodeCursor(routinesAt);
            code.routine("R");
            c.routine(code);
            story.setCodeCursor(codeAt);
        }
        c.main(code);
        code.op("quit");
        if (c.link) {
            code.run(1);   // the call
            ASSERT_FALSE(machine.haltRequested);
            valueStack[machine.framePointer] = c.link;
            runInstructionLoop({100});
        } else {
            code.run();
        }
        EXPECT_TRUE(machine.fatalStop);
        EXPECT_NE(fatalText().find(c.message), std::string::npos) << fatalText();
    }
}

// Every way of taking a value from the stack gives 0 when the routine's own stack is empty,
// and the story goes on: nothing is taken from the routine's locals, its frame or the
// caller's stack below. Main pushes 0xCAFE, then calls R (two locals, 0xBEEF and 0xB0B0)
// with its result to g16; R runs the case's code with its stack empty, copies its second
// local to g19 and returns 77 unless the case returns itself; main then pulls what its
// stack holds into g20.
TEST(CoreCalls, AnEmptyStackGivesZeroAndTheStoryGoesOn) {
    struct Case {
        const char* name;
        int version;
        Code code;
        uint16_t g17, g16;
    };
    const std::vector<Case> cases = {
        {"pop", 3,
         [](Asm& a) {
             a.op("pop");
             a.op("push", {small(4)});
             a.op("pull", {small(17)});
         },
         4, 77},
        {"pull", 5, [](Asm& a) { a.op("pull", {small(17)}); }, 0, 77},
        {"pull twice", 8, [](Asm& a) { a.op("pull", {small(17)}); a.op("pull", {small(17)}); }, 0, 77},
        {"a stack operand", 5, [](Asm& a) { a.op("add", {sp, small(5)}, store(g(17))); }, 5, 77},
        {"two stack operands", 3, [](Asm& a) { a.op("sub", {sp, sp}, store(g(17))); }, 0, 77},
        {"a variable-form stack operand", 5,
         [](Asm& a) {
             a.op("je", {sp, small(0), small(9)}, branch("zero"));
             a.op("store", {small(17), small(2)});
             a.op("rtrue");
             a.label("zero");
             a.op("store", {small(17), small(1)});
         },
         1, 77},
        {"load 0 in place", 5, [](Asm& a) { a.op("load", {small(0)}, store(g(17))); }, 0, 77},
        {"inc 0 in place", 4,
         [](Asm& a) {
             a.op("inc", {small(0)});
             a.op("push", {small(4)});
             a.op("pull", {small(17)});
         },
         4, 77},
        {"store 0 in place", 5, [](Asm& a) { a.op("store", {small(0), small(9)}); a.op("pull", {small(17)}); }, 0, 77},
        {"dec_chk 0 in place", 5,
         [](Asm& a) {
             a.op("dec_chk", {small(0), small(0)}, branch("less"));
             a.op("rtrue");
             a.label("less");
             a.op("store", {small(17), small(3)});
         },
         3, 77},
        {"ret_popped", 3, [](Asm& a) { a.op("ret_popped"); }, 0x5555, 0},
        {"ret_popped", 5, [](Asm& a) { a.op("ret_popped"); }, 0x5555, 0},
        {"ret of a stack operand", 8, [](Asm& a) { a.op("ret", {sp}); }, 0x5555, 0},
        {"a call's stack argument", 5,
         [](Asm& a) {
             a.op("call_vs", {fn("S"), sp}, store(g(17)));
         },
         0, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in version " + std::to_string(c.version));
        StoryBuilder story(c.version);
        story.global(17, 0x5555);
        Asm code(story);
        story.setCodeCursor(routinesAt);
        code.routine("S", 1, {0});
        code.op("ret", {local(1)});
        code.routine("R", 2, {0xBEEF, 0xB0B0});
        c.code(code);
        code.op("store", {small(19), local(2)});
        code.op("ret", {small(77)});
        story.setCodeCursor(codeAt);
        code.op("push", {large(0xCAFE)});
        const char* call = c.version <= 3 ? "call" : "call_vs";
        if (c.version >= 5) code.op(call, {fn("R"), large(0xBEEF), large(0xB0B0)}, store(g(16)));
        else code.op(call, {fn("R")}, store(g(16)));
        code.op("pull", {small(20)});
        code.op("quit");
        code.run();
        EXPECT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_TRUE(machine.haltRequested);
        EXPECT_EQ(globalValue(17), c.g17);
        EXPECT_EQ(globalValue(16), c.g16) << "R returned";
        if (c.g16 == 77) {
            EXPECT_EQ(globalValue(19), 0xB0B0) << "R's locals are as they were";
        }
        EXPECT_EQ(globalValue(20), 0xCAFE) << "the caller's stack is as it was";
        EXPECT_EQ(stackDepth(), 1);
        EXPECT_EQ(frameDepth(), 1);
    }
}

// A restored frame whose word does not give its local count (an older save) is taken to
// have none: an empty pop there neither reads its return data nor lets a push overwrite it.
TEST(CoreCalls, AFrameOfAnOlderSaveKeepsItsReturnData) {
    for (int version : {3, 5}) {
        SCOPED_TRACE(version);
        StoryBuilder story(version);
        story.global(17, 0x5555);
        Asm code(story);
        story.setCodeCursor(routinesAt);
        code.routine("R");
        code.op("pull", {small(17)});
        code.op("push", {small(9)});
        code.op("rtrue");
        story.setCodeCursor(codeAt);
        code.op(version <= 3 ? "call" : "call_vs", {fn("R")}, store(g(16)));
        code.op("quit");
        code.run(1);
        valueStack[machine.framePointer + 1] &= static_cast<uint16_t>(~frameLocalsMask);
        reinitialise(false);   // what a restore does once the game is read
        runInstructionLoop({100});
        EXPECT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(globalValue(17), 0);
        EXPECT_EQ(globalValue(16), 1) << "R returned";
    }
}

// At the top level, outside any routine, the stack is as empty as a routine's.
TEST(CoreCalls, AnEmptyStackAtTheTopLevelGivesZero) {
    for (int version : {3, 5}) {
        SCOPED_TRACE(version);
        StoryBuilder story(version);
        story.global(17, 0x5555).global(18, 0x5555);
        Asm code(story);
        code.op("add", {sp, small(3)}, store(g(17)));
        code.op("push", {small(8)});
        code.op("add", {sp, sp}, store(g(18)));
        code.op("quit");
        code.run();
        EXPECT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(globalValue(17), 3);
        EXPECT_EQ(globalValue(18), 8);
        EXPECT_EQ(stackDepth(), 1);
    }
}

TEST(CoreCalls, EndlessRecursionOverflowsTheStackSafely) {
    // Each level touches local 15, which near the bottom of the stack lies below index 0.
    for (int version : {3, 5, 8}) {
        SCOPED_TRACE(version);
        StoryBuilder story(version);
        const char* call = version <= 3 ? "call" : "call_vs";
        Asm code(story);
        story.setCodeCursor(routinesAt);
        code.routine("R", version <= 3 ? 1 : 0, {0});
        code.op("inc", {small(15)});
        code.op(call, {fn("R")}, store(sp));
        story.setCodeCursor(codeAt);
        code.op(call, {fn("R")}, store(g(16)));
        code.op("quit");
        uint64_t ran = code.run(100000);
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
