// Every opcode with an effect of its own, run through the instruction loop: each case
// assembles a few instructions into a small story and checks what only that opcode does
// (what it stored, where it branched, what it printed or wrote, the screen state it set).
// The opcodes that do nothing are not here: nop, draw_picture, erase_picture and
// set_margins.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "input/input.h"
#include "loop/loop.h"
#include "machine/state.h"
#include "machine/story.h"
#include "persist/persist.h"
#include "screen/files.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "tests/support/assembler.h"
#include "tests/support/helpers.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"
#include "tests/unit/screen_fixture.h"

namespace velbrin {
namespace {

using namespace test;

// Fixture story layout (all below static memory, so the code may write it).
constexpr uint32_t tableAt = 0x0600;    // bytes 11 22 33 44 55 66 ...
constexpr uint32_t textAt = 0x0680;     // read and tokenise text buffer
// Word n of the parse buffer, counted from 0, has its four-byte block at parseAt + 2 + 4 * n:
// dictionary address, length and position in the text buffer.
constexpr uint32_t parseAt = 0x06C0;
// Several checks look at the bytes beside a write and rely on their being zero beforehand. Cases
// that need another starting value set it themselves.
constexpr uint32_t spareAt = 0x0700;    // zeroes, for writes
constexpr uint32_t stringAt = 0x1400;   // "Hello." as an encoded string
// The list of object 2 lies 0x20 bytes further on, and one empty list at 0x40 serves the objects
// from 3 to 6.
constexpr uint32_t propsAt = 0x0500;    // property list of object 1
// A variable number well above the globals 16 to 31 that the cases write, so a case cannot set the
// mark by accident.
constexpr uint8_t takenMark = 200;      // global set by the code at label "yes"

// Objects: 1 "box" holds 2 "ball", 3 and 4 in that order; 3 holds 6; 5 is loose.
// Object 2 has attribute 5. Object 1 has property 20 (a word, 0x1234) and 12 (a byte, 0x56).
struct Links {
    // Object numbers, with 0 for none.
    uint16_t parent, sibling, child;
};
// Indexed by object number less one. Children of object 1 are reached as 2, then 3, then 4,
// through the sibling links.
constexpr Links tree[] = {{0, 0, 2}, {1, 3, 0}, {1, 4, 6}, {1, 0, 0}, {0, 0, 0}, {3, 0, 0}};

void putEncoded(StoryBuilder& s, uint32_t at, const std::vector<uint16_t>& words) {
    for (uint16_t w : words) {
        s.word(at, w);
        at += 2;
    }
}

void putObjects(StoryBuilder& s) {
    // Up to version 3 an entry has 4 attribute bytes, 3 one-byte links and a property pointer, 9
    // bytes after 31 default words. From version 4 it has 6 attribute bytes and word links, 14
    // bytes after 63 defaults. Hence the 62 and 126 bytes skipped to reach object 1.
    const bool wide = s.version() >= 4;
    const uint32_t first = objectsAt + (wide ? 126 : 62), size = wide ? 14 : 9;
    // Each property's default carries its own number, so a wrongly used default is easy to
    // recognise: property 20 would read as 0x1014 instead of 0x1234.
    for (int p = 1; p <= (wide ? 63 : 31); ++p) s.word(objectsAt + 2 * p - 2, static_cast<uint16_t>(0x1000 + p));
    for (int n = 1; n <= 6; ++n) {
        uint32_t e = first + size * (n - 1);
        const Links& l = tree[n - 1];
        uint16_t props = static_cast<uint16_t>(n == 1 ? propsAt : n == 2 ? propsAt + 0x20 : propsAt + 0x40);
        if (wide) {
            s.word(e + 6, l.parent).word(e + 8, l.sibling).word(e + 10, l.child).word(e + 12, props);
        } else {
            s.bytes(e + 4, {static_cast<uint8_t>(l.parent), static_cast<uint8_t>(l.sibling), static_cast<uint8_t>(l.child)});
            s.word(e + 7, props);
        }
    }
    // Attribute 0 is the top bit of the first byte, so attribute 5 is 0x80 >> 5, or 0x04. Adding
    // one entry size to the first address gives object 2.
    s.byte(first + size, 0x04);   // object 2, attribute 5
    // A name is a byte counting its encoded words, then the words. The lambda returns the address
    // just past them, where the property list begins.
    auto name = [&](uint32_t at, const char* text) {
        std::vector<uint16_t> words = encodeText(s.version(), text);
        s.byte(at, static_cast<uint8_t>(words.size()));
        putEncoded(s, at + 1, words);
        return at + 1 + 2 * static_cast<uint32_t>(words.size());
    };
    // "box" fits in one word, so p is propsAt + 3 and the data of property 20 begins at propsAt +
    // 4. The get_prop_addr, get_prop_len and put_prop cases depend on that address.
    uint32_t p = name(propsAt, "box");
    // The size byte differs by version: from version 4, bit 6 marks two bytes of data, giving
    // 0x54; before that it is 32 * (length - 1) + number, giving 52. A plain 12 means one byte in
    // both. Properties run in descending order, and the 0 ends the list.
    s.bytes(p, {static_cast<uint8_t>(wide ? 0x40 | 20 : 32 + 20), 0x12, 0x34, 12, 0x56, 0});
    s.bytes(name(propsAt + 0x20, "ball"), {0});
    // An empty name followed at once by the end of the list.
    s.bytes(propsAt + 0x40, {0, 0});
}

StoryBuilder fixtureStory(int version) {
    StoryBuilder s(version);
    putObjects(s);
    // Every byte tells its own position: index 1 is 0x22, index 4 is 0x55. The sixteenth
    // overflows, 0x110, and is stored as 0x10.
    for (uint32_t i = 0; i < 16; ++i) s.byte(tableAt + i, static_cast<uint8_t>(0x11 * (i + 1)));
    putEncoded(s, stringAt, encodeText(version, "Hello."));
    return s;
}

struct Case {
    // Also the name GoogleTest shows for the case, so it must be unique and consist of letters,
    // digits and underscores.
    const char* name;
    int version;
    // Emits the instructions. The test adds a quit after them and then the code at label "yes", so
    // a branch not taken simply ends the story.
    std::function<void(Asm&)> code;   // ends with quit, or falls into it
    // Runs after the story has stopped and its output has been flushed, while memory, grid and
    // scratch folder are still there.
    std::function<void()> check;
    std::string keys = {};            // typed while it runs; '@' stands for a scratch folder
    bool stops = false;               // ends with a fatal error
    // With 0 the test demands that the story reached its end. A limit is for stories that would
    // otherwise start over, such as one that restarts.
    uint64_t steps = 0;               // stop after this many instructions (0: at quit)
    // Anything but 0 makes the stated checksum wrong, as the verify_wrong_checksum case needs.
    uint16_t checksumSkew = 0;        // added to the header's checksum
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The table of cases is built before any folder exists, so the checks read this variable when they
// run instead of capturing a path.
std::string scratch;   // the scratch folder of the running case

// Takes a variable number, where 16 is the first global, just as the operands in the stories do.
uint16_t G(int n) { return globalValue(n); }
bool taken() { return G(takenMark) == 1; }
std::string printed() { return testfe::echoed; }
uint16_t word(uint32_t at) { return readWord(at); }
uint8_t byteAt(uint32_t at) { return readByte(at); }

// The first cell of the flow layer holding `ch`, or null.
const ScreenCell* cellWith(char ch) {
    // A row without flow cells is skipped, not read. The search returns the first match from the
    // top, so a case that looks up characters must print each of them once.
    for (int r = 0; r < grid.gridRows; ++r)
        for (int c = 0; c < flowWidth; ++c)
            if (grid.screenLines[r].flowCells && grid.screenLines[r].flowCells[c].ch == static_cast<uint8_t>(ch))
                return &grid.screenLines[r].flowCells[c];
    return nullptr;
}

// The same opcode goes by "call" up to version 3 and by "call_vs" from version 4. The cast is
// needed because story() is not a const member.
const char* callName(const Asm& a) { return const_cast<Asm&>(a).story().version() <= 3 ? "call" : "call_vs"; }

// Routine "r": keeps its first argument in global 30 and returns 77.
void routineR(Asm& a) {
    // Two locals, though some calls pass five arguments: the surplus ones are dropped. Called
    // without an argument, local 1 stays 0, which is why the call_1s and call_1n cases expect 0.
    a.routine("r", 2);
    a.op("store", {30, local(1)});
    a.op("ret", {77});
}

// A call that stores: routine "r" called with 7 by `call`.
Case storingCall(const char* name, int version, std::function<void(Asm&)> call, uint16_t argument = 7) {
    return {name, version,
            [call](Asm& a) {
                // The marker 0x5555 separates "nothing was written" from a real result, above all
                // for the calls whose argument is expected to be 0.
                a.story().global(16, 0x5555).global(30, 0x5555);
                call(a);
                // Ends the story before the routine's code, which follows directly and is to be
                // reached by the call alone.
                a.op("quit");
                routineR(a);
            },
            [argument] {
                EXPECT_EQ(G(30), argument) << "the argument";
                EXPECT_EQ(G(16), 77) << "the result";
            }};
}

// A call that discards the result: the next instruction follows it directly.
Case discardingCall(const char* name, int version, std::function<void(Asm&)> call, uint16_t argument = 7) {
    return {name, version,
            [call](Asm& a) {
                a.story().global(16, 0x5555).global(30, 0x5555);
                call(a);
                // If the machine took a store byte that a discarding call does not have, it would
                // swallow the start of this instruction, and global 31 would not become 1.
                a.op("store", {31, 1});
                a.op("quit");
                routineR(a);
            },
            [argument] {
                EXPECT_EQ(G(30), argument) << "the argument";
                // The routine still returns 77; the marker in global 16 shows that the value went
                // nowhere.
                EXPECT_EQ(G(16), 0x5555) << "no result stored";
                EXPECT_EQ(G(31), 1) << "the instruction after the call ran";
            }};
}

// A routine that returns by `how`, its result stored in global 16.
Case returning(const char* name, int version, std::function<void(Asm&)> how, uint16_t expected) {
    return {name, version,
            [how](Asm& a) {
                a.story().global(16, 0x5555);
                a.op(callName(a), {fn("f")}, store(g(16)));
                a.op("quit");
                a.routine("f", 1);
                // Emitted last in the routine, so it has to return by itself.
                how(a);
            },
            [expected] { EXPECT_EQ(G(16), expected); }};
}

// `name operands -> g16`.
Case value(const char* name, int version, std::vector<Operand> ops, uint16_t expected) {
    // The opcode's name doubles as the case name, so an opcode can go through this helper once.
    // That is why the second form of "not" is written out in full under another name.
    return {name, version,
            [name, ops](Asm& a) {
                a.story().global(16, 0x5555);
                a.op(name, ops, store(g(16)));
            },
            [expected] { EXPECT_EQ(G(16), expected); }};
}

// `name operands ?yes`, and whether the branch is taken.
Case branching(const char* name, int version, std::vector<Operand> ops, bool expected, const char* caseName) {
    // The branch leads to the code that sets the taken mark. When it is not taken, execution falls
    // into the quit and the mark keeps its initial 0.
    return {caseName, version, [name, ops](Asm& a) { a.op(name, ops, branch("yes")); },
            [expected] { EXPECT_EQ(taken(), expected); }};
}

// `name operands -> g16 ?yes`: both the value and the branch.
Case storeBranch(const char* name, int version, std::vector<Operand> ops, uint16_t stored, bool expected,
                 const char* caseName) {
    // The operation carries both a store byte and a branch. Checking the two together shows that
    // neither is lost, as in scan_table, which stores the address found and branches on success.
    return {caseName, version, [name, ops](Asm& a) { a.op(name, ops, store(g(16)), branch("yes")); },
            [stored, expected] {
                EXPECT_EQ(G(16), stored);
                EXPECT_EQ(taken(), expected);
            }};
}

// Code that prints; the check compares everything that reached the screen.
Case printing(const char* name, int version, std::function<void(Asm&)> code, std::string expected) {
    // The whole output is compared, so a stray space or newline fails as surely as a missing
    // letter.
    return {name, version, std::move(code), [expected] { EXPECT_EQ(printed(), expected); }};
}

void expectLinks(uint16_t n, Links want) {
    Links got{0, 0, 0};
    // Finds the entry by the same layout putObjects wrote: object 5 in version 3 is 62 + 9 * 4 =
    // 98 bytes into the table, in version 5 it is 126 + 14 * 4 = 182.
    uint32_t e = isVersion4Plus() ? objectsAt + 126 + 14 * (n - 1u) : objectsAt + 62 + 9 * (n - 1u);
    if (isVersion4Plus()) got = {readWord(e + 6), readWord(e + 8), readWord(e + 10)};
    else got = {readByte(e + 4), readByte(e + 5), readByte(e + 6)};
    EXPECT_EQ(got.parent, want.parent) << "parent of " << n;
    EXPECT_EQ(got.sibling, want.sibling) << "sibling of " << n;
    EXPECT_EQ(got.child, want.child) << "child of " << n;
}

// Address of an object's first attribute bytes. Read as a word it shows attributes 0 to 15 from
// the top bit down: 5 and 9 set together give 0x0400 + 0x0040 = 0x0440.
uint32_t attributesOf(uint16_t n) { return objectsAt + (isVersion4Plus() ? 126 + 14 * (n - 1u) : 62 + 9 * (n - 1u)); }

// The text buffer at textAt holding `line` as read leaves it (version 5 layout).
void putLine(StoryBuilder& s, const std::string& line) {
    // Room for 20 characters, then the actual length, then the text from byte 2 with no
    // terminator. The parse buffer below is told it may take four words.
    s.byte(textAt, 20).byte(textAt + 1, static_cast<uint8_t>(line.size()));
    for (size_t i = 0; i < line.size(); ++i) s.byte(textAt + 2 + static_cast<uint32_t>(i), static_cast<uint8_t>(line[i]));
    s.byte(parseAt, 4);
}

// A one-entry dictionary holding "lamp" (version 5: three words and a data byte).
constexpr uint32_t lampEntry = dictionaryAt + 4;
void putLampDictionary(StoryBuilder& s) {
    // No separators, entries of 9 bytes and a count of 1, which makes a header of four bytes and
    // puts the first entry at dictionaryAt + 4.
    s.bytes(dictionaryAt, {0, 9, 0, 1});
    // Three 5-bit codes to a word: l, a and m are 17, 6 and 18, giving 0x44D2. Then p and two
    // fillers of 5 give 0x54A5, and three more fillers give 0x14A5, stored as 0x94A5 with the top
    // bit marking the end.
    s.word(lampEntry, 0x44D2).word(lampEntry + 2, 0x54A5).word(lampEntry + 4, 0x94A5);
}

// The save and restore opcodes: a save, a change, a restore that comes back to the save.
Case saveAndRestore(const char* name, int version) {
    auto saved = [] {
        // The code sets global 16 to 5 after saving, so the 1 can be seen here only if the restore
        // really brought memory back.
        EXPECT_EQ(G(16), 1) << "memory as it was saved";
        EXPECT_TRUE(std::filesystem::exists(scratch + "/game"));
    };
    if (version <= 3) {
        // The save and the restore both branch on success; five steps run the save, the
        // change and the restore, which lands at "saved" with the increment undone.
        return {name, version,
                [](Asm& a) {
                    a.op("store", {16, 1});
                    a.op("save", {}, branch("saved"));
                    // Reached when the save does not branch; the missing file then fails the
                    // check.
                    a.op("quit");
                    a.label("saved");
                    a.op("inc", {17});
                    a.op("store", {16, 5});
                    // On success control moves to the branch of the save and not to this one. The
                    // taken mark would be set only if restore branched by itself, so the check
                    // expects it clear.
                    a.op("restore", {}, branch("yes"));
                },
                [saved] {
                    saved();
                    EXPECT_EQ(G(17), 0);
                    EXPECT_FALSE(taken());
                },
                "@/game\r@/game\r", false, 5};
    }
    // Later versions store 1 after the save, 2 when the restore returns there.
    return {name, version,
            [](Asm& a) {
                a.op("store", {16, 1});
                a.op("save", {}, store(g(18)));
                // Passed twice: first with 1, just after saving, when it falls through, and then
                // with 2, after the restore has returned into the save's store.
                a.op("je", {g(18), 2}, branch("yes"));
                a.op("store", {16, 5});
                // Global 19 gets a value only if the restore fails. The story then falls into the
                // quit with the taken mark unset.
                a.op("restore", {}, store(g(19)));
            },
            [saved] {
                saved();
                EXPECT_TRUE(taken());
            },
            "@/game\r@/game\r"};
}

Case argumentsComeBack(const char* name, const char* save, const char* restore, const char* keys) {
    return {name, 5,
            [save, restore](Asm& a) {
                a.op("call_vn", {fn("three"), 1, 2, 3});
                a.op("quit");
                a.routine("three", 3);
                a.op(save, {}, store(g(18)));
                a.op("je", {g(18), 2}, branch("back"));
                // Restoring from inside another routine matters: if the argument count were not
                // part of the saved state, the one left by "none", which is 0, would still be in
                // force when check_arg_count runs.
                a.op("call_vn", {fn("none")});
                a.op("quit");
                a.label("back");
                // Runs in the frame of "three" after it has been brought back. The branch is taken
                // only if the third argument still counts as given.
                a.op("check_arg_count", {3}, branch("yes"));
                a.op("quit");
                a.routine("none");
                a.op(restore, {}, store(g(19)));
                a.op("quit");
            },
            [] {
                EXPECT_EQ(G(18), 2);
                EXPECT_TRUE(taken());
            },
            keys};
}

// Three stream-3 captures nested in one another, in tables 0x20 bytes apart from spareAt;
// each table's byte after its text keeps the marker that was there.
constexpr uint8_t spareMark = 0xEE;
std::string captured(uint32_t table) {
    std::string text;
    // The first word of the table is the number of characters, and the characters start two bytes
    // in.
    for (uint32_t i = 0; i < word(table); ++i) text += static_cast<char>(byteAt(table + 2 + i));
    return text;
}

Case nestedCapture(const char* name, int version) {
    return {name, version,
            [](Asm& a) {
                // Fills the three tables with a marker, so a write past the end of a captured text
                // shows up in the byte after it.
                for (uint32_t i = 0; i < 0x60; ++i) a.story().byte(spareAt + i, spareMark);
                a.op("output_stream", {3, spareAt});
                a.op("print_char", {'a'});
                // A change of style in the middle of a capture must not put anything in the table.
                // The opcode exists from version 4, hence the test.
                if (a.story().version() >= 4) a.op("set_text_style", {2});
                a.op("output_stream", {3, spareAt + 0x20});
                a.op("print_char", {'b'});
                a.op("new_line");
                a.op("output_stream", {3, spareAt + 0x40});
                // Character 0 prints nothing, so the third table is expected to hold just "c".
                a.op("print_char", {0});
                a.op("print", {}, text("c"));
                // Each -3 closes the innermost table. After two of them the first is selected
                // again and receives 'd'; after the third the 'e' reaches the screen.
                a.op("output_stream", {-3});
                a.op("output_stream", {-3});
                a.op("print_char", {'d'});
                a.op("output_stream", {-3});
                a.op("print_char", {'e'});
            },
            [] {
                EXPECT_EQ(captured(spareAt), "ad");
                EXPECT_EQ(captured(spareAt + 0x20), "b\r");
                EXPECT_EQ(captured(spareAt + 0x40), "c");
                // Each address is the table's start plus 2 for the count plus the length of its
                // text: 2 + 2 = 4 for "ad", 0x20 + 4 for "b" with its return, and 0x40 + 3 for
                // "c".
                for (uint32_t end : {spareAt + 4, spareAt + 0x24, spareAt + 0x43})
                    EXPECT_EQ(byteAt(end), spareMark) << "nothing after the text at " << end;
                EXPECT_EQ(printed(), "e");
            }};
}

std::string fileText(const std::string& path) {
    std::vector<uint8_t> bytes = readFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Whether the text buffer holds `text` (lower-cased input), wherever its layout puts it.
bool bufferHolds(uint32_t buffer, const std::string& text) {
    std::string bytes;
    // 24 bytes cover the length bytes and all 20 characters of any layout, and stop short of the
    // next buffer, which begins 0x20 bytes on.
    for (uint32_t i = 0; i < 24; ++i) bytes += static_cast<char>(byteAt(buffer + i));
    return bytes.find(text) != std::string::npos;
}

// Two command lines read while output stream 4 records them, then the file replayed
// through input stream 1: a read takes the first line; from version 4 read_char takes
// the second's characters and its Return (version 3: a second read). After the file's
// end the keyboard gives the next key.
Case recordAndReplay(const char* name, int version) {
    return {name, version,
            [](Asm& a) {
                const bool early = a.story().version() <= 3;
                // Sets the buffer's capacity before every read and chooses the form of the opcode
                // for the version. From version 4 the terminating key is stored in global 20, out
                // of the way of the globals 16 to 19 used for read_char.
                auto readLine = [&](uint32_t buffer) {
                    a.story().byte(buffer, 20);
                    if (early) a.op("sread", {static_cast<int>(buffer), parseAt});
                    else a.op("aread", {static_cast<int>(buffer), parseAt}, store(g(20)));
                };
                a.story().byte(parseAt, 4);
                // Selecting stream 4 asks for a file name, which is the first entry among the
                // keys. Input stream 1 asks again and gets the second.
                a.op("output_stream", {4});
                readLine(textAt);
                readLine(spareAt);
                // Recording is turned off before the replay begins, so the file is complete when
                // it is read back and the replayed line is not added to it.
                a.op("output_stream", {-4});
                a.op("input_stream", {1});
                readLine(spareAt + 0x20);
                if (early) {
                    readLine(spareAt + 0x40);
                    readLine(spareAt + 0x60);
                } else {
                    // Four keys are read one at a time: 'x', 'y' and the Return (13) of the second
                    // recorded line, then 'k' from the keyboard, since the file has ended.
                    for (int n = 0; n < 4; ++n) a.op("read_char", {1}, store(g(16 + n)));
                }
            },
            [version] {
                // The file is UTF-8: ZSCII 155 is written and read back as 'ä'.
                EXPECT_EQ(fileText(scratch + "/commands"), "Look H\xC3\xA4re\nxy\n");
                // Lower-casing applies to replayed input too, while the accented letter, ZSCII 155
                // or 0x9B, is already lower case and comes through unchanged.
                EXPECT_TRUE(bufferHolds(spareAt + 0x20, "look h\x9B" "re"));
                if (version <= 3) {
                    EXPECT_TRUE(bufferHolds(spareAt + 0x40, "xy"));
                    EXPECT_TRUE(bufferHolds(spareAt + 0x60, "k")) << "the keyboard once the file has ended";
                } else {
                    EXPECT_EQ(G(16), 'x');
                    EXPECT_EQ(G(17), 'y');
                    EXPECT_EQ(G(18), 13);
                    EXPECT_EQ(G(19), 'k') << "the keyboard once the file has ended";
                }
                // The replayed line is shown as if typed.
                std::string shown = printed();
                // Searches for a second occurrence after the first: the line was echoed once when
                // it was typed and must be echoed again when it is replayed.
                EXPECT_NE(shown.find("Look H\xC3\xA4re\n", shown.find("Look H\xC3\xA4re\n") + 1), std::string::npos) << shown;
                // Reaching the end of the file closes the replay, which is what hands input back
                // to the keyboard.
                EXPECT_EQ(commandReplay.replayFile, nullptr);
            },
            version <= 3 ? "@/commands\rLook H\x9B" "re\rxy\r@/commands\rk\r" : "@/commands\rLook H\x9B" "re\rxy\r@/commands\rk"};
}

// A plain 16 given to opcodes such as store, inc, load or pull is the number of a variable,
// whereas g(16) as an operand stands for that variable's contents. Trailing members left out mean
// no keys, no fatal stop, a run to the quit and a correct checksum.
const Case cases[] = {
    // 2OP comparisons: each in a case where its neighbours would answer otherwise.
    branching("je", 5, {0x1234, 0x1111, 0x2222, 0x1234}, true, "je_fourth_equals"),
    branching("je", 5, {0x1234, 0x1111, 0x2222}, false, "je_none_equal"),
    branching("je", 3, {5, 5}, true, "je_long_equal"),
    branching("je", 3, {5, 6}, false, "je_long_differ"),
    branching("jl", 5, {-1, 1}, true, "jl_signed"),
    branching("jl", 5, {3, 2}, false, "jl_greater"),
    branching("jg", 5, {1, -1}, true, "jg_signed"),
    branching("jg", 5, {2, 3}, false, "jg_less"),
    branching("test", 5, {0x0F0F, 0x0303}, true, "test_all_flags"),
    branching("test", 5, {0x0F0F, 0x1001}, false, "test_missing_flag"),
    branching("jz", 5, {0}, true, "jz_zero"),
    branching("jz", 5, {0x100}, false, "jz_nonzero"),
    {"dec_chk_below", 5, [](Asm& a) { a.story().global(16, 5); a.op("dec_chk", {16, 5}, branch("yes")); },
     [] { EXPECT_EQ(G(16), 4); EXPECT_TRUE(taken()); }},
    {"dec_chk_not_below", 5, [](Asm& a) { a.story().global(16, 10); a.op("dec_chk", {16, 5}, branch("yes")); },
     [] { EXPECT_EQ(G(16), 9); EXPECT_FALSE(taken()); }},
    {"inc_chk_above", 5, [](Asm& a) { a.story().global(16, 5); a.op("inc_chk", {16, 5}, branch("yes")); },
     [] { EXPECT_EQ(G(16), 6); EXPECT_TRUE(taken()); }},
    {"inc_chk_not_above", 5, [](Asm& a) { a.story().global(16, 2); a.op("inc_chk", {16, 5}, branch("yes")); },
     [] { EXPECT_EQ(G(16), 3); EXPECT_FALSE(taken()); }},

    // Arithmetic on 7 and 3, where every operator gives its own answer.
    value("add", 5, {7, 3}, 10),
    value("sub", 5, {7, 3}, 4),
    value("mul", 5, {7, 3}, 21),
    value("div", 5, {7, 3}, 2),
    value("mod", 5, {7, 3}, 1),
    value("or", 5, {0x0F0F, 0x00FF}, 0x0FFF),
    value("and", 5, {0x0F0F, 0x00FF}, 0x000F),
    value("log_shift", 5, {0xFFF8, -1}, 0x7FFC),
    value("art_shift", 5, {0xFFF8, -1}, 0xFFFC),
    value("not", 3, {0x00FF}, 0xFF00),
    {"not_var", 5, [](Asm& a) { a.op("not", {0x00FF}, store(g(16))); }, [] { EXPECT_EQ(G(16), 0xFF00); }},
    value("loadw", 5, {tableAt, 1}, 0x3344),
    value("loadb", 5, {tableAt, 1}, 0x22),
    // set_font stores the font it replaces; 0 asks, and fonts other than 1, 3 and 4 do not exist.
    {"set_font", 5,
     [](Asm& a) {
         a.op("set_font", {4}, store(g(16)));
         a.op("set_font", {0}, store(g(17)));
         a.op("set_font", {3}, store(g(18)));
         // Fonts 2 and 5 are both refused with 0 and must leave font 3 in force. The later request
         // for font 1 proves it by storing 3.
         a.op("set_font", {2}, store(g(19)));
         a.op("set_font", {5}, store(g(20)));
         a.op("set_font", {1}, store(g(21)));
         a.op("set_font", {0}, store(g(22)));
     },
     [] {
         EXPECT_EQ(G(16), 1);
         EXPECT_EQ(G(17), 4);
         EXPECT_EQ(G(18), 4) << "font 3 replaced font 4";
         EXPECT_EQ(G(19), 0) << "no picture font";
         EXPECT_EQ(G(20), 0) << "no font 5";
         EXPECT_EQ(G(21), 3) << "fonts 2 and 5 changed nothing";
         EXPECT_EQ(G(22), 1);
     }},
    {"set_font_per_window", 5,
     [](Asm& a) {
         a.op("set_font", {4}, store(g(16)));
         a.op("split_window", {2});
         // The fonts are kept per window: font 4 was chosen in the lower window, so the upper one
         // still answers 1, and the lower one answers 4 on return.
         a.op("set_window", {1});
         a.op("set_font", {0}, store(g(17)));
         a.op("set_window", {0});
         a.op("set_font", {0}, store(g(18)));
     },
     [] {
         EXPECT_EQ(G(17), 1) << "the upper window's own font";
         EXPECT_EQ(G(18), 4);
     }},
    // Fixed pitch belongs to each character as it is printed, not as its line is flushed.
    {"set_font_pitch_per_character", 5,
     [](Asm& a) {
         a.op("print_char", {'x'});
         a.op("set_font", {4}, store(g(16)));
         a.op("print_char", {'y'});
         a.op("set_font", {3}, store(g(16)));
         a.op("print_char", {'u'});
         a.op("set_font", {1}, store(g(16)));
         a.op("print_char", {'z'});
         // Word 0x10 of the header holds flags, and its bit with value 2 asks for fixed pitch. The
         // word is read first so that the story can set that one bit and later put the old value
         // back.
         a.op("loadw", {0x10, 0}, store(g(17)));
         a.op("or", {g(17), 2}, store(g(18)));
         a.op("storew", {0x10, 0, g(18)});
         a.op("print_char", {'v'});
         a.op("storew", {0x10, 0, g(17)});
         a.op("print_char", {'w'});
     },
     [] {
         // The six letters were printed on one line with the pitch changing between them, so
         // taking the setting when the line is flushed would give them all the same style. Font 3
         // counts as graphics and fixed pitch together.
         const std::pair<char, uint8_t> want[] = {{'x', styleRoman}, {'y', styleFixed}, {'u', styleGraphics | styleFixed},
                                                  {'z', styleRoman},  {'v', styleFixed}, {'w', styleRoman}};
         for (auto [ch, style] : want) {
             const ScreenCell* c = cellWith(ch);
             ASSERT_NE(c, nullptr) << ch;
             EXPECT_EQ(c->style, style) << ch;
         }
     }},

    // Variables and the stack.
    {"store", 5, [](Asm& a) { a.op("store", {16, 0x1234}); }, [] { EXPECT_EQ(G(16), 0x1234); }},
    {"load", 5, [](Asm& a) { a.story().global(20, 0x4242); a.op("load", {20}, store(g(16))); },
     [] { EXPECT_EQ(G(16), 0x4242); }},
    {"inc", 5, [](Asm& a) { a.story().global(16, 5); a.op("inc", {16}); }, [] { EXPECT_EQ(G(16), 6); }},
    {"dec", 5, [](Asm& a) { a.story().global(16, 5); a.op("dec", {16}); }, [] { EXPECT_EQ(G(16), 4); }},
    {"push_then_pull", 5, [](Asm& a) { a.op("push", {0x1234}); a.op("push", {0x5678}); a.op("pull", {16}); },
     [] {
         EXPECT_EQ(G(16), 0x5678);
         EXPECT_EQ(stackDepth(), 2) << "one word left";
         EXPECT_EQ(valueStack[machine.stackTop], 0x1234);
     }},
    {"pull_stores6", 6, [](Asm& a) { a.op("push", {0x1234}); a.op("push", {0x5678}); a.op("pull", {}, store(g(16))); },
     [] {
         EXPECT_EQ(G(16), 0x5678);
         EXPECT_EQ(valueStack[machine.stackTop], 0x1234) << "one word taken";
     }},
    {"pop", 3, [](Asm& a) { a.op("push", {1}); a.op("push", {2}); a.op("pop"); a.op("pull", {16}); },
     [] { EXPECT_EQ(G(16), 1); }},
    {"storew", 5, [](Asm& a) { a.op("storew", {spareAt, 1, 0xABCD}); },
     [] { EXPECT_EQ(word(spareAt), 0); EXPECT_EQ(word(spareAt + 2), 0xABCD); }},
    {"storeb", 5, [](Asm& a) { a.op("storeb", {spareAt, 1, 0xAB}); },
     [] { EXPECT_EQ(word(spareAt), 0x00AB); EXPECT_EQ(byteAt(spareAt + 2), 0); }},
    {"copy_table", 5, [](Asm& a) { a.op("copy_table", {tableAt, spareAt, 3}); },
     [] { EXPECT_EQ(word(spareAt), 0x1122); EXPECT_EQ(word(spareAt + 2), 0x3300); }},
    // Version 4 scans words; version 5 by the form operand, here bytes 3 apart.
    storeBranch("scan_table", 4, {0x5566, tableAt, 4}, tableAt + 4, true, "scan_table4_found"),
    storeBranch("scan_table", 4, {0x4455, tableAt, 4}, 0, false, "scan_table4_missing"),
    storeBranch("scan_table", 5, {0x77, tableAt, 4, 0x03}, tableAt + 6, true, "scan_table5_bytes"),
    storeBranch("scan_table", 5, {0x66, tableAt, 4, 0x03}, 0, false, "scan_table5_not_on_a_step"),

    // Random: in every version a negative range is a seed for a predictable cycle.
    {"random4_predictable", 5,
     [](Asm& a) {
         a.op("random", {-5}, store(g(16)));
         // Six draws from a range of five: the first five have to be a permutation of 1 to 5, and
         // the sixth repeats the first.
         for (int i = 0; i < 6; ++i) a.op("random", {5}, store(g(17 + i)));
     },
     [] {
         EXPECT_EQ(G(16), 0);
         std::set<uint16_t> drawn;
         for (int i = 0; i < 5; ++i) drawn.insert(G(17 + i));
         EXPECT_EQ(drawn, (std::set<uint16_t>{1, 2, 3, 4, 5}));
         EXPECT_EQ(G(22), G(17)) << "a cycle of five";
     }},
    {"random3_negative_range", 3,
     [](Asm& a) {
         a.story().global(16, 0x5555);
         // A seed of -1 makes a cycle of length one, so both draws from 1 to 10 are expected to
         // give 1.
         a.op("random", {-1}, store(g(16)));
         a.op("random", {10}, store(g(17)));
         a.op("random", {10}, store(g(18)));
     },
     [] {
         EXPECT_EQ(G(16), 0);
         EXPECT_EQ(G(17), 1);
         EXPECT_EQ(G(18), 1);
     }},

    // Calls of every form, and the returns.
    storingCall("call", 3, [](Asm& a) { a.op("call", {fn("r"), 7}, store(g(16))); }),
    storingCall("call_vs", 5, [](Asm& a) { a.op("call_vs", {fn("r"), 7}, store(g(16))); }),
    storingCall("call_vs2", 5, [](Asm& a) { a.op("call_vs2", {fn("r"), 7, 8, 9, 10, 11}, store(g(16))); }),
    storingCall("call_2s", 5, [](Asm& a) { a.op("call_2s", {fn("r"), 7}, store(g(16))); }),
    storingCall("call_2s_long", 5,
                [](Asm& a) {
                    // A routine address is too large for the one-byte operands of the long form.
                    // Passing it through a global makes both operands fit, so this case exercises
                    // the other encoding of the opcode.
                    a.op("store", {20, fn("r")});
                    a.op("call_2s", {g(20), 7}, store(g(16)));
                }),
    storingCall("call_1s", 5, [](Asm& a) { a.op("call_1s", {fn("r")}, store(g(16))); }, 0),
    discardingCall("call_2n", 5, [](Asm& a) { a.op("call_2n", {fn("r"), 7}); }),
    discardingCall("call_2n_long", 5,
                   [](Asm& a) {
                       // Again the address goes through a global to obtain the long form, this
                       // time for the call that discards its result.
                       a.op("store", {20, fn("r")});
                       a.op("call_2n", {g(20), 7});
                   }),
    discardingCall("call_vn", 5, [](Asm& a) { a.op("call_vn", {fn("r"), 7}); }),
    discardingCall("call_vn2", 5, [](Asm& a) { a.op("call_vn2", {fn("r"), 7, 8, 9, 10, 11}); }),
    discardingCall("call_1n", 5, [](Asm& a) { a.op("call_1n", {fn("r")}); }, 0),
    returning("rtrue", 5, [](Asm& a) { a.op("rtrue"); }, 1),
    returning("rfalse", 5, [](Asm& a) { a.op("rfalse"); }, 0),
    returning("ret", 3, [](Asm& a) { a.op("ret", {0x1234}); }, 0x1234),
    returning("ret_popped", 5, [](Asm& a) { a.op("push", {0x4321}); a.op("ret_popped"); }, 0x4321),
    returning("branch_returns_true", 5, [](Asm& a) { a.op("jz", {0}, returnIf(true)); a.op("ret", {9}); }, 1),
    {"check_arg_count", 5,
     [](Asm& a) {
         a.op("call_vn", {fn("f"), 1, 2});
         a.op("quit");
         // Three locals but two arguments: check_arg_count must go by what the caller passed and
         // not by how many locals the routine has.
         a.routine("f", 3);
         a.op("check_arg_count", {2}, branchIfNot("no"));
         a.op("store", {16, 1});
         a.label("no");
         a.op("check_arg_count", {3}, branch("yes"));
         a.op("quit");
     },
     [] {
         EXPECT_EQ(G(16), 1) << "argument 2 was given";
         EXPECT_FALSE(taken()) << "argument 3 was not";
     }},
    // catch and throw: a routine two calls deep returns from the catching one.
    {"catch_throw", 5,
     [](Asm& a) {
         a.op("call_vs", {fn("outer")}, store(g(16)));
         a.op("quit");
         a.routine("outer", 1);
         // The value from catch identifies the frame of "outer" and is handed to "inner", whose
         // throw then makes "outer" itself return 42.
         a.op("catch", {}, store(local(1)));
         a.op("call_vn", {fn("inner"), local(1)});
         // Reached only if control came back from "inner" in the ordinary way; global 16 would
         // then hold 5 instead of 42.
         a.op("ret", {5});
         a.routine("inner", 1);
         a.op("throw", {42, local(1)});
         a.op("ret", {6});
     },
     [] { EXPECT_EQ(G(16), 42); }},
    {"jump", 5,
     [](Asm& a) {
         a.op("jump", {to("over")});
         a.op("store", {16, 1});
         a.label("over");
         a.op("store", {17, 1});
     },
     [] {
         EXPECT_EQ(G(16), 0);
         EXPECT_EQ(G(17), 1);
     }},
    {"quit", 5, [](Asm& a) { a.op("quit"); a.op("store", {16, 1}); },
     [] { EXPECT_EQ(G(16), 0); EXPECT_TRUE(machine.haltRequested); EXPECT_FALSE(machine.fatalStop); }},
    branching("piracy", 5, {}, true, "piracy"),
    {"picture_data", 5, [](Asm& a) { a.op("picture_data", {1, spareAt}, branchIfNot("yes")); },
     [] { EXPECT_TRUE(taken()); EXPECT_EQ(word(spareAt), 0); }},

    // The object tree.
    storeBranch("get_sibling", 3, {2}, 3, true, "get_sibling"),
    storeBranch("get_sibling", 5, {4}, 0, false, "get_sibling_last"),
    storeBranch("get_child", 5, {3}, 6, true, "get_child"),
    storeBranch("get_child", 3, {2}, 0, false, "get_child_none"),
    value("get_parent", 3, {6}, 3),
    branching("jin", 3, {6, 3}, true, "jin"),
    branching("jin", 5, {6, 1}, false, "jin_grandparent"),
    branching("test_attr", 3, {2, 5}, true, "test_attr"),
    branching("test_attr", 5, {2, 4}, false, "test_attr_clear"),
    {"set_attr", 5, [](Asm& a) { a.op("set_attr", {2, 9}); },
     [] { EXPECT_EQ(word(attributesOf(2)), 0x0440); }},
    {"clear_attr", 3, [](Asm& a) { a.op("clear_attr", {2, 5}); a.op("clear_attr", {2, 6}); },
     [] { EXPECT_EQ(word(attributesOf(2)), 0); }},
    {"insert_obj", 3, [](Asm& a) { a.op("insert_obj", {5, 1}); },
     [] {
         // The inserted object becomes the first child: object 1 now points to 5, and 5 has the
         // former first child, 2, as its sibling.
         expectLinks(1, {0, 0, 5});
         expectLinks(5, {1, 2, 0});
     }},
    {"remove_obj", 5, [](Asm& a) { a.op("remove_obj", {3}); },
     [] {
         // Taking out the middle child joins its neighbours, so 2 now leads to 4. The removed
         // object loses parent and sibling but keeps its own child, 6.
         expectLinks(2, {1, 4, 0});
         expectLinks(3, {0, 0, 6});
     }},
    value("get_prop", 3, {1, 20}, 0x1234),
    {"get_prop_byte", 5, [](Asm& a) { a.op("get_prop", {1, 12}, store(g(16))); }, [] { EXPECT_EQ(G(16), 0x56); }},
    value("get_prop_addr", 5, {1, 20}, propsAt + 4),
    value("get_next_prop", 3, {1, 20}, 12),
    value("get_prop_len", 5, {propsAt + 4}, 2),
    {"put_prop", 5, [](Asm& a) { a.op("put_prop", {1, 20, 0xABCD}); },
     [] { EXPECT_EQ(word(propsAt + 4), 0xABCD); }},

    // Text.
    printing("print", 3, [](Asm& a) { a.op("print", {}, text("Hello, World.")); }, "Hello, World."),
    printing("print_addr", 3, [](Asm& a) { a.op("print_addr", {stringAt}); }, "Hello."),
    printing("print_paddr", 3, [](Asm& a) { a.op("print_paddr", {stringAt / 2}); }, "Hello."),
    printing("print_char", 5, [](Asm& a) { a.op("print_char", {'x'}); }, "x"),
    printing("print_num", 5, [](Asm& a) { a.op("print_num", {-25}); }, "-25"),
    printing("print_obj", 3, [](Asm& a) { a.op("print_obj", {2}); }, "ball"),
    printing("new_line", 5, [](Asm& a) { a.op("print_char", {'a'}); a.op("new_line"); a.op("print_char", {'b'}); }, "a\nb"),
    {"print_ret", 5,
     [](Asm& a) {
         a.op("call_vs", {fn("f")}, store(g(16)));
         // Shows that print_ret returned to its caller after its text and new line; the stored 1
         // is the value it returns.
         a.op("print", {}, text("after"));
         a.op("quit");
         a.routine("f");
         a.op("print_ret", {}, text("Done."));
     },
     [] {
         EXPECT_EQ(printed(), "Done.\nafter");
         EXPECT_EQ(G(16), 1);
     }},
    nestedCapture("output_stream_nested3", 3),
    nestedCapture("output_stream_nested5", 5),
    {"output_stream_transcript3", 3,
     [](Asm& a) {
         // Asks for the file name, answered from the queued keys. The text printed after the
         // stream is closed again must be missing from the file.
         a.op("output_stream", {2});
         a.op("print", {}, text("kept"));
         a.op("new_line");
         a.op("output_stream", {-2});
         a.op("print", {}, text("lost"));
     },
     [] {
         EXPECT_EQ(fileText(scratch + "/script"), "kept\n");
         // The story can see the transcript's state in its header, so closing the stream has to
         // clear that bit as well as the interpreter's own flag.
         EXPECT_EQ(transcriptBit(), 0);
         EXPECT_FALSE(transcript.transcriptActive);
     },
     "@/script\r"},
    recordAndReplay("command_record_replay3", 3),
    recordAndReplay("command_record_replay5", 5),
    {"input_stream_missing_file", 5,
     [](Asm& a) {
         a.op("input_stream", {1});
         // A file that cannot be opened leaves input with the keyboard, so this read gets the 'k'
         // queued after the file name.
         a.op("read_char", {1}, store(g(16)));
     },
     [] {
         EXPECT_NE(printed().find("Cannot open the command file"), std::string::npos) << printed();
         EXPECT_EQ(G(16), 'k');
     },
     "@/none\rk"},
    {"output_stream_memory", 5,
     [](Asm& a) {
         a.op("output_stream", {3, spareAt});
         a.op("print_char", {'a'});
         a.op("print_char", {'b'});
         a.op("output_stream", {-3});
         a.op("print_char", {'c'});
     },
     [] {
         EXPECT_EQ(word(spareAt), 2);
         EXPECT_EQ(word(spareAt + 2), 0x6162);
         EXPECT_EQ(printed(), "c");
     }},
    // While a table is selected its count word says what it holds so far, for the story
    // to read before closing it; a table opened inside it counts from 0 on its own.
    {"output_stream_memory_count_so_far", 5,
     [](Asm& a) {
         // Both count words start as 0xFFFF, so the zero read right after selecting a table must
         // have been written by the selection itself.
         a.story().word(spareAt, 0xFFFF).word(spareAt + 0x40, 0xFFFF);
         a.op("output_stream", {3, spareAt});
         a.op("loadw", {spareAt, 0}, store(g(16)));
         a.op("print", {}, text("ab"));
         a.op("loadw", {spareAt, 0}, store(g(17)));
         a.op("print_char", {0xE9});
         a.op("new_line");
         a.op("loadw", {spareAt, 0}, store(g(18)));
         // From here on the outer count must stand still at 4, while the inner table counts the
         // two digits of 42 from 0.
         a.op("output_stream", {3, spareAt + 0x40});
         a.op("print_num", {42});
         a.op("loadw", {spareAt + 0x40, 0}, store(g(19)));
         a.op("loadw", {spareAt, 0}, store(g(20)));
         a.op("output_stream", {-3});
         a.op("print_char", {'c'});
         a.op("loadw", {spareAt, 0}, store(g(21)));
         a.op("output_stream", {-3});
     },
     [] {
         EXPECT_EQ(G(16), 0) << "nothing yet";
         EXPECT_EQ(G(17), 2) << "a decoded string";
         EXPECT_EQ(G(18), 4) << "a character and a new line";
         EXPECT_EQ(G(19), 2) << "the inner table";
         EXPECT_EQ(G(20), 4) << "the outer table meanwhile";
         EXPECT_EQ(G(21), 5) << "the outer table again";
         EXPECT_EQ(word(spareAt), 5);
         EXPECT_EQ(printed(), "");
     }},
    {"tokenise", 5,
     [](Asm& a) {
         putLampDictionary(a.story());
         putLine(a.story(), "a lamp");
         a.op("tokenise", {textAt, parseAt});
     },
     [] {
         EXPECT_EQ(byteAt(parseAt + 1), 2) << "words";
         // "lamp" is the second word, so its block begins at parseAt + 2 + 4. Its position is 4
         // because it is counted from the start of the text buffer: two bytes before the text,
         // then "a" and the space.
         EXPECT_EQ(word(parseAt + 6), lampEntry);
         EXPECT_EQ(byteAt(parseAt + 8), 4) << "length";
         EXPECT_EQ(byteAt(parseAt + 9), 4) << "position";
     }},
    {"encode_text", 5,
     [](Asm& a) {
         putLine(a.story(), "a lamp");
         // Length 4 and offset 2 pick "lamp" out of "a lamp". The result must equal the three
         // words stored in the dictionary entry, or lookups would not match.
         a.op("encode_text", {textAt + 2, 4, 2, spareAt});
     },
     [] {
         EXPECT_EQ(word(spareAt), 0x44D2);
         EXPECT_EQ(word(spareAt + 2), 0x54A5);
         EXPECT_EQ(word(spareAt + 4), 0x94A5);
     }},
    {"sread", 3,
     [](Asm& a) {
         a.story().byte(textAt, 20).byte(parseAt, 4);
         a.op("sread", {textAt, parseAt});
     },
     [] {
         // In version 3 the text follows the capacity byte directly and ends with a zero; there is
         // no length byte, and so the word's position is 1.
         EXPECT_EQ(word(textAt + 1), 0x6f70) << "\"op\" from byte 1, lower-cased";
         EXPECT_EQ(word(textAt + 3), 0x656e) << "\"en\"";
         EXPECT_EQ(byteAt(textAt + 5), 0) << "then a zero";
         EXPECT_EQ(byteAt(parseAt + 1), 1) << "one word";
         EXPECT_EQ(byteAt(parseAt + 5), 1) << "at position 1";
     },
     "OPEN\r"},
    {"aread", 5,
     [](Asm& a) {
         a.story().byte(textAt, 20).byte(parseAt, 4);
         a.op("aread", {textAt, parseAt}, store(g(16)));
     },
     [] {
         // In version 5 byte 1 receives the length and the text starts at byte 2, so the same word
         // is reported at position 2.
         EXPECT_EQ(byteAt(textAt + 1), 4);
         EXPECT_EQ(word(textAt + 2), 0x6f70);
         EXPECT_EQ(G(16), 13) << "the terminating key";
         EXPECT_EQ(byteAt(parseAt + 1), 1) << "one word";
         EXPECT_EQ(byteAt(parseAt + 5), 2) << "at position 2";
     },
     "open\r"},
    {"read_char", 5, [](Asm& a) { a.op("read_char", {1}, store(g(16))); }, [] { EXPECT_EQ(G(16), 'k'); }, "k"},
    {"read_char_key_code", 5, [](Asm& a) { a.op("read_char", {1}, store(g(16))); }, [] { EXPECT_EQ(G(16), 130); }, "\x82"},

    // Windows and styles.
    {"split_window", 5, [](Asm& a) { a.op("split_window", {3}); },
     [] { EXPECT_EQ(output.upperHeight, 3); EXPECT_EQ(output.currentWindow, 0); }},
    {"set_window", 5, [](Asm& a) { a.op("set_window", {1}); }, [] { EXPECT_EQ(output.currentWindow, 1); EXPECT_EQ(output.upperHeight, 0); }},
    {"set_cursor", 5,
     [](Asm& a) {
         a.op("split_window", {3});
         a.op("set_window", {1});
         // Rows and columns count from 1 for the story, while rowText counts rows from 0: row 2,
         // column 5 appears as the second row with four blanks before the 'x'.
         a.op("set_cursor", {2, 5});
         a.op("print_char", {'x'});
     },
     [] { EXPECT_EQ(testfe::rowText(1), "    x"); }},
    {"erase_line", 5,
     [](Asm& a) {
         a.op("split_window", {1});
         a.op("set_window", {1});
         a.op("print", {}, text("abc"));
         // The cursor goes back onto the 'b', and the erasing includes the character under it, so
         // "a" is all that remains.
         a.op("set_cursor", {1, 2});
         a.op("erase_line", {1});
     },
     [] { EXPECT_EQ(testfe::rowText(0), "a"); }},
    {"erase_window", 5,
     [](Asm& a) {
         a.op("print", {}, text("abc"));
         a.op("new_line");
         a.op("erase_window", {-1});
     },
     [] {
         flushAllOutput();
         for (int r = 0; r < grid.gridRows; ++r) EXPECT_EQ(testfe::rowText(r), "") << "row " << r;
     }},
    // Styles combine until roman clears them.
    {"set_text_style", 5,
     [](Asm& a) {
         // The style numbers are separate flags: 2 is bold, 4 italic and 1 reverse. Each adds to
         // those before it, and 0 clears them together.
         a.op("set_text_style", {2});
         a.op("print_char", {'x'});
         a.op("set_text_style", {4});
         a.op("print_char", {'y'});
         a.op("set_text_style", {1});
         a.op("print_char", {'z'});
         a.op("set_text_style", {0});
         a.op("print_char", {'w'});
     },
     [] {
         const std::pair<char, uint8_t> want[] = {{'x', styleBold}, {'y', styleBold | styleItalic},
                                                  {'z', styleBold | styleItalic | styleReverse}, {'w', styleRoman}};
         for (auto [ch, style] : want) {
             const ScreenCell* c = cellWith(ch);
             ASSERT_NE(c, nullptr) << ch;
             EXPECT_EQ(c->style, style) << ch;
         }
     }},
    {"set_colour", 5, [](Asm& a) { a.op("set_colour", {3, 4}); a.op("print_char", {'x'}); },
     [] {
         const ScreenCell* x = cellWith('x');
         ASSERT_NE(x, nullptr);
         // Colour numbers are turned into 15-bit true colours when they are set: 3 becomes 0x001D
         // and 4 becomes 0x0340, each marked with trueColour in the cell.
         EXPECT_EQ(x->fg, trueColour | 0x001D) << "red";
         EXPECT_EQ(x->bg, trueColour | 0x0340) << "green";
     }},
    {"set_true_colour", 5,
     [](Asm& a) {
         a.op("set_true_colour", {0x2A15, 0x7FFF});
         a.op("print_char", {'x'});
         // The special values work on each colour separately: -2 leaves the foreground alone while
         // -1 sends the background back to the default.
         a.op("set_true_colour", {-2, -1});
         a.op("print_char", {'y'});
     },
     [] {
         const ScreenCell* x = cellWith('x');
         const ScreenCell* y = cellWith('y');
         ASSERT_NE(x, nullptr);
         ASSERT_NE(y, nullptr);
         EXPECT_EQ(x->fg, trueColour | 0x2A15);
         EXPECT_EQ(x->bg, trueColour | 0x7FFF);
         EXPECT_EQ(y->fg, trueColour | 0x2A15) << "-2 keeps the colour";
         EXPECT_EQ(y->bg, colourDefault) << "-1 is the default";
     }},
    // get_cursor: the current window's position from 1 (the lower window's row from its top).
    {"get_cursor", 5,
     [](Asm& a) {
         a.op("split_window", {3});
         a.op("set_window", {1});
         a.op("set_cursor", {2, 5});
         a.op("print_char", {'x'});
         // Each get_cursor writes two words, the row and then the column, so the second call uses
         // the address four bytes on.
         a.op("get_cursor", {spareAt});
         a.op("set_window", {0});
         a.op("print_char", {'a'});
         a.op("print_char", {'b'});
         a.op("get_cursor", {spareAt + 4});
     },
     [] {
         EXPECT_EQ(word(spareAt), 2) << "upper row";
         EXPECT_EQ(word(spareAt + 2), 6) << "upper column";
         // The lower window starts below the three upper rows and its text begins on the bottom
         // line, so its row, counted from its own top, is the number of rows it has.
         EXPECT_EQ(word(spareAt + 4), grid.gridRows - 3) << "lower row";
         EXPECT_EQ(word(spareAt + 6), 3) << "lower column, held text counted";
     }},
    {"sound_effect", 5,
     [](Asm& a) {
         for (int n : {1, 2, 3, 0}) a.op("sound_effect", {n});
     },
     [] { EXPECT_EQ(testfe::bells, 2) << "only the two bleeps ring"; }},
    // Version 3 has it too, and every operand is taken: effect, volume, and from 5 a routine.
    {"sound_effect3", 3,
     [](Asm& a) {
         for (int n : {1, 2, 3}) a.op("sound_effect", {n, 2, 8});
         // Follows calls with three operands. It can run properly only if those operands were
         // consumed to the last byte.
         a.op("store", {16, 1});
     },
     [] {
         EXPECT_EQ(testfe::bells, 2) << "only the two bleeps ring";
         EXPECT_EQ(G(16), 1) << "the story runs on";
     }},
    {"sound_effect5_routine", 5, [](Asm& a) { a.op("sound_effect", {3, 2, 0x0108, 0}); a.op("store", {16, 1}); },
     [] {
         EXPECT_EQ(testfe::bells, 0);
         EXPECT_EQ(G(16), 1);
     }},
    {"buffer_mode", 5, [](Asm& a) { a.op("buffer_mode", {0}); }, [] { EXPECT_FALSE(output.bufferMode); }},
    {"print_table", 5,
     [](Asm& a) {
         // Six characters in a row without separators; width 3 and height 2 cut them into "abc"
         // and "def", with the second row starting under the first.
         a.story().bytes(spareAt, {'a', 'b', 'c', 'd', 'e', 'f'});
         a.op("split_window", {3});
         a.op("set_window", {1});
         a.op("print_table", {spareAt, 3, 2});
     },
     [] {
         EXPECT_EQ(testfe::rowText(0), "abc");
         EXPECT_EQ(testfe::rowText(1), "def");
     }},
    {"show_status", 3,
     [](Asm& a) {
         // The status line takes the object whose number is in the first global, 16, and shows its
         // name. Object 2 is "ball".
         a.op("store", {16, 2});
         a.op("show_status");
     },
     [] { EXPECT_NE(testfe::rowText(0).find("ball"), std::string::npos) << testfe::rowText(0); }},
    // From version 4 the story draws its own status line: show_status does nothing.
    {"show_status5", 5,
     [](Asm& a) {
         a.op("store", {16, 2});
         a.op("show_status");
         a.op("store", {17, 1});
     },
     [] {
         for (int r = 0; r < grid.gridRows; ++r) EXPECT_EQ(testfe::rowText(r), "") << "row " << r;
         EXPECT_EQ(G(17), 1);
     }},

    // The story file: verify, restart, saved games and undo.
    {"verify", 5, [](Asm& a) { a.op("verify", {}, branch("yes")); }, [] { EXPECT_TRUE(taken()); }},
    {"verify_wrong_checksum", 5, [](Asm& a) { a.op("verify", {}, branch("yes")); }, [] { EXPECT_FALSE(taken()); },
     "", false, 0, 1},
    // Two steps: the increment, then the restart, which reloads memory and starts over.
    {"restart", 3, [](Asm& a) { a.op("inc", {16}); a.op("restart"); },
     [] {
         EXPECT_EQ(G(16), 0);
         // The restart leaves the program counter at the first instruction. Without the limit of
         // two steps the story would increment and restart until the cap.
         EXPECT_EQ(machine.pc, codeAt);
     },
     "", false, 2},
    saveAndRestore("save_restore3", 3),
    saveAndRestore("save_restore4", 4),
    saveAndRestore("save_restore5", 5),
    {"undo", 5,
     [](Asm& a) {
         a.op("store", {16, 1});
         a.op("save_undo", {}, store(g(18)));
         // Met first with 1 from save_undo, and again with 2 once restore_undo has gone back to
         // it. Global 16 must by then be 1 again and not 5.
         a.op("je", {g(18), 2}, branch("yes"));
         a.op("store", {16, 5});
         a.op("restore_undo", {}, store(g(19)));
     },
     [] {
         EXPECT_TRUE(taken());
         EXPECT_EQ(G(16), 1);
     }},
    // Each restore_undo takes the newest snapshot left, the second one the first; with
    // none left it stores 0 and the code goes on.
    {"undo_two_levels", 5,
     [](Asm& a) {
         a.op("store", {16, 1});
         a.op("save_undo", {}, store(g(18)));
         a.op("je", {g(18), 2}, branch("atFirst"));
         a.op("store", {16, 2});
         // The second snapshot is taken with global 16 at 2, the first with 1, so the value after
         // each return tells which snapshot was used.
         a.op("save_undo", {}, store(g(19)));
         a.op("je", {g(19), 2}, branch("atSecond"));
         a.op("store", {16, 3});
         a.op("restore_undo", {}, store(g(20)));
         a.op("quit");
         a.label("atSecond");
         // Checks that the first restore_undo brought back the newer snapshot. Otherwise the story
         // quits without the taken mark.
         a.op("je", {g(16), 2}, branchIfNot("wrong"));
         a.op("restore_undo", {}, store(g(20)));
         a.label("wrong");
         a.op("quit");
         a.label("atFirst");
         // Puts in a 9 first, so the 0 tested below has to come from the failing restore_undo and
         // not from an untouched global.
         a.op("store", {20, 9});
         a.op("restore_undo", {}, store(g(20)));
         a.op("jz", {g(20)}, branch("yes"));
     },
     [] {
         EXPECT_TRUE(taken()) << "the third restore_undo stored 0 and went on";
         EXPECT_EQ(G(16), 1);
         EXPECT_EQ(G(18), 2);
     }},
    // A routine called with three arguments has them again after undo and after restore,
    // though a routine given none did the restoring.
    argumentsComeBack("undo_argument_count", "save_undo", "restore_undo", ""),
    argumentsComeBack("restore_argument_count", "save", "restore", "@/game\r@/game\r"),
    {"extended_before_version5", 4, [](Asm& a) { a.bytes({0xBE, 0x02, 0x5F, 1, 2, 0x10}); a.op("store", {16, 1}); },
     [] {
         EXPECT_EQ(machine.fatalMessage, std::string("Illegal opcode 0OP:14 (0xBE) at 0x2000"));
         // The instruction after the illegal one must not run. The address in the message, 0x2000,
         // is where the story's code starts.
         EXPECT_EQ(G(16), 0);
     },
     "", true},
    // An unassigned extended number (0x80 would be save modulo 64) reads its operands and
    // does nothing: no store byte follows it.
    {"extended_unassigned", 5, [](Asm& a) { a.bytes({0xBE, 0x80, 0x5F, 1, 2}); a.op("store", {16, 1}); },
     [] {
         // The type byte 0x5F announces two one-byte operands and nothing more. The store that
         // follows runs correctly only if exactly those two were skipped.
         EXPECT_EQ(G(16), 1);
         EXPECT_EQ(testfe::waits, 0) << "no file name asked for";
     }},
    {"illegal", 5, [](Asm& a) { a.bytes({0x00, 1, 2}); a.op("store", {16, 1}); },
     [] {
         EXPECT_EQ(machine.fatalMessage, std::string("Illegal opcode 2OP:0 (0x00) at 0x2000"));
         EXPECT_EQ(G(16), 0);
     },
     "", true},
};

// Each case runs with its own scratch folder and a reset front end, so saved games, transcripts
// and queued keys do not pass from one to the next.
class Opcode : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/velbrin-opcodes-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        testfe::reset();
        morePromptEnabled = false;
    }
    void TearDown() override {
        closeStoryFile();
        // Snapshots outlive the story that took them unless they are dropped here; the undo cases
        // count on finding none but their own.
        discardUndo();
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the case.
        std::filesystem::remove_all(scratch, ignored);
    }
};

TEST_P(Opcode, DoesWhatOnlyItDoes) {
    const Case& c = GetParam();
    StoryBuilder story = fixtureStory(c.version);
    Asm a(story);
    c.code(a);
    // Closes off the case's own code. Without it, a branch that is not taken would run on into the
    // code at "yes" and set the mark all the same.
    a.op("quit");
    a.label("yes");
    a.op("store", {takenMark, 1});
    a.op("quit");
    // Follows the last label, since cases branch ahead to "yes" and call routines defined after
    // the call.
    a.link();
    // The story file, for the opcodes that read it again; with its checksum for verify.
    uint16_t sum = 0;
    // Summed after linking, so that the final code counts. The header is left out of the sum,
    // which lets the result be written there without changing it.
    for (size_t i = 64; i < story.image.size(); ++i) sum = static_cast<uint16_t>(sum + story.image[i]);
    story.word(0x1C, static_cast<uint16_t>(sum + c.checksumSkew));
    // Stands in for loading from disk and has to follow the checksum, since verify and restart
    // work from this copy.
    loaded.storyFile = story.image;
    story.install();
    freshScreen();
    morePromptEnabled = false;
    for (char k : c.keys) {
        // The '@' is replaced by the path of the folder, so "@/game\r" types a full path ending in
        // /game and then Return. The other characters are queued as single bytes, which is how key
        // codes such as 0x82 get through.
        if (k == '@') testfe::queueKeys(scratch);
        else testfe::keys.push_back(static_cast<uint8_t>(k));
    }
    // The cap of 10000 ends a story that loops by mistake; the check on haltRequested below then
    // reports it.
    runInstructionLoop({c.steps ? c.steps : 10000});
    // Text may still be held back for word wrapping. It has to be in the grid before a check looks
    // at cells or rows.
    flushAllOutput();
    if (!c.stops) {
        EXPECT_FALSE(machine.fatalStop) << fatalText();
    }
    // Applies to the cases with a fatal stop too, so such a stop must also leave haltRequested
    // set.
    if (!c.steps) {
        EXPECT_TRUE(machine.haltRequested) << "the code ran to its quit";
    }
    c.check();
}

// Runs the test body once for each entry of the table, under the entry's own name, so a single
// opcode can be selected with a filter.
INSTANTIATE_TEST_SUITE_P(Loop, Opcode, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velbrin
