// Instruction decoding and the per-version dispatch tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loop/loop.h"
#include "loop/opcodes.h"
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
// one stops as illegal, named at its address, after all its operands have been read.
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
        EXPECT_TRUE(fatalText().starts_with("Illegal opcode ")) << fatalText();
        EXPECT_TRUE(fatalText().ends_with(" at 0x2000")) << fatalText();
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
    {"show_status", {1, 2}, {0xBC}, false},
    {"show_status", {3, 4, 5, 8}, {0xBC}, true},   // from version 4 it does nothing
    {"verify", {1, 2}, {0xBD}, false},
    {"extended form", {1, 3, 4}, {0xBE, 0x02, 0x5F, 1, 1}, false},
    {"log_shift", {5, 8}, {0xBE, 0x02, 0x5F, 1, 1, 0x10}, true},
    // From 30 up no extended number is assigned: the operands are read and nothing runs,
    // whatever the number's low bits (0x42 and 0x80 are not log_shift and save).
    {"EXT 0x42", {5, 8}, {0xBE, 0x42, 0x5F, 1, 1}, true},
    {"EXT 0x80", {5, 8}, {0xBE, 0x80, 0x5F, 1, 1}, true},
    {"EXT 30", {5, 8}, {0xBE, 0x1E, 0xFF}, true},
    {"EXT 255, four operands", {5, 8}, {0xBE, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, true},
    {"EXT 29", {5, 8}, {0xBE, 0x1D, 0xFF}, false},   // a version 6 opcode
    {"set_font", {5, 8}, {0xBE, 0x04, 0x7F, 1, 0x10}, true},
    {"draw_picture", {5, 8}, {0xBE, 0x05, 0x5F, 1, 1}, true},
    {"picture_data", {5, 8}, {0xBE, 0x06, 0x5F, 1, 1, 0xC5}, true},
    {"erase_picture", {5, 8}, {0xBE, 0x07, 0x7F, 1}, true},
    {"set_margins", {5, 8}, {0xBE, 0x08, 0x5F, 1, 1}, true},
    {"print_unicode", {5, 8}, {0xBE, 0x0B, 0x7F, 0x41}, true},
    {"set_true_colour", {5, 8}, {0xBE, 0x0D, 0x5F, 1, 1}, true},
    {"set_true_colour with a window", {5, 8}, {0xBE, 0x0D, 0x57, 1, 1, 0}, true},
    {"EXT 63", {5}, {0xBE, 0x3F, 0xFF}, true},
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
    {"sound_effect", {1, 2}, {0xF5, 0x7F, 1}, false},
    {"sound_effect", {3, 4, 5, 8}, {0xF5, 0x7F, 1}, true},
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

// The opcode list, written out by hand rather than taken from the opcode table: every
// opcode with its form, number, name, the versions in which it executes and what follows
// its operands. A slot that no entry claims in a version is illegal there.
enum ListForm : uint8_t { TwoOp, OneOp, ZeroOp, VarOp, ExtOp };
enum Follows : uint8_t { Nothing = 0, St = 1, Br = 2, StBr = 3, Tx = 4 };
struct Listed {
    ListForm form;
    int number;
    const char* name;
    int first, last;
    Follows follows;
};

const Listed opcodeList[] = {
    {TwoOp, 1, "je", 1, 8, Br},
    {TwoOp, 2, "jl", 1, 8, Br},
    {TwoOp, 3, "jg", 1, 8, Br},
    {TwoOp, 4, "dec_chk", 1, 8, Br},
    {TwoOp, 5, "inc_chk", 1, 8, Br},
    {TwoOp, 6, "jin", 1, 8, Br},
    {TwoOp, 7, "test", 1, 8, Br},
    {TwoOp, 8, "or", 1, 8, St},
    {TwoOp, 9, "and", 1, 8, St},
    {TwoOp, 10, "test_attr", 1, 8, Br},
    {TwoOp, 11, "set_attr", 1, 8, Nothing},
    {TwoOp, 12, "clear_attr", 1, 8, Nothing},
    {TwoOp, 13, "store", 1, 8, Nothing},
    {TwoOp, 14, "insert_obj", 1, 8, Nothing},
    {TwoOp, 15, "loadw", 1, 8, St},
    {TwoOp, 16, "loadb", 1, 8, St},
    {TwoOp, 17, "get_prop", 1, 8, St},
    {TwoOp, 18, "get_prop_addr", 1, 8, St},
    {TwoOp, 19, "get_next_prop", 1, 8, St},
    {TwoOp, 20, "add", 1, 8, St},
    {TwoOp, 21, "sub", 1, 8, St},
    {TwoOp, 22, "mul", 1, 8, St},
    {TwoOp, 23, "div", 1, 8, St},
    {TwoOp, 24, "mod", 1, 8, St},
    {TwoOp, 25, "call_2s", 1, 8, St},   // versions 1 to 3 included
    {TwoOp, 26, "call_2n", 5, 8, Nothing},
    {TwoOp, 27, "set_colour", 5, 8, Nothing},
    {TwoOp, 28, "throw", 5, 8, Nothing},

    {OneOp, 0, "jz", 1, 8, Br},
    {OneOp, 1, "get_sibling", 1, 8, StBr},
    {OneOp, 2, "get_child", 1, 8, StBr},
    {OneOp, 3, "get_parent", 1, 8, St},
    {OneOp, 4, "get_prop_len", 1, 8, St},
    {OneOp, 5, "inc", 1, 8, Nothing},
    {OneOp, 6, "dec", 1, 8, Nothing},
    {OneOp, 7, "print_addr", 1, 8, Nothing},
    {OneOp, 8, "call_1s", 4, 8, St},
    {OneOp, 9, "remove_obj", 1, 8, Nothing},
    {OneOp, 10, "print_obj", 1, 8, Nothing},
    {OneOp, 11, "ret", 1, 8, Nothing},
    {OneOp, 12, "jump", 1, 8, Nothing},
    {OneOp, 13, "print_paddr", 1, 8, Nothing},
    {OneOp, 14, "load", 1, 8, St},
    {OneOp, 15, "not", 1, 4, St},
    {OneOp, 15, "call_1n", 5, 8, Nothing},

    {ZeroOp, 0, "rtrue", 1, 8, Nothing},
    {ZeroOp, 1, "rfalse", 1, 8, Nothing},
    {ZeroOp, 2, "print", 1, 8, Tx},
    {ZeroOp, 3, "print_ret", 1, 8, Tx},
    {ZeroOp, 4, "nop", 1, 8, Nothing},
    {ZeroOp, 5, "save", 1, 3, Br},
    {ZeroOp, 5, "save", 4, 4, St},
    {ZeroOp, 6, "restore", 1, 3, Br},
    {ZeroOp, 6, "restore", 4, 4, St},
    {ZeroOp, 7, "restart", 1, 8, Nothing},
    {ZeroOp, 8, "ret_popped", 1, 8, Nothing},
    {ZeroOp, 9, "pop", 1, 4, Nothing},
    {ZeroOp, 9, "catch", 5, 8, St},
    {ZeroOp, 10, "quit", 1, 8, Nothing},
    {ZeroOp, 11, "new_line", 1, 8, Nothing},
    {ZeroOp, 12, "show_status", 3, 3, Nothing},
    {ZeroOp, 12, "show_status", 4, 8, Nothing},   // does nothing
    {ZeroOp, 13, "verify", 3, 8, Br},
    // 14 is the extended form: the EXT entries below from version 5.
    {ZeroOp, 15, "piracy", 5, 8, Br},

    {VarOp, 0, "call", 1, 3, St},
    {VarOp, 0, "call_vs", 4, 8, St},
    {VarOp, 1, "storew", 1, 8, Nothing},
    {VarOp, 2, "storeb", 1, 8, Nothing},
    {VarOp, 3, "put_prop", 1, 8, Nothing},
    {VarOp, 4, "sread", 1, 4, Nothing},
    {VarOp, 4, "aread", 5, 8, St},
    {VarOp, 5, "print_char", 1, 8, Nothing},
    {VarOp, 6, "print_num", 1, 8, Nothing},
    {VarOp, 7, "random", 1, 8, St},
    {VarOp, 8, "push", 1, 8, Nothing},
    {VarOp, 9, "pull", 1, 5, Nothing},
    {VarOp, 9, "pull", 6, 6, St},
    {VarOp, 9, "pull", 7, 8, Nothing},
    {VarOp, 10, "split_window", 1, 8, Nothing},   // versions 1 and 2 included
    {VarOp, 11, "set_window", 1, 8, Nothing},     // versions 1 and 2 included
    {VarOp, 12, "call_vs2", 1, 8, St},            // versions 1 to 3 included
    {VarOp, 13, "erase_window", 4, 8, Nothing},
    {VarOp, 14, "erase_line", 4, 8, Nothing},
    {VarOp, 15, "set_cursor", 4, 8, Nothing},
    {VarOp, 16, "get_cursor", 4, 8, Nothing},
    {VarOp, 17, "set_text_style", 4, 8, Nothing},
    {VarOp, 18, "buffer_mode", 4, 8, Nothing},
    {VarOp, 19, "output_stream", 3, 8, Nothing},
    {VarOp, 20, "input_stream", 3, 8, Nothing},
    {VarOp, 21, "sound_effect", 3, 8, Nothing},
    {VarOp, 22, "read_char", 4, 8, St},
    {VarOp, 23, "scan_table", 4, 8, StBr},
    {VarOp, 24, "not", 5, 8, St},
    {VarOp, 25, "call_vn", 5, 8, Nothing},
    {VarOp, 26, "call_vn2", 5, 8, Nothing},
    {VarOp, 27, "tokenise", 5, 8, Nothing},
    {VarOp, 28, "encode_text", 5, 8, Nothing},
    {VarOp, 29, "copy_table", 5, 8, Nothing},
    {VarOp, 30, "print_table", 5, 8, Nothing},
    {VarOp, 31, "check_arg_count", 5, 8, Br},

    {ExtOp, 0, "save", 5, 8, St},
    {ExtOp, 1, "restore", 5, 8, St},
    {ExtOp, 2, "log_shift", 5, 8, St},
    {ExtOp, 3, "art_shift", 5, 8, St},
    {ExtOp, 4, "set_font", 5, 8, St},
    {ExtOp, 5, "draw_picture", 5, 8, Nothing},
    {ExtOp, 6, "picture_data", 5, 8, Br},
    {ExtOp, 7, "erase_picture", 5, 8, Nothing},
    {ExtOp, 8, "set_margins", 5, 8, Nothing},
    {ExtOp, 9, "save_undo", 5, 8, St},
    {ExtOp, 10, "restore_undo", 5, 8, St},
    {ExtOp, 11, "print_unicode", 5, 8, Nothing},
    {ExtOp, 12, "check_unicode", 5, 8, St},
    {ExtOp, 13, "set_true_colour", 5, 8, Nothing},
    {ExtOp, 16, "move_window", 6, 6, Nothing},
    {ExtOp, 17, "window_size", 6, 6, Nothing},
    {ExtOp, 18, "window_style", 6, 6, Nothing},
    {ExtOp, 19, "get_wind_prop", 6, 6, St},
    {ExtOp, 20, "scroll_window", 6, 6, Nothing},
    {ExtOp, 21, "pop_stack", 6, 6, Nothing},
    {ExtOp, 22, "read_mouse", 6, 6, Nothing},
    {ExtOp, 23, "mouse_window", 6, 6, Nothing},
    {ExtOp, 24, "push_stack", 6, 6, Br},
    {ExtOp, 25, "put_wind_prop", 6, 6, Nothing},
    {ExtOp, 26, "print_form", 6, 6, Nothing},
    {ExtOp, 27, "make_menu", 6, 6, Br},
    {ExtOp, 28, "picture_table", 6, 6, Nothing},
    {ExtOp, 29, "buffer_screen", 6, 6, St},
    {ExtOp, 30, "ext_unassigned", 5, 8, Nothing},   // every number from 30 to 255
};

const Listed* listedAt(ListForm form, int number, int version) {
    if (form == ExtOp && number > 30) number = 30;
    for (const Listed& o : opcodeList)
        if (o.form == form && o.number == number && version >= o.first && version <= o.last) return &o;
    return nullptr;
}

std::string listedName(const Listed* o) { return o ? o->name : "illegal"; }

// What the dispatch gives for one slot agrees with the list: the name and what follows.
void expectListed(const OpcodeInfo& row, const Listed* o, const std::string& where) {
    EXPECT_EQ(std::string(row.name), listedName(o)) << where;
    if (!o) return;
    EXPECT_EQ(storesResult(row), (o->follows & St) != 0) << where << ": store byte";
    EXPECT_EQ(takesBranch(row), (o->follows & Br) != 0) << where << ": branch data";
    EXPECT_EQ((row.flags & velbrin::Text) != 0, (o->follows & Tx) != 0) << where << ": text";
}

// Every first byte in every version, and every extended opcode byte from version 5, reaches
// the opcode that the list gives for its form and number.
TEST(CoreDispatch, EverySlotDispatchesAsTheOpcodeListSays) {
    for (int version = 1; version <= 8; ++version) {
        for (int first = 0; first < 256; ++first) {
            std::string where = "byte " + std::to_string(first) + " in version " + std::to_string(version);
            ListForm form;
            int number;
            if (first < 0x80) form = TwoOp, number = first & 0x1F;        // long form
            else if (first < 0xB0) form = OneOp, number = first & 0x0F;
            else if (first < 0xC0) form = ZeroOp, number = first & 0x0F;
            else if (first < 0xE0) form = TwoOp, number = first & 0x1F;   // variable form
            else form = VarOp, number = first & 0x1F;
            if (first == 0xBE) {
                // Before version 5 the extended form reads its operands, then stops as
                // illegal (the run below checks that); from 5 the extended byte decides.
                if (version < 5) {
                    EXPECT_EQ(std::string(opcodeAt(version, 0xBE).name), "extended") << where;
                    continue;
                }
                for (int extended = 0; extended < 256; ++extended)
                    expectListed(opcodeAt(version, 0xBE, static_cast<uint8_t>(extended)),
                                 listedAt(ExtOp, extended, version),
                                 "extended byte " + std::to_string(extended) + " in version " + std::to_string(version));
                continue;
            }
            expectListed(opcodeAt(version, static_cast<uint8_t>(first)), listedAt(form, number, version), where);
        }
    }
}

// The bytes of one listed opcode, then its store, branch or text bytes; `operandsEnd`
// gets the tail's offset. The operands are small constants: one for 1OP, two for 2OP,
// four for VAR and EXT. They name 0x40, between the header and the globals, as a table
// or variable, so that what the opcode writes leaves the header and the code alone; a
// routine is 0, which returns at once, and jump's offset 2 leads to the next instruction.
std::vector<uint8_t> listedBytes(const Listed& o, size_t& operandsEnd) {
    const std::string name = o.name;
    const uint8_t first = name.starts_with("call") ? 0 : name == "jump" ? 2 : 0x40;
    std::vector<uint8_t> b;
    switch (o.form) {
        case TwoOp: b = {static_cast<uint8_t>(o.number), first, 0x40}; break;
        case OneOp: b = {static_cast<uint8_t>(0x90 | o.number), first}; break;
        case ZeroOp: b = {static_cast<uint8_t>(0xB0 | o.number)}; break;
        case VarOp:
            b = {static_cast<uint8_t>(0xE0 | o.number), 0x55};
            // call_vs2 and call_vn2 have a second type byte.
            if (o.number == 12 || o.number == 26) b.push_back(0xFF);
            b.insert(b.end(), {first, 0x40, 0x40, 0x40});
            break;
        case ExtOp: b = {0xBE, static_cast<uint8_t>(o.number), 0x55, first, 0x40, 0x40, 0x40}; break;
    }
    operandsEnd = b.size();
    if (o.follows & St) b.push_back(0x10);
    if (o.follows & Br) b.push_back(0xC2);   // on true, to the next instruction
    if (o.follows & Tx) b.insert(b.end(), {0x94, 0xA5});
    return b;
}

// Runs the bytes in a routine called from the start: whatever the opcode does with its
// operands (a return included), the run must not stop as illegal when `legal`, and must
// stop as illegal, its operands read, when not.
void expectRun(const Listed& o, int version, bool legal) {
    SCOPED_TRACE(std::string(o.name) + (legal ? "" : " (outside)") + " in version " + std::to_string(version));
    size_t operandsEnd;
    std::vector<uint8_t> bytes = listedBytes(o, operandsEnd);
    StoryBuilder story(version);
    story.setCodeCursor(codeAt + 0x100);
    uint16_t routine = story.routine(0);
    uint32_t at = story.codeCursor();
    for (uint8_t b : bytes) story.code({b});
    story.code({raw::quit});
    story.setCodeCursor(codeAt);
    // call (call_vs) routine -> g16, then quit.
    story.code({0xE0, 0x3F, static_cast<uint8_t>(routine >> 8), static_cast<uint8_t>(routine), 0x10, raw::quit});
    story.run(20);
    char where[16];
    std::snprintf(where, sizeof where, " at 0x%04X", at);
    if (legal) {
        EXPECT_FALSE(fatalText().starts_with("Illegal opcode")) << fatalText();
    } else {
        EXPECT_TRUE(machine.fatalStop);
        EXPECT_TRUE(fatalText().starts_with("Illegal opcode ")) << fatalText();
        EXPECT_TRUE(fatalText().ends_with(where)) << fatalText();
        EXPECT_EQ(machine.pc, at + operandsEnd);
    }
}

// Each opcode runs in the first and last versions of its range, and stops as illegal just
// outside it where no other opcode takes its number.
TEST(CoreDispatch, EachOpcodeRunsAtTheEndsOfItsVersionsAndIsIllegalJustOutside) {
    for (const Listed& o : opcodeList) {
        expectRun(o, o.first, true);
        expectRun(o, o.last, true);
        for (int outside : {o.first - 1, o.last + 1}) {
            if (outside < 1 || outside > 8 || listedAt(o.form, o.number, outside)) continue;
            expectRun(o, outside, false);
        }
    }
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
    EXPECT_STREQ(machine.fatalMessage, "Illegal opcode 2OP:0 (0x00) at 0x2000");
}

// An illegal opcode is named by its form and number as the instruction codes them, with
// its opcode bytes and the instruction's address (here after a one-byte nop).
TEST(CoreDispatch, AnIllegalOpcodeIsNamedByItsFormNumberAndAddress) {
    const struct {
        const char* name;
        int version;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"long form", 3, {0x1D, 1, 2}, "Illegal opcode 2OP:29 (0x1D) at 0x2001"},
        {"long form, variable operands", 3, {0x7E, 1, 2}, "Illegal opcode 2OP:30 (0x7E) at 0x2001"},
        {"variable form of 2OP", 5, {0xDD, 0x5F, 1, 2}, "Illegal opcode 2OP:29 (0xDD) at 0x2001"},
        {"1OP", 3, {0x98, 0}, "Illegal opcode 1OP:8 (0x98) at 0x2001"},
        {"1OP, variable operand", 3, {0xA8, 1}, "Illegal opcode 1OP:8 (0xA8) at 0x2001"},
        {"0OP", 5, {0xB5}, "Illegal opcode 0OP:5 (0xB5) at 0x2001"},
        {"VAR", 3, {0xED, 0x7F, 0}, "Illegal opcode VAR:13 (0xED) at 0x2001"},
        {"EXT", 5, {0xBE, 0x10, 0xFF}, "Illegal opcode EXT:16 (0xBE 0x10) at 0x2001"},
        {"the extended byte before version 5", 4, {0xBE, 0x02, 0xFF}, "Illegal opcode 0OP:14 (0xBE) at 0x2001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoryBuilder story(c.version);
        story.code({0xB4});   // nop
        for (uint8_t b : c.bytes) story.code({b});
        story.code({raw::quit});
        story.run(10);
        EXPECT_EQ(fatalText(), c.message);
    }
}

}  // namespace
