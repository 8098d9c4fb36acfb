// Comparisons, arithmetic, shifts, table opcodes and the random generator.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "loop/loop.h"
#include "machine/state.h"
#include "tests/support/assembler.h"
#include "tests/support/helpers.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

using namespace velbrin;
using namespace velbrin::test;

namespace {

// Runs `name a b -> g16` with two large constants; returns g16.
uint16_t twoOp(int version, const char* name, uint16_t a, uint16_t b) {
    StoryBuilder story(version);
    // The preset value shows up in the result if the instruction stores nothing; a zero could pass
    // for a real answer.
    story.global(16, 0x5555);
    Asm code(story);
    code.op(name, {large(a), large(b)}, store(g(16)));
    code.op("quit");
    code.run();
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    return globalValue(16);
}

// Runs the instruction with a branch to "yes" (on true, or on false) and tells whether
// it was taken.
bool branchTaken(int version, const char* name, const std::vector<Operand>& operands, bool onTrue = true) {
    StoryBuilder story(version);
    Asm code(story);
    code.op(name, operands, branch("yes", onTrue));
    code.op("quit");
    code.label("yes");
    code.op("quit");
    code.run();
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    // quit is one byte long and the PC ends just behind the one that ran. The first quit lies
    // directly before "yes", so a branch not taken ends at the address of "yes" and a taken one at
    // that address plus 1.
    return machine.pc == code.address("yes") + 1;
}

// Turns a signed number into the word a story holds: s(-2) is 0xFFFE.
uint16_t s(int v) { return static_cast<uint16_t>(v); }

TEST(CoreArith, TwoOperandArithmeticWrapsAndTruncates) {
    struct Case { const char* name; const char* op; uint16_t a, b, expected; };
    // Division rounds toward zero and the remainder takes the sign of the dividend: -7 is -3 times
    // 2 with -1 left over. -32768 divided by -1 would be 32768, which wraps to 0x8000. 0xFFF5
    // times 0xFFFB is -11 times -5, so 55; taken as unsigned words, the product would not fit a
    // signed 32-bit integer.
    const std::vector<Case> cases = {
        {"add overflow", "add", 0x7FFF, 1, 0x8000},
        {"add wraps", "add", 0xFFFF, 2, 1},
        {"sub", "sub", 3, 5, s(-2)},
        {"mul low bits", "mul", 0x0100, 0x0100, 0},
        {"mul signed", "mul", s(-3), 7, s(-21)},
        {"mul of two large words", "mul", 0xFFF5, 0xFFFB, 55},
        {"div -7 2", "div", s(-7), 2, s(-3)},
        {"mod -7 2", "mod", s(-7), 2, s(-1)},
        {"div 7 -2", "div", 7, s(-2), s(-3)},
        {"mod 7 -2", "mod", 7, s(-2), 1},
        {"div -32768 -1", "div", 0x8000, s(-1), 0x8000},
        {"mod -32768 -1", "mod", 0x8000, s(-1), 0},
        {"or", "or", 0x0F0F, 0x00FF, 0x0FFF},
        {"and", "and", 0x0F0F, 0x00FF, 0x000F},
    };
    for (const Case& c : cases) {
        for (int version : {3, 5}) EXPECT_EQ(twoOp(version, c.op, c.a, c.b), c.expected) << c.name;
    }
}

TEST(CoreArith, DivisionByZeroStops) {
    for (const char* op : {"div", "mod"}) {
        SCOPED_TRACE(op);
        StoryBuilder story(5);
        story.global(16, 0x5555);
        Asm code(story);
        code.op(op, {large(9), large(0)}, store(g(16)));
        code.op("quit");
        code.run();
        EXPECT_TRUE(machine.fatalStop);
        EXPECT_NE(fatalText().find("by zero"), std::string::npos) << fatalText();
        // The stop comes before the store, so the preset value is still there.
        EXPECT_EQ(globalValue(16), 0x5555);
    }
}

TEST(CoreArith, NotInBothForms) {
    // 1OP before version 5, VAR from then on.
    for (int version : {3, 5}) {
        StoryBuilder story(version);
        Asm code(story);
        code.op("not", {large(0x1234)}, store(g(16)));
        code.op("quit");
        code.run();
        EXPECT_EQ(globalValue(16), 0xEDCB) << "version " << version;
    }
}

TEST(CoreArith, Shifts) {
    struct Case { const char* op; uint16_t a; int n; uint16_t expected; };
    // The size of the count is taken modulo 32, and the result is cut to a word. Shifting 1 by 16
    // pushes the bit out and gives 0, but by 33 it acts as a shift by 1 and gives 2. In the same
    // way 0x8000 by -33 acts as by -1 and gives 0x4000.
    const std::vector<Case> cases = {
        {"log_shift", 0x8001, -1, 0x4000},   // brings in zeros
        {"art_shift", 0x8001, -1, 0xC000},   // copies the sign
        {"log_shift", 1, 15, 0x8000},
        {"log_shift", 1, 16, 0},
        {"log_shift", 1, 33, 2},
        {"log_shift", 0x8000, -15, 1},
        {"log_shift", 0x8000, -16, 0},
        {"log_shift", 0x8000, -33, 0x4000},
        {"art_shift", 0x8000, -16, 0xFFFF},
        {"art_shift", 0x8000, -31, 0xFFFF},
        {"art_shift", 0x7FFF, -20, 0},
        {"art_shift", 1, 3, 8},
        {"log_shift", 0x1234, 0, 0x1234},
        {"art_shift", 0x8000, -32768, 0x8000},   // -(-32768) mod 32 is 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(twoOp(5, c.op, c.a, s(c.n)), c.expected) << c.op << " " << c.a << ", " << c.n;
}

TEST(CoreArith, Comparisons) {
    // Two small constants take the long form; more, fewer or large ones the variable form.
    struct Case { const char* name; const char* op; std::vector<Operand> operands; bool onTrue, taken; };
    // jl and jg compare signed words: 0xFFFF is -1 and so below 1, and 0x8000 is -32768. test
    // wants all bits of its second operand: 0x0A and 0x05 share none, so it fails, and the same
    // operands branch when the sense is false. je compares the first operand with each of the
    // others, so with one operand there is nothing to match.
    const std::vector<Case> cases = {
        {"je three operands 5 4 5", "je", {5, 4, 5}, true, true},
        {"je four operands, no match", "je", {5, 4, 3, 2}, true, false},
        {"je four operands, last matches", "je", {5, 4, 3, 5}, true, true},
        {"je long form 5 4", "je", {5, 4}, true, false},
        {"je long form 5 5", "je", {5, 5}, true, true},
        {"je with one operand", "je", {5}, true, false},
        {"jl signed", "jl", {large(0xFFFF), large(1)}, true, true},
        {"jl equal", "jl", {3, 3}, true, false},
        {"jg signed", "jg", {large(1), large(0x8000)}, true, true},
        {"test all bits", "test", {0x0F, 0x05}, true, true},
        {"test missing bit", "test", {0x0A, 0x05}, true, false},
        {"test sense false", "test", {0x0A, 0x05}, false, true},
        {"jz", "jz", {small(0)}, true, true},
    };
    for (const Case& c : cases) EXPECT_EQ(branchTaken(5, c.op, c.operands, c.onTrue), c.taken) << c.name;
}

TEST(CoreArith, LongFormJeFillsTheOperandSet) {
    StoryBuilder story(5);
    Asm code(story);
    // The target is the next instruction, so the run reaches quit whether or not the branch is
    // taken.
    code.op("je", {small(7), small(8)}, branch("end"));
    code.label("end");
    code.op("quit");
    code.run();
    // quit has no operands, so the set still holds the two of je after the run.
    EXPECT_EQ(machine.operands.count, 2);
    EXPECT_EQ(machine.operands.values[0], 7);
    EXPECT_EQ(machine.operands.values[1], 8);
}

TEST(CoreArith, LoadAndStoreTables) {
    // The image is larger than 64 KB so that address 0x10001 exists and can hold a value of its
    // own.
    StoryBuilder story(5, 0x12000);
    story.word(header::staticMemory, 0x3100);   // the tables written lie in dynamic memory
    // 0x0001 and 0x10001 get different words, so the load at 0xFFFF plus 2 shows whether the
    // address wrapped. The word at 0x0001 overlays header bytes 1 and 2 and leaves the version in
    // byte 0 alone.
    story.word(0x3000, 0xABCD).byte(0x3005, 0x77).word(0x10001, 0x4242).word(0x0001, 0x0103);
    // The second write replaces the low byte of the first, so the word at 0x2FFE is 0x5A66.
    story.word(0x2FFE, 0x5A5A).byte(0x2FFF, 0x66);
    Asm code(story);
    code.op("loadw", {large(0x3000), small(0)}, store(g(16)));
    code.op("loadb", {large(0x3000), small(5)}, store(g(17)));
    code.op("loadw", {large(0xFFFF), large(1)}, store(g(18)));
    // Word indexes count two bytes each: 0x3010 plus 2 times 2 is 0x3014.
    code.op("storew", {large(0x3010), small(2), large(0x1234)});
    // Negative indexes reach the bytes before the table.
    code.op("loadw", {large(0x3000), large(s(-1))}, store(g(19)));
    code.op("loadb", {large(0x3000), large(s(-1))}, store(g(20)));
    // Index -2 goes back four bytes to 0x301C, and the byte store below, at index -1, to 0x301F.
    // The two don't overlap.
    code.op("storew", {large(0x3020), large(s(-2)), large(0x4321)});
    code.op("storeb", {large(0x3020), large(s(-1)), large(0x99)});
    code.op("quit");
    code.run();
    ASSERT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(globalValue(16), 0xABCD);
    EXPECT_EQ(globalValue(17), 0x77);
    EXPECT_EQ(globalValue(18), 0x0103);   // 0xFFFF + 2 wraps to 0x0001
    EXPECT_EQ(readWord(0x3014), 0x1234);
    EXPECT_EQ(globalValue(19), 0x5A66);
    EXPECT_EQ(globalValue(20), 0x66);
    EXPECT_EQ(readWord(0x301C), 0x4321);
    EXPECT_EQ(readByte(0x301F), 0x99);
}

TEST(CoreArith, StorebKeepsTheLowByte) {
    StoryBuilder story(5);
    story.word(header::staticMemory, 0x3100);
    Asm code(story);
    code.op("storeb", {large(0x3020), small(3), large(0x1FF1)});
    code.op("quit");
    code.run();
    ASSERT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(readByte(0x3023), 0xF1);
    // The neighbours must stay zero: a store of the whole word 0x1FF1 would show in one of them.
    EXPECT_EQ(readByte(0x3022), 0);
    EXPECT_EQ(readByte(0x3024), 0);
}

TEST(CoreArith, TableAccessOutsideTheStoryStops) {
    // The message names the first address outside (or where the table begins, for a
    // copy) and the instruction.
    struct Case { const char* name; std::function<void(Asm&)> code; const char* message; };
    // The story ends at 0x4000. loadw at 0x3FFF with index 1 reaches 0x4001, and storew at 0xFF00
    // with index 0x10 reaches 0xFF20. scan_table starts on the last word inside, finds 0 there
    // instead of 1, and stops at its second entry. The copies would begin inside at 0x3FF0 and run
    // 0x20 bytes, to 0x400F.
    const std::vector<Case> cases = {
        {"loadw", [](Asm& a) { a.op("loadw", {large(0x3FFF), large(1)}, store(g(16))); },
         "Fatal: a table access left the story (address 0x4001) at 0x2000"},
        {"loadb", [](Asm& a) { a.op("loadb", {large(0x4000), large(0)}, store(g(16))); },
         "Fatal: a table access left the story (address 0x4000) at 0x2000"},
        {"storew", [](Asm& a) { a.op("storew", {large(0xFF00), large(0x10), large(1)}); },
         "Fatal: a table access left the story (address 0xFF20) at 0x2000"},
        {"storeb", [](Asm& a) { a.op("storeb", {large(0x4000), large(0), large(1)}); },
         "Fatal: a table access left the story (address 0x4000) at 0x2000"},
        {"scan_table",
         [](Asm& a) { a.op("scan_table", {small(1), large(0x3FFE), large(5)}, store(g(16)), branch("end")); },
         "Fatal: a table access left the story (address 0x4000) at 0x2000"},
        {"copy_table", [](Asm& a) { a.op("copy_table", {large(0x2000), large(0x3FF0), large(0x20)}); },
         "Fatal: a table access left the story (address 0x3FF0) at 0x2000"},
        {"copy_table zeroing", [](Asm& a) { a.op("copy_table", {large(0x3FF0), large(0), large(0x20)}); },
         "Fatal: a table access left the story (address 0x3FF0) at 0x2000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryBuilder story(5);   // 0x4000 bytes
        story.global(16, 0x5555);
        Asm code(story);
        c.code(code);
        // scan_table's branch needs this label; the other cases define it without using it.
        code.label("end");
        code.op("quit");
        code.run();
        EXPECT_TRUE(machine.fatalStop);
        EXPECT_EQ(fatalText(), c.message);
        EXPECT_EQ(globalValue(16), 0x5555);
        // Nothing may be copied before the stop. The source at 0x2000 is the copy instruction
        // itself, whose first byte isn't zero, so a copy begun from the first byte would show
        // here.
        EXPECT_EQ(readWord(0x3FF0), 0);
    }
}

// The story writes only dynamic memory (below 0x1000 here, high memory from 0x2000): every
// way it writes stops at a byte past it, naming the address and the instruction, and
// leaves the byte as it was; the instruction after it does not run. The interpreter's own
// layout stays writable.
TEST(CoreArith, WritesPastDynamicMemoryStop) {
    struct Case {
        const char* name;
        int version;
        std::function<void(StoryBuilder&, Asm&)> code;
        uint32_t untouched;     // a byte the refused write would have changed
        const char* message;    // null: the write is allowed
    };
    // A word store that crosses the boundary is refused whole and named by its own address, even
    // though its first byte is still dynamic; copy_table is named by the first byte outside. For
    // set_attr, object 230 in version 5 comes after 126 bytes of defaults and 229 entries of 14
    // bytes: 0x300 + 126 + 3206 is 0x1004.
    const std::vector<Case> cases = {
        {"storeb", 5, [](StoryBuilder&, Asm& a) { a.op("storeb", {large(0x1000), 0, 1}); }, 0x1000,
         "Fatal: write to static memory (address 0x1000) at 0x2000"},
        {"storew across the end", 5, [](StoryBuilder&, Asm& a) { a.op("storew", {large(0x0FFF), 0, large(0x0101)}); },
         0x0FFF, "Fatal: write to static memory (address 0x0FFF) at 0x2000"},
        {"storew of the last word", 5, [](StoryBuilder&, Asm& a) { a.op("storew", {large(0x0FFE), 0, large(0x0101)}); },
         0x1000, nullptr},
        // Dynamic memory that holds decoded code: its writes take the closer look.
        {"storew of the last word, over code", 5,
         [](StoryBuilder& b, Asm& a) {
             // Raising the static base to 0x2100 puts the code at 0x2000 into dynamic memory. The
             // word at 0x20FE is then the last one that may be written.
             b.word(header::staticMemory, 0x2100);
             a.op("storew", {large(0x20FE), 0, large(0x0101)});
         },
         0x2100, nullptr},
        {"storew across the end, over code", 5,
         [](StoryBuilder& b, Asm& a) {
             // 0x20FF is the last dynamic byte and the word's second byte would be 0x2100, so
             // neither byte is written.
             b.word(header::staticMemory, 0x2100);
             a.op("storew", {large(0x20FF), 0, large(0x0101)});
         },
         0x20FF, "Fatal: write to static memory (address 0x20FF) at 0x2000"},
        {"storeb into high memory", 5, [](StoryBuilder&, Asm& a) { a.op("storeb", {large(0x2100), 0, 1}); }, 0x2100,
         "Fatal: write to high memory (address 0x2100) at 0x2000"},
        {"copy_table across the end", 5,
         [](StoryBuilder& b, Asm& a) {
             // The target runs from 0x0FF0 to 0x100F. Its first 16 bytes are dynamic, yet they
             // must stay as they were: the copy is refused before it starts.
             b.byte(0x0600, 7);
             a.op("copy_table", {large(0x0600), large(0x0FF0), 0x20});
         },
         0x0FF0, "Fatal: write to static memory (address 0x1000) at 0x2000"},
        {"copy_table zeroing", 5, [](StoryBuilder&, Asm& a) { a.op("copy_table", {large(0x1800), 0, 4}); }, 0x1800,
         "Fatal: write to static memory (address 0x1800) at 0x2000"},
        {"stream 3: selecting the table writes its count", 5,
         [](StoryBuilder&, Asm& a) {
             // The stop comes at this instruction. 0x1802 is where the first character would go
             // after the count word, so it shows whether print_char still ran.
             a.op("output_stream", {3, large(0x1800)});
             a.op("print_char", {'A'});
         },
         0x1802, "Fatal: write to static memory (address 0x1800) at 0x2000"},
        {"get_cursor", 5, [](StoryBuilder&, Asm& a) { a.op("get_cursor", {large(0x1800)}); }, 0x1801,
         "Fatal: write to static memory (address 0x1800) at 0x2000"},
        {"aread", 5,
         [](StoryBuilder& b, Asm& a) {
             // The first byte of the buffer is its capacity. The typed text would start at its
             // third byte, which is the address the message names.
             b.byte(0x1800, 20);
             testfe::queueKeys("hi\r");
             a.op("aread", {large(0x1800), 0}, store(g(17)));
         },
         0x1802, "Fatal: write to static memory (address 0x1802) at 0x2000"},
        {"tokenise", 5,
         [](StoryBuilder& b, Asm& a) {
             // The text buffer holds capacity 20, length 2 and "hi". The parse buffer allows 4
             // words, and the count of words found would go to its second byte, 0x1801.
             b.bytes(0x0600, {20, 2, 'h', 'i'}).byte(0x1800, 4);
             a.op("tokenise", {large(0x0600), large(0x1800)});
         },
         0x1801, "Fatal: write to static memory (address 0x1801) at 0x2000"},
        {"encode_text", 5,
         [](StoryBuilder& b, Asm& a) {
             b.bytes(0x0600, {'h', 'i'});
             a.op("encode_text", {large(0x0600), 2, 0, large(0x1800)});
         },
         0x1800, "Fatal: write to static memory (address 0x1800) at 0x2000"},
        {"put_prop", 3,
         [](StoryBuilder& b, Asm& a) {
             // Object 1's properties at 0x1800: no name, property 5 of two bytes.
             b.word(objectsAt + 62 + 7, 0x1800).bytes(0x1800, {0, 0x25, 0, 0, 0});
             // Size byte 0x25 is 32 times 1 plus 5: property 5 with two data bytes. It lies at
             // 0x1801 behind the empty name, so the data starts at 0x1802.
             a.op("put_prop", {1, 5, large(0x1234)});
         },
         0x1802, "Fatal: write to static memory (address 0x1802) at 0x2000"},
        {"set_attr", 5, [](StoryBuilder&, Asm& a) { a.op("set_attr", {230, 0}); }, 0x1004,
         "Fatal: write to static memory (address 0x1004) at 0x2000"},
        {"insert_obj, version 3 links", 3,
         [](StoryBuilder& b, Asm& a) {
             // With the base at 0x0800, object 1 is still dynamic but object 200 is not: its entry
             // begins at 0x0A3D, and the parent link four bytes on is 0x0A41.
             b.word(header::staticMemory, 0x0800);
             a.op("insert_obj", {200, 1});
         },
         objectsAt + 62 + 9 * 199 + 4, "Fatal: write to static memory (address 0x0A41) at 0x2000"},
    };
    // The loop without an instruction limit, whose handlers may go on without the PC check,
    // and the limited one.
    for (uint64_t limit : {uint64_t{0}, uint64_t{100000}})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(limit ? "limited" : "unlimited");
        StoryBuilder story(c.version);
        // The base of high memory must be set for the message to tell high memory from static
        // memory.
        story.word(header::highMemory, 0x2000);
        // Must come before c.code(), which queues the keys of the aread case.
        testfe::reset();
        Asm code(story);
        c.code(story, code);
        // Set after the case has laid out its data, which may cover this byte: the property table
        // of put_prop writes a zero at 0x1802.
        story.byte(c.untouched, 0x5A);
        code.op("store", {16, 1});
        code.op("quit");
        code.run(limit);
        if (!c.message) {
            EXPECT_FALSE(machine.fatalStop) << fatalText();
            EXPECT_EQ(readByte(c.untouched), 0x5A);
            // In the allowed cases the untouched byte is the first static one, so the two bytes
            // before it are the word just stored.
            EXPECT_EQ(readWord(c.untouched - 2), 0x0101);   // the word below the untouched byte
            EXPECT_EQ(globalValue(16), 1);
            continue;
        }
        EXPECT_TRUE(machine.fatalStop);
        EXPECT_EQ(fatalText(), c.message);
        EXPECT_EQ(readByte(c.untouched), 0x5A);
        // Global 16 starts as zero in a new story, so 0 means the store of 1 was not reached.
        EXPECT_EQ(globalValue(16), 0) << "the instruction after the refused write ran";
    }
}

struct ScanResult { uint16_t stored; bool taken; };

// Runs `scan_table operands -> g16 ?found` over the table at 0x300.
ScanResult scan(int version, std::initializer_list<Operand> operands, std::initializer_list<uint8_t> table) {
    StoryBuilder story(version);
    // This is where the object table would begin; the story has no objects, so the space is free.
    story.bytes(0x300, table);
    Asm code(story);
    code.op("scan_table", operands, store(g(16)), branch("found"));
    code.op("quit");
    code.label("found");
    code.op("quit");
    code.run();
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    // The PC tells a taken branch as in branchTaken(): one byte past "found" if it was taken, at
    // "found" itself if not.
    return {globalValue(16), machine.pc == code.address("found") + 1};
}

TEST(CoreArith, ScanTableForms) {
    // Version 4: words; a fourth operand is ignored.
    ScanResult r = scan(4, {small(20), large(0x300), small(3)}, {0, 10, 0, 20, 0, 30});
    // The result is the address of the matching entry, not its index: 20 is the second word, at
    // 0x300 plus 2.
    EXPECT_EQ(r.stored, 0x302);
    EXPECT_TRUE(r.taken);
    r = scan(4, {small(20), large(0x300), small(3), small(1)}, {0, 10, 0, 20, 0, 30});
    EXPECT_EQ(r.stored, 0x302);
    r = scan(4, {small(40), large(0x300), small(3)}, {0, 10, 0, 20, 0, 30});
    EXPECT_EQ(r.stored, 0);
    EXPECT_FALSE(r.taken);
    // Version 5, default form 0x82: words of 2 bytes.
    r = scan(5, {small(30), large(0x300), small(3)}, {0, 10, 0, 20, 0, 30});
    EXPECT_EQ(r.stored, 0x304);
    EXPECT_TRUE(r.taken);
    // Version 5, form 0x04: bytes compared with the whole x, entries of 4 bytes.
    r = scan(5, {large(0x42), large(0x300), small(2), small(0x04)}, {0x41, 0, 0, 0, 0x42, 0, 0, 0});
    // Entries begin at 0x300 and 0x304, and the first byte of each is compared, so 0x42 is found
    // in the second.
    EXPECT_EQ(r.stored, 0x304);
    EXPECT_TRUE(r.taken);
    // An x above 255 matches no byte, not even its low byte.
    r = scan(5, {large(0x142), large(0x300), small(2), small(0x04)}, {0x41, 0, 0, 0, 0x42, 0, 0, 0});
    EXPECT_EQ(r.stored, 0);
    EXPECT_FALSE(r.taken);
    // Form 0x84: words, entries of 4 bytes; the word at 0x302 is skipped.
    r = scan(5, {small(7), large(0x300), small(2), small(0x84)}, {0, 9, 0, 7, 0, 8});
    EXPECT_EQ(r.stored, 0);
    r = scan(5, {small(8), large(0x300), small(2), small(0x84)}, {0, 9, 0, 7, 0, 8});
    // The low seven bits of the form give the entry length and the top bit selects words, so 9 at
    // 0x300 and 8 at 0x304 are compared.
    EXPECT_EQ(r.stored, 0x304);
    // Length 0 finds nothing.
    r = scan(5, {small(0), large(0x300), small(0)}, {0, 0});
    // The table starts with the very word looked for, so nothing but the length keeps it from
    // matching.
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
    // With a positive size the target gets the source as it was before the copy, whichever way the
    // two overlap. With a negative size the bytes go one by one from the lowest address, so the 1
    // at 0x200 is copied to 0x201, read again there and carried on to the end. Zeroing takes the
    // size without its sign: -2 clears 0x201 and 0x202.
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
        Asm code(story);
        code.op("copy_table", {large(c.first), large(c.second), large(s(c.size))});
        code.op("quit");
        code.run();
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        // All five bytes are read back, so a copy that runs past its end shows as well.
        std::vector<uint8_t> after;
        for (size_t i = 0; i < c.after.size(); ++i) after.push_back(readByte(0x200 + static_cast<uint32_t>(i)));
        EXPECT_EQ(after, c.after);
    }
}

TEST(CoreArith, GeneratorFollowsItsRecurrence) {
    StoryBuilder story(3);
    Asm code(story);
    code.op("random", {small(6)}, store(g(16)));
    code.op("quit");
    code.link();
    story.install();
    // Set after install(), which resets the machine, and before the loop runs; hence the separate
    // link, install and run.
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
    Asm code(story);
    // Each result is pushed on the stack, so the whole series is kept, and stackContents() returns
    // it in the order of the draws.
    for (int r : ranges) code.op("random", {large(s(r))}, store(sp));
    code.op("quit");
    code.link();
    story.install();
    seedRandomWith(seed);
    // The limit must leave room for one instruction per range and the quit; the longest list here
    // has 200 ranges.
    runInstructionLoop({1000});
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    return stackContents();
}

TEST(CoreArith, PredictableModeCountsThroughItsPeriod) {
    std::vector<int> ranges = {-5};
    for (int i = 0; i < 9; ++i) ranges.push_back(10);
    // -5 stores 0 and sets a period of 5. Range 10 is wider than the period, so the draws show the
    // count itself: it begins at 3, goes to 5 and starts again at 1.
    EXPECT_EQ(randoms(5, ranges), (std::vector<uint16_t>{0, 3, 4, 5, 1, 2, 3, 4, 5, 1}));
    EXPECT_EQ(randoms(8, {-1, 10, 10, 10}), (std::vector<uint16_t>{0, 1, 1, 1}));
    // Range 0 leaves the predictable mode: results vary again.
    std::vector<uint16_t> back = randoms(5, {-1, 0, 1000, 1000, 1000, 1000});
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 0);
    // The check fails just when all four draws are equal; some of them may repeat in a range of
    // 1000.
    EXPECT_FALSE(back[2] == back[3] && back[3] == back[4] && back[4] == back[5]);
}

