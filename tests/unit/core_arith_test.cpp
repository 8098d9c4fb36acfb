// Comparisons, arithmetic, shifts, table opcodes and the random generator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/machine.h"
#include "tests/support/story_builder.h"

using namespace velbrin;
using velbrin::test::StoryBuilder;
using velbrin::test::codeAt;
using velbrin::test::globalValue;

namespace {

constexpr uint8_t quit = 0xBA;

uint8_t hi(uint16_t w) { return static_cast<uint8_t>(w >> 8); }
uint8_t lo(uint16_t w) { return static_cast<uint8_t>(w); }
std::string fatalText() { return machine.fatalMessage ? machine.fatalMessage : ""; }

// Runs `op a b -> g16` in variable form with two large constants; returns g16.
uint16_t twoOp(int version, uint8_t opcode, uint16_t a, uint16_t b) {
    StoryBuilder story(version);
    story.global(16, 0x5555);
    story.code({static_cast<uint8_t>(0xC0 | opcode), 0x0F, hi(a), lo(a), hi(b), lo(b), 0x10, quit});
    story.run();
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    return globalValue(16);
}

// Runs an extended-form `op a b -> g16` in version 5.
uint16_t extOp(uint8_t opcode, uint16_t a, uint16_t b) {
    StoryBuilder story(5);
    story.code({0xBE, opcode, 0x0F, hi(a), lo(a), hi(b), lo(b), 0x10, quit});
    story.run();
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    return globalValue(16);
}

// Runs the code followed by "quit, nop, nop, quit" and tells whether a branch with
// offset 5 (to the second quit) was taken.
bool branchTaken(int version, std::vector<uint8_t> code) {
    StoryBuilder story(version);
    for (uint8_t b : code) story.code({b});
    uint32_t end = story.code({quit, 0xB4, 0xB4, quit});
    story.run();
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    return machine.pc == end + 4;
}

uint16_t s(int v) { return static_cast<uint16_t>(v); }

TEST(CoreArith, TwoOperandArithmeticWrapsAndTruncates) {
    struct Case { const char* name; uint8_t op; uint16_t a, b, expected; };
    const std::vector<Case> cases = {
        {"add overflow", 20, 0x7FFF, 1, 0x8000},
        {"add wraps", 20, 0xFFFF, 2, 1},
        {"sub", 21, 3, 5, s(-2)},
        {"mul low bits", 22, 0x0100, 0x0100, 0},
        {"mul signed", 22, s(-3), 7, s(-21)},
        {"mul of two large words", 22, 0xFFF5, 0xFFFB, 55},
        {"div -7 2", 23, s(-7), 2, s(-3)},
        {"mod -7 2", 24, s(-7), 2, s(-1)},
        {"div 7 -2", 23, 7, s(-2), s(-3)},
        {"mod 7 -2", 24, 7, s(-2), 1},
        {"div -32768 -1", 23, 0x8000, s(-1), 0x8000},
        {"mod -32768 -1", 24, 0x8000, s(-1), 0},
        {"or", 8, 0x0F0F, 0x00FF, 0x0FFF},
        {"and", 9, 0x0F0F, 0x00FF, 0x000F},
    };
    for (const Case& c : cases) {
        for (int version : {3, 5}) EXPECT_EQ(twoOp(version, c.op, c.a, c.b), c.expected) << c.name;
    }
}

TEST(CoreArith, DivisionByZeroStops) {
    for (uint8_t op : {23, 24}) {
        StoryBuilder story(5);
        story.global(16, 0x5555);
        story.code({static_cast<uint8_t>(0xC0 | op), 0x0F, 0, 9, 0, 0, 0x10, quit});
        story.run();
        EXPECT_TRUE(machine.fatalStop);
        EXPECT_NE(fatalText().find("by zero"), std::string::npos) << fatalText();
        EXPECT_EQ(globalValue(16), 0x5555);
    }
}

TEST(CoreArith, NotInBothForms) {
    StoryBuilder v3(3);
    v3.code({0x8F, 0x12, 0x34, 0x10, quit});   // 1OP not, large constant
    v3.run();
    EXPECT_EQ(globalValue(16), 0xEDCB);
    StoryBuilder v5(5);
    v5.code({0xF8, 0x3F, 0x12, 0x34, 0x10, quit});
    v5.run();
    EXPECT_EQ(globalValue(16), 0xEDCB);
}

TEST(CoreArith, Shifts) {
    struct Case { uint8_t op; uint16_t a; int n; uint16_t expected; };
    const std::vector<Case> cases = {
        {2, 0x8001, -1, 0x4000},   // log_shift brings in zeros
        {3, 0x8001, -1, 0xC000},   // art_shift copies the sign
        {2, 1, 15, 0x8000},
        {2, 1, 16, 0},
        {2, 1, 33, 2},
        {2, 0x8000, -15, 1},
        {2, 0x8000, -16, 0},
        {2, 0x8000, -33, 0x4000},
        {3, 0x8000, -16, 0xFFFF},
        {3, 0x8000, -31, 0xFFFF},
        {3, 0x7FFF, -20, 0},
        {3, 1, 3, 8},
        {2, 0x1234, 0, 0x1234},
        {3, 0x8000, -32768, 0x8000},   // -(-32768) mod 32 is 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(extOp(c.op, c.a, s(c.n)), c.expected)
            << (c.op == 2 ? "log_shift " : "art_shift ") << c.a << ", " << c.n;
}

TEST(CoreArith, Comparisons) {
    struct Case { const char* name; std::vector<uint8_t> code; bool taken; };
    const std::vector<Case> cases = {
        {"je three operands 5 4 5", {0xC1, 0x57, 5, 4, 5, 0xC5}, true},
        {"je four operands, no match", {0xC1, 0x55, 5, 4, 3, 2, 0xC5}, false},
        {"je four operands, last matches", {0xC1, 0x55, 5, 4, 3, 5, 0xC5}, true},
        {"je long form 5 4", {0x01, 5, 4, 0xC5}, false},
        {"je long form 5 5", {0x01, 5, 5, 0xC5}, true},
        {"je with one operand", {0xC1, 0x7F, 5, 0xC5}, false},
        {"jl signed", {0xC2, 0x0F, 0xFF, 0xFF, 0x00, 0x01, 0xC5}, true},
        {"jl equal", {0x02, 3, 3, 0xC5}, false},
        {"jg signed", {0xC3, 0x0F, 0x00, 0x01, 0x80, 0x00, 0xC5}, true},
        {"test all bits", {0x07, 0x0F, 0x05, 0xC5}, true},
        {"test missing bit", {0x07, 0x0A, 0x05, 0xC5}, false},
        {"test sense false", {0x07, 0x0A, 0x05, 0x45}, true},
        {"jz", {0x90, 0x00, 0xC5}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(branchTaken(5, c.code), c.taken) << c.name;
}

TEST(CoreArith, LongFormJeFillsTheOperandSet) {
    StoryBuilder story(5);
    story.code({0x01, 7, 8, 0xC5, quit});
    story.run();
    EXPECT_EQ(machine.operands.count, 2);
    EXPECT_EQ(machine.operands.values[0], 7);
    EXPECT_EQ(machine.operands.values[1], 8);
}

TEST(CoreArith, LoadAndStoreTables) {
    StoryBuilder story(5, 0x12000);
    story.word(0x3000, 0xABCD).byte(0x3005, 0x77).word(0x10001, 0x4242);
    story.code({0xCF, 0x1F, 0x30, 0x00, 0x00, 0x10});                 // loadw 0x3000 0 -> g16
    story.code({0xD0, 0x1F, 0x30, 0x00, 0x05, 0x11});                 // loadb 0x3000 5 -> g17
    story.code({0xCF, 0x0F, 0xFF, 0xFF, 0x00, 0x01, 0x12});           // loadw 0xFFFF 1 -> g18
    story.code({0xE1, 0x13, 0x30, 0x10, 0x02, 0x12, 0x34});   // storew 0x3010 2 0x1234
    story.code({quit});
    story.run();
    ASSERT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(globalValue(16), 0xABCD);
    EXPECT_EQ(globalValue(17), 0x77);
    EXPECT_EQ(globalValue(18), 0x4242);   // 0xFFFF + 2 is not wrapped to 16 bits
    EXPECT_EQ(readWord(0x3014), 0x1234);
}

TEST(CoreArith, StorebKeepsTheLowByte) {
    StoryBuilder story(5);
    story.code({0xE2, 0x13, 0x30, 0x20, 0x03, 0x1F, 0xF1, quit});   // storeb 0x3020 3 0x1FF1
    story.run();
    ASSERT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(readByte(0x3023), 0xF1);
    EXPECT_EQ(readByte(0x3022), 0);
    EXPECT_EQ(readByte(0x3024), 0);
}

TEST(CoreArith, TableAccessOutsideTheStoryStops) {
    struct Case { const char* name; std::vector<uint8_t> code; };
    const std::vector<Case> cases = {
        {"loadw", {0xCF, 0x0F, 0x3F, 0xFF, 0x00, 0x01, 0x10}},
        {"loadb", {0xD0, 0x0F, 0x40, 0x00, 0x00, 0x00, 0x10}},
        {"storew", {0xE1, 0x03, 0xFF, 0x00, 0x00, 0x10, 0x00, 0x01}},
        {"storeb", {0xE2, 0x03, 0x40, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {"scan_table", {0xF7, 0x43, 0x01, 0x3F, 0xFE, 0x00, 0x05, 0x10, 0xC5}},
        {"copy_table", {0xFD, 0x03, 0x20, 0x00, 0x3F, 0xF0, 0x00, 0x20}},
        {"copy_table zeroing", {0xFD, 0x03, 0x3F, 0xF0, 0x00, 0x00, 0x00, 0x20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryBuilder story(5);   // 0x4000 bytes
        story.global(16, 0x5555);
        for (uint8_t b : c.code) story.code({b});
        story.code({quit});
        story.run();
        EXPECT_TRUE(machine.fatalStop);
        EXPECT_NE(fatalText().find("left the story"), std::string::npos) << fatalText();
        EXPECT_EQ(globalValue(16), 0x5555);
        EXPECT_EQ(readWord(0x3FF0), 0);
    }
}

struct ScanResult { uint16_t stored; bool taken; };

ScanResult scan(int version, std::vector<uint8_t> operandsCode, std::initializer_list<uint8_t> table) {
    StoryBuilder story(version);
    story.bytes(0x300, table);
    story.code({0xF7});
    for (uint8_t b : operandsCode) story.code({b});
    story.code({0x10, 0xC5});
    uint32_t end = story.code({quit, 0xB4, 0xB4, quit});
    story.run();
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    return {globalValue(16), machine.pc == end + 4};
}

TEST(CoreArith, ScanTableForms) {
    // Version 4: words; a fourth operand is ignored.
    ScanResult r = scan(4, {0x47, 20, 0x03, 0x00, 3}, {0, 10, 0, 20, 0, 30});
    EXPECT_EQ(r.stored, 0x302);
    EXPECT_TRUE(r.taken);
    r = scan(4, {0x45, 20, 0x03, 0x00, 3, 0x01}, {0, 10, 0, 20, 0, 30});
    EXPECT_EQ(r.stored, 0x302);
    r = scan(4, {0x47, 40, 0x03, 0x00, 3}, {0, 10, 0, 20, 0, 30});
    EXPECT_EQ(r.stored, 0);
    EXPECT_FALSE(r.taken);
    // Version 5, default form 0x82: words of 2 bytes.
    r = scan(5, {0x47, 30, 0x03, 0x00, 3}, {0, 10, 0, 20, 0, 30});
    EXPECT_EQ(r.stored, 0x304);
    EXPECT_TRUE(r.taken);
    // Version 5, form 0x04: bytes compared with the low byte of x, entries of 4 bytes.
    StoryBuilder story(5);
    story.bytes(0x300, {0x41, 0, 0, 0, 0x42, 0, 0, 0});
    story.code({0xF7, 0x05, 0x01, 0x42, 0x03, 0x00, 2, 0x04, 0x10, 0xC5});
    uint32_t end = story.code({quit, 0xB4, 0xB4, quit});
    story.run();
    EXPECT_EQ(globalValue(16), 0x304);
    EXPECT_EQ(machine.pc, end + 4);
    // Form 0x84: words, entries of 4 bytes; the word at 0x302 is skipped.
    r = scan(5, {0x45, 7, 0x03, 0x00, 2, 0x84}, {0, 9, 0, 7, 0, 8});
    EXPECT_EQ(r.stored, 0);
    r = scan(5, {0x45, 8, 0x03, 0x00, 2, 0x84}, {0, 9, 0, 7, 0, 8});
    EXPECT_EQ(r.stored, 0x304);
    // Length 0 finds nothing.
    r = scan(5, {0x47, 0, 0x03, 0x00, 0}, {0, 0});
    EXPECT_EQ(r.stored, 0);
    EXPECT_FALSE(r.taken);
}

TEST(CoreArith, CopyTableOverlaps) {
    struct Case {
        const char* name;
        uint16_t first, second;
        int size;
        std::vector<uint8_t> before, after;   // bytes from 0x200
    };
    const std::vector<Case> cases = {
        {"forward overlap keeps the source", 0x200, 0x201, 4, {1, 2, 3, 4, 0}, {1, 1, 2, 3, 4}},
        {"negative size copies upwards", 0x200, 0x201, -4, {1, 2, 3, 4, 0}, {1, 1, 1, 1, 1}},
        {"backward overlap", 0x201, 0x200, 4, {9, 1, 2, 3, 4}, {1, 2, 3, 4, 4}},
        {"zeroing", 0x201, 0, 3, {9, 1, 2, 3, 4}, {9, 0, 0, 0, 4}},
        {"zeroing with negative size", 0x201, 0, -2, {9, 1, 2, 3, 4}, {9, 0, 0, 3, 4}},
        {"same table", 0x200, 0x200, 4, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        {"size 0", 0x200, 0x202, 0, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryBuilder story(5);
        for (size_t i = 0; i < c.before.size(); ++i) story.byte(0x200 + static_cast<uint32_t>(i), c.before[i]);
        uint16_t n = s(c.size);
        story.code({0xFD, 0x03, hi(c.first), lo(c.first), hi(c.second), lo(c.second), hi(n), lo(n), quit});
        story.run();
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        std::vector<uint8_t> after;
        for (size_t i = 0; i < c.after.size(); ++i) after.push_back(readByte(0x200 + static_cast<uint32_t>(i)));
        EXPECT_EQ(after, c.after);
    }
}

TEST(CoreArith, GeneratorFollowsItsRecurrence) {
    StoryBuilder story(3);
    story.code({0xE7, 0x7F, 6, 0x10, quit});
    story.install();
    machine.randomWordA = 0x12;
    machine.randomWordB = 0x34;
    machine.predictablePeriod = 0;
    runInstructionLoop({10});
    EXPECT_EQ(machine.randomWordA, 0x34);
    EXPECT_EQ(machine.randomWordB, 0x3D);
    EXPECT_EQ(globalValue(16), 2);
}

// Runs `random r -> g16` for each range in turn and collects the results.
std::vector<uint16_t> randoms(int version, std::vector<int> ranges, uint32_t seed = 1234) {
    StoryBuilder story(version);
    for (int r : ranges) {
        uint16_t w = s(r);
        story.code({0xE7, 0x3F, hi(w), lo(w), 0x00});   // -> stack
    }
    story.code({quit});
    story.install();
    seedRandomWith(seed);
    runInstructionLoop({1000});
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    std::vector<uint16_t> results;
    for (int i = stackWords - 2; i >= machine.stackTop; --i) results.push_back(valueStack[i]);
    return results;
}

TEST(CoreArith, PredictableModeCountsThroughItsPeriod) {
    std::vector<int> ranges = {-5};
    for (int i = 0; i < 9; ++i) ranges.push_back(10);
    EXPECT_EQ(randoms(5, ranges), (std::vector<uint16_t>{0, 3, 4, 5, 1, 2, 3, 4, 5, 1}));
    EXPECT_EQ(randoms(8, {-1, 10, 10, 10}), (std::vector<uint16_t>{0, 1, 1, 1}));
    // Range 0 leaves the predictable mode: results vary again.
    std::vector<uint16_t> back = randoms(5, {-1, 0, 1000, 1000, 1000, 1000});
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 0);
    EXPECT_FALSE(back[2] == back[3] && back[3] == back[4] && back[4] == back[5]);
}

TEST(CoreArith, RandomResultsStayInRangeAndRepeatFromASeed) {
    std::vector<int> ranges(200, 6);
    for (int version : {3, 5}) {
        std::vector<uint16_t> a = randoms(version, ranges, 99);
        EXPECT_EQ(a, randoms(version, ranges, 99));
        EXPECT_NE(a, randoms(version, ranges, 100));
        for (uint16_t v : a) {
            EXPECT_GE(v, 1);
            EXPECT_LE(v, 6);
        }
    }
}

TEST(CoreArith, RandomRangeEdgesInEarlyVersions) {
    // Range 0 has no defined result: 0, and the run goes on.
    EXPECT_EQ(randoms(3, {0})[0], 0);
    // A negative range is a large unsigned one and does not start predictable mode.
    std::vector<uint16_t> big = randoms(3, {-2, -2, -2});
    for (uint16_t v : big) EXPECT_GE(v, 1);
    EXPECT_EQ(machine.predictablePeriod, 0);
}

}  // namespace
