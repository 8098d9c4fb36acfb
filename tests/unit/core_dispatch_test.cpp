// Instruction decoding and the per-version dispatch tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loop/loop.h"
#include "machine/state.h"
#include "tests/support/assembler.h"
#include "tests/support/helpers.h"
#include "tests/support/story_builder.h"

using namespace velbrin;
using namespace velbrin::test;

namespace {

// The cases are raw bytes: opcode numbers a version lacks, which the assembler refuses,
// and the forms and type bytes the decoder must read.
struct OpcodeCase {
    const char* name;
    std::vector<int> versions;
    std::vector<uint8_t> bytes;   // the whole instruction, store and branch bytes included
    bool legal;
};

// Runs the instruction followed by quit. A legal instruction reaches the quit; an illegal
// one stops with "Illegal opcode" after all its operands have been read.
void expectDispatch(const OpcodeCase& c, int version) {
    SCOPED_TRACE(std::string(c.name) + " in version " + std::to_string(version));
    StoryBuilder story(version);
    for (uint8_t b : c.bytes) story.code({b});
    story.code({raw::quit});
    story.run(10);
    EXPECT_TRUE(machine.haltRequested);
    uint32_t end = codeAt + static_cast<uint32_t>(c.bytes.size());
    if (c.legal) {
        EXPECT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(machine.pc, end + 1);
    } else {
        EXPECT_TRUE(machine.fatalStop);
        ASSERT_NE(machine.fatalMessage, nullptr);
        EXPECT_STREQ(machine.fatalMessage, "Illegal opcode");
        EXPECT_EQ(machine.pc, end);
    }
}

const std::vector<OpcodeCase> opcodeCases = {
    {"2OP 0", {1, 3, 4, 5, 8}, {0x00, 1, 2}, false},
    {"2OP 29", {3, 5, 8}, {0x1D, 1, 2}, false},
    {"2OP 30", {3, 5, 8}, {0x1E, 1, 2}, false},
    {"2OP 31", {3, 5, 8}, {0x1F, 1, 2}, false},
    {"call_2s to 0", {1, 3, 4, 5, 8}, {0x19, 0, 0, 0x10}, true},
    {"call_2n", {3, 4}, {0x1A, 0, 0}, false},
    {"call_2n to 0", {5, 8}, {0x1A, 0, 0}, true},
    {"set_colour", {3, 4}, {0x1B, 1, 1}, false},
    {"set_colour", {5, 8}, {0x1B, 1, 1}, true},
    {"throw", {3, 4}, {0x1C, 1, 1}, false},
    {"call_1s", {1, 3}, {0x98, 0}, false},
    {"call_1s to 0", {4, 5, 8}, {0x98, 0, 0x10}, true},
    {"not (1OP)", {1, 3, 4}, {0x9F, 5, 0x10}, true},
    {"call_1n to 0", {5, 8}, {0x9F, 0}, true},
    {"nop", {1, 3, 5, 8}, {0xB4}, true},
    {"save (0OP)", {5, 8}, {0xB5}, false},
    {"restore (0OP)", {5, 8}, {0xB6}, false},
    {"pop", {1, 3, 4}, {0xB9}, true},
    {"catch", {5, 8}, {0xB9, 0x10}, true},
    {"show_status", {1, 2, 4, 5, 8}, {0xBC}, false},
    {"verify", {1, 2}, {0xBD}, false},
    {"extended form", {1, 3, 4}, {0xBE, 0x02, 0x5F, 1, 1}, false},
    {"log_shift", {5, 8}, {0xBE, 0x02, 0x5F, 1, 1, 0x10}, true},
    {"extended number 0x42 (log_shift)", {5}, {0xBE, 0x42, 0x5F, 1, 1, 0x10}, true},
    {"set_font", {5, 8}, {0xBE, 0x04, 0x7F, 1, 0x10}, true},
    {"draw_picture", {5, 8}, {0xBE, 0x05, 0x5F, 1, 1}, true},
    {"picture_data", {5, 8}, {0xBE, 0x06, 0x5F, 1, 1, 0xC5}, true},
    {"erase_picture", {5, 8}, {0xBE, 0x07, 0x7F, 1}, true},
    {"set_margins", {5, 8}, {0xBE, 0x08, 0x5F, 1, 1}, true},
    {"print_unicode", {5, 8}, {0xBE, 0x0B, 0x7F, 0x41}, true},
    {"EXT 63", {5}, {0xBE, 0x3F, 0xFF}, false},
    {"0OP 15", {1, 3, 4}, {0xBF}, false},
    {"piracy", {5, 8}, {0xBF, 0xC2}, true},
    {"random", {1, 3, 4, 5, 8}, {0xE7, 0x7F, 5, 0x10}, true},
    {"call_vs2 to 0", {1, 3, 4, 5, 8}, {0xEC, 0x7F, 0xFF, 0, 0x10}, true},
    {"erase_window", {1, 2, 3}, {0xED, 0x7F, 1}, false},
    {"erase_line", {3}, {0xEE, 0x7F, 1}, false},
    {"set_cursor", {3}, {0xEF, 0x5F, 1, 1}, false},
    {"get_cursor", {3}, {0xF0, 0x7F, 0x20}, false},
    {"get_cursor", {4, 5, 8}, {0xF0, 0x7F, 0x20}, true},
    {"set_text_style", {3}, {0xF1, 0x7F, 0}, false},
    {"buffer_mode", {3}, {0xF2, 0x7F, 1}, false},
    {"output_stream", {1, 2}, {0xF3, 0x7F, 0}, false},
    {"output_stream", {3, 4, 5, 8}, {0xF3, 0x7F, 0}, true},
    {"input_stream", {1, 2}, {0xF4, 0x7F, 0}, false},
    {"input_stream", {3, 4, 5, 8}, {0xF4, 0x7F, 0}, true},
    {"sound_effect", {3}, {0xF5, 0x7F, 1}, false},
    {"sound_effect", {4, 5, 8}, {0xF5, 0x7F, 1}, true},
    {"read_char", {3}, {0xF6, 0x7F, 1}, false},
    {"scan_table", {3}, {0xF7, 0x57, 1, 0x10, 0}, false},
    {"scan_table", {4, 5, 8}, {0xF7, 0x57, 1, 0x10, 0, 0x10, 0xC5}, true},
    {"not (VAR)", {3, 4}, {0xF8, 0x7F, 5}, false},
    {"not (VAR)", {5, 8}, {0xF8, 0x7F, 5, 0x10}, true},
    {"call_vn to 0", {4}, {0xF9, 0x7F, 0}, false},
    {"call_vn to 0", {5, 8}, {0xF9, 0x7F, 0}, true},
    {"call_vn2 to 0", {5, 8}, {0xFA, 0x7F, 0xFF, 0}, true},
    {"tokenise", {4}, {0xFB, 0x5F, 0, 0}, false},
    {"encode_text", {4}, {0xFC, 0x55, 0, 0, 0, 0}, false},
    {"copy_table", {4}, {0xFD, 0x57, 0x10, 0x10, 0}, false},
    {"copy_table", {5, 8}, {0xFD, 0x57, 0x10, 0x10, 0}, true},
    {"print_table", {4}, {0xFE, 0x5F, 0, 0}, false},
    {"check_arg_count", {4}, {0xFF, 0x7F, 0}, false},
    {"check_arg_count", {5, 8}, {0xFF, 0x7F, 0, 0xC2}, true},
};

TEST(CoreDispatch, OpcodesExecuteOrStopByVersion) {
    for (const OpcodeCase& c : opcodeCases)
        for (int version : c.versions) expectDispatch(c, version);
}

TEST(CoreDispatch, OneOpFifteenIsNotBeforeVersionFiveAndCallAfter) {
    // One encoding, two opcodes: raw bytes, so that both versions read the same ones.
    StoryBuilder v4(4);
    v4.code({0x9F, 0x05, 0x10, raw::quit});   // not 5 -> g16
    v4.run();
    EXPECT_EQ(globalValue(16), 0xFFFA);

    StoryBuilder v5(5);
    v5.code({0x9F, 0x00, raw::quit});   // call_1n 0: no store byte follows
    v5.run();
    EXPECT_FALSE(machine.fatalStop);
    EXPECT_EQ(machine.pc, codeAt + 3);
}

TEST(CoreDispatch, QuitStopsBeforeTheNextInstruction) {
    for (int version : {1, 3, 5, 8}) {
        StoryBuilder story(version);
        Asm code(story);
        code.op("quit");
        code.op("push", {small(7)});   // must not run
        uint64_t ran = code.run();
        EXPECT_EQ(ran, 1u);
        EXPECT_TRUE(machine.haltRequested);
        EXPECT_FALSE(machine.fatalStop);
        EXPECT_EQ(stackDepth(), 1);
    }
}

TEST(CoreDispatch, AHaltedMachineRunsNothing) {
    StoryBuilder story(5);
    Asm code(story);
    code.op("push", {small(7)});
    code.op("quit");
    code.link();
    story.install();
    machine.haltRequested = true;
    EXPECT_EQ(runInstructionLoop({100}), 0u);
    EXPECT_EQ(machine.pc, code.start());
}

TEST(CoreDispatch, OmittedTypeEndsTheOperandList) {
    // push with type byte 0x30: one large constant; the later "large" types are ignored.
    // Raw bytes: the assembler writes only the usual type byte 0x3F.
    StoryBuilder story(5);
    story.code({0xE8, 0x30, 0x12, 0x34, raw::quit});
    story.run();
    EXPECT_FALSE(machine.fatalStop);
    EXPECT_EQ(stackDepth(), 2);
    EXPECT_EQ(valueStack[machine.stackTop], 0x1234);
    EXPECT_EQ(machine.operands.count, 1);
}

TEST(CoreDispatch, VariableOperandsAreReadInOrder) {
    // sub sp sp: the first operand pops first, so 10 - 3 with 3 pushed last is 3 - 10. The
    // sub is raw bytes in the variable form; the assembler would write the long form.
    StoryBuilder story(5);
    Asm code(story);
    code.op("push", {small(10)});
    code.op("push", {small(3)});
    code.bytes({0xD5, 0xAF, 0x00, 0x00, 0x10});   // sub sp sp -> g16
    code.op("quit");
    code.run();
    EXPECT_EQ(globalValue(16), static_cast<uint16_t>(3 - 10));
    EXPECT_EQ(stackDepth(), 1);
}

TEST(CoreDispatch, WordOperandMayStraddleABlock) {
    // load with a large-constant variable number starting at offset 510: the operand's
    // bytes come from offsets 511 and 0 of the next block.
    StoryBuilder story(5);
    story.word(header::startPc, 0x21FE);
    story.global(16, 0xBEEF);
    story.setCodeCursor(0x21FE);
    Asm code(story);
    code.op("load", {large(16)}, store(sp));
    uint32_t end = code.op("quit") + 1;
    code.run();
    EXPECT_FALSE(machine.fatalStop);
    EXPECT_EQ(valueStack[machine.stackTop], 0xBEEF);
    EXPECT_EQ(machine.pc, end);
}

TEST(CoreDispatch, CallVs2InVersion3TakesSevenArguments) {
    StoryBuilder story(3);
    Asm code(story);
    story.setCodeCursor(0x2100);
    code.routine("R", 7, {0, 0, 0, 0, 0, 0, 0});
    code.op("quit");
    story.setCodeCursor(codeAt);
    code.op("call_vs2", {fn("R"), small(1), small(2), small(3), small(4), small(5), small(6), small(7)},
            store(g(16)));
    code.op("quit");
    code.run();
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    ASSERT_EQ(machine.framePointer, stackWords - 4);
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(valueStack[machine.framePointer - i], i) << "local " << i;
}

TEST(CoreDispatch, PcLeavingTheStoryStops) {
    // jump far past the end of a small story.
    StoryBuilder story(5);
    Asm code(story);
    code.op("jump", {large(0x7F00)});   // +0x7F00 - 2
    code.run();
    EXPECT_TRUE(machine.fatalStop);
    ASSERT_NE(machine.fatalMessage, nullptr);
    EXPECT_NE(std::string(machine.fatalMessage).find("program counter"), std::string::npos);
}

TEST(CoreDispatch, RunningIntoZeroBytesStopsAsIllegal) {
    StoryBuilder story(3);
    story.run();
    EXPECT_TRUE(machine.fatalStop);
    EXPECT_STREQ(machine.fatalMessage, "Illegal opcode");
}

}  // namespace