TEST(CoreArith, RandomResultsStayInRangeAndRepeatFromASeed) {
    std::vector<int> ranges(200, 6);
    for (int version : {3, 5}) {
        std::vector<uint16_t> a = randoms(version, ranges, 99);
        // Each call builds and installs a new story, so equal series come from the seed and not
        // from state carried over.
        EXPECT_EQ(a, randoms(version, ranges, 99));
        EXPECT_NE(a, randoms(version, ranges, 100));
        for (uint16_t v : a) {
            EXPECT_GE(v, 1);
            EXPECT_LE(v, 6);
        }
    }
}

TEST(CoreArith, EarlyVersionsSeedLikeLaterOnes) {
    // Range 0 or below starts the same predictable mode in versions 1 to 3, storing 0.
    std::vector<int> ranges = {-5};
    for (int i = 0; i < 9; ++i) ranges.push_back(10);
    for (int version : {1, 3}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(randoms(version, ranges), (std::vector<uint16_t>{0, 3, 4, 5, 1, 2, 3, 4, 5, 1}));
        std::vector<uint16_t> back = randoms(version, {-2, 0, 1000, 1000, 1000, 1000});
        EXPECT_EQ(back[0], 0);
        EXPECT_EQ(back[1], 0);
        // Reads the machine as the latest randoms() call left it, so no other run may come
        // between.
        EXPECT_EQ(machine.predictablePeriod, 0) << "range 0 returns to the generator";
        EXPECT_FALSE(back[2] == back[3] && back[3] == back[4] && back[4] == back[5]);
    }
}

}  // namespace
