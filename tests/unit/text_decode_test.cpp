// Z-string decoding, abbreviations, the escape, numbers, object names and the print opcodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chars/charset.h"
#include "loop/loop.h"
#include "machine/state.h"
#include "machine/story.h"
#include "screen/output.h"
#include "tests/support/assembler.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"
#include "tests/unit/screen_fixture.h"
#include "text/parse.h"
#include "text/text.h"

namespace velbrin {
namespace {

using test::encodeText;
using test::StoryBuilder;

// Characters that reach charSink. They are passed on to streamPutChar as well, so that
// testfe::echoed shows them in order with the line breaks, which bypass charSink.
std::string seen;
void record(uint16_t code) {
    seen.push_back(static_cast<char>(code));
    streamPutChar(code);
}

constexpr uint32_t stringAt = 0x1400;
constexpr uint32_t abbrevTableAt = 0x1100;

// Packs Z-characters three to a word and marks the last word; the count must be a
// multiple of three so that a test controls exactly how a string ends.
std::vector<uint16_t> pack(const std::vector<int>& z) {
    EXPECT_EQ(z.size() % 3, 0u);
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 2 < z.size(); i += 3)
        words.push_back(static_cast<uint16_t>(z[i] << 10 | z[i + 1] << 5 | z[i + 2]));
    if (!words.empty()) words.back() |= 0x8000;
    return words;
}

void putWords(StoryBuilder& b, uint32_t at, const std::vector<uint16_t>& words) {
    for (uint16_t w : words) {
        b.word(at, w);
        at += 2;
    }
}

// Makes abbreviation `entry` (0..95) point at a string stored at `at` (even).
void putAbbreviation(StoryBuilder& b, int entry, uint32_t at, const std::vector<uint16_t>& words) {
    b.word(header::abbreviations, static_cast<uint16_t>(abbrevTableAt));
    b.word(abbrevTableAt + 2u * static_cast<uint32_t>(entry), static_cast<uint16_t>(at / 2));
    putWords(b, at, words);
}

void installForDecoding(const StoryBuilder& b) {
    b.install();
    testfe::reset();
    seen.clear();
    output.charSink = record;
}

// Runs print_addr through the loop on the story installed for decoding.
std::string printAt(uint32_t address) {
    seen.clear();
    test::runInstruction(storyVersion(), "print_addr", {static_cast<int>(address)});
    return seen;
}

struct DecodeCase {
    const char* name;
    int version;
    std::vector<int> z;
    const char* expected;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTable, PrintsTheCharacters) {
    const DecodeCase& c = GetParam();
    StoryBuilder b(c.version);
    putWords(b, stringAt, pack(c.z));
    installForDecoding(b);
    EXPECT_EQ(printAt(stringAt), c.expected);
    EXPECT_FALSE(machine.fatalStop);
}

INSTANTIATE_TEST_SUITE_P(
    Alphabets, DecodeTable,
    ::testing::Values(
        // Versions 3 and later: 4 and 5 shift one character, twice in a row lock.
        DecodeCase{"v3Lower", 3, {13, 10, 17, 17, 20, 0}, "hello "},
        DecodeCase{"v3SingleShift", 3, {4, 13, 13}, "Hh"},
        DecodeCase{"v3LockA1ThenA0", 3, {4, 4, 13, 13, 5, 13}, "HHh"},
        DecodeCase{"v3LockA2ThenOtherShift", 3, {5, 5, 8, 9, 4, 8}, "01c"},
        DecodeCase{"v3OtherShiftCancels", 3, {4, 5, 8}, "c"},
        DecodeCase{"v3A2Row", 3, {5, 17, 5, 18, 5, 27, 5, 28, 5, 31, 5, 5}, "9.\\-)"},
        DecodeCase{"v5SameAsV3", 5, {4, 6, 5, 8, 6, 6}, "A0aa"},
        // Version 2: 2 and 3 shift, 4 and 5 lock until the next lock.
        DecodeCase{"v2ShiftAndModularSum", 2, {2, 6, 3, 3, 6, 5}, "AA"},
        DecodeCase{"v2LockA1", 2, {4, 6, 6, 6, 5, 6}, "AAAa"},
        DecodeCase{"v2LockA2", 2, {5, 8, 9, 27, 2, 6}, "01\\a"},
        // Version 1: its own A2 row, 7 in A2 prints a digit.
        DecodeCase{"v1A2Row", 1, {3, 7, 3, 8, 3, 27}, "01<"},
        DecodeCase{"v1LockA2", 1, {4, 4, 7, 8, 17, 31}, "01.)"},
        DecodeCase{"v1ShiftSumFromShifted", 1, {3, 3, 6}, "A"},
        // The escape's two chunks make a ten-bit code: 155 is 'ä' (U+00E4) by default,
        // 233 has no translation.
        DecodeCase{"v3Escape155", 3, {5, 6, 4, 27, 6, 5}, "\xE4" "a"},
        DecodeCase{"v1Escape155", 1, {3, 6, 4, 27, 6, 5}, "\xE4" "a"},
        DecodeCase{"v3Escape233", 3, {5, 6, 7, 9, 6, 5}, "?a"},
        DecodeCase{"v3EscapeWhileLockedReturnsToLock", 3, {5, 5, 6, 3, 1, 8}, "a0"},
        // Constructs cut off by the end of the string print nothing.
        DecodeCase{"escapeAtEnd", 3, {6, 5, 6}, "a"},
        DecodeCase{"firstChunkAtEnd", 3, {5, 6, 7}, ""},
        DecodeCase{"abbreviationAtEnd", 3, {6, 6, 1}, "aa"},
        DecodeCase{"v2AbbreviationAtEnd", 2, {6, 0, 1}, "a "}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(Decode, EachStringStartsFromACleanState) {
    StoryBuilder b(3);
    putWords(b, stringAt, pack({6, 5, 5, 5, 6, 7}));   // ends inside an escape, with A2 locked
    putWords(b, stringAt + 0x40, pack({8, 9, 10}));  // would be an escape chunk, then A2
    installForDecoding(b);
    EXPECT_EQ(printAt(stringAt), "a");
    EXPECT_EQ(printAt(stringAt + 0x40), "cde");
}

TEST(Decode, WordAtOffset511StraddlesTheBlockAndContinuesAtOffset1) {
    StoryBuilder b(3);
    putWords(b, 0x5FF, pack({13, 10, 17, 17, 20, 5}));   // "hello" from block 2, offset 511
    installForDecoding(b);
    BlockPos pos{2, 511};
    decodeString(pos);
    EXPECT_EQ(seen, "hello");
    EXPECT_EQ(pos.block, 3);
    EXPECT_EQ(pos.offset, 3);
    EXPECT_EQ(printAt(0x5FF), "hello");
}

TEST(Decode, AbbreviationsInVersion3AllBanks) {
    StoryBuilder b(3);
    putAbbreviation(b, 0, 0x1200, pack({25, 13, 10}));     // entry 0: "the"
    putAbbreviation(b, 34, 0x1210, pack({17, 6, 18}));     // bank 2, entry 2: "lam"
    putAbbreviation(b, 95, 0x1220, pack({4, 6, 5}));       // bank 3, entry 31: "A"
    putWords(b, stringAt, pack({1, 0, 0, 2, 2, 21, 3, 31, 5}));
    installForDecoding(b);
    EXPECT_EQ(printAt(stringAt), "the lampA");
}

TEST(Decode, AbbreviationsInVersion2UseOneBank) {
    StoryBuilder b(2);
    putAbbreviation(b, 31, 0x1200, pack({25, 13, 10}));
    // 1 then 31 is entry 31; 2 is a shift in version 2, not a second bank.
    putWords(b, stringAt, pack({1, 31, 0, 2, 6, 5}));
    installForDecoding(b);
    EXPECT_EQ(printAt(stringAt), "the A");
}

TEST(Decode, AlphabetAfterAnAbbreviationIsTheLockedOne) {
    StoryBuilder b(3);
    putAbbreviation(b, 0, 0x1200, pack({25, 13, 10}));
    putWords(b, stringAt, pack({4, 1, 0, 8, 5, 5}));                  // shift, abbreviation, c
    putWords(b, stringAt + 0x40, pack({4, 4, 1, 0, 8, 5}));           // lock A1, abbreviation, C
    installForDecoding(b);
    EXPECT_EQ(printAt(stringAt), "thec");
    // The abbreviation itself is decoded from A0 although A1 is locked around it.
    EXPECT_EQ(printAt(stringAt + 0x40), "theC");
}

TEST(Decode, SelfReferencingAbbreviationStopsWithAMessage) {
    StoryBuilder b(3);
    putAbbreviation(b, 0, 0x1200, pack({6, 1, 0}));   // "a" then itself
    putWords(b, stringAt, pack({1, 0, 5}));
    putWords(b, stringAt + 0x40, pack({7, 7, 7}));
    installForDecoding(b);
    std::string out = printAt(stringAt);
    EXPECT_TRUE(machine.fatalStop);
    EXPECT_TRUE(machine.haltRequested);
    EXPECT_EQ(out, std::string(static_cast<size_t>(maxAbbrevDepth), 'a'));
    // The next print is decoded normally.
    EXPECT_EQ(printAt(stringAt + 0x40), "bbb");
}

TEST(Decode, FanningOutAbbreviationsStopWithinTheWordBudget) {
    // Entries 0..4 each refer 60 times to the next one, entry 5 prints "a": 60^5 expansions.
    StoryBuilder b(3, 0x8000);
    for (int level = 0; level < 5; ++level) {
        std::vector<int> z;
        for (int i = 0; i < 60; ++i) {
            z.push_back(1);
            z.push_back(level + 1);
        }
        putAbbreviation(b, level, 0x4000 + 0x100u * static_cast<uint32_t>(level), pack(z));
    }
    putAbbreviation(b, 5, 0x4800, pack({6, 5, 5}));
    putWords(b, stringAt, pack({1, 0, 5}));
    installForDecoding(b);
    std::string out = printAt(stringAt);
    EXPECT_TRUE(machine.fatalStop);
    EXPECT_LT(out.size(), static_cast<size_t>(maxStringWords));
}

TEST(Decode, StringWithoutEndMarkStopsAtTheImageEnd) {
    StoryBuilder b(3, 0x4000);
    for (uint32_t at = 0x3000; at < 0x4000; at += 2) b.word(at, 0x18C6);   // "aaa", no end bit
    installForDecoding(b);
    std::string out = printAt(0x3000);
    EXPECT_TRUE(machine.fatalStop);
    EXPECT_EQ(out.size(), 3u * (0x1000 / 2));
}

TEST(Decode, PrintFromOutsideTheImageStopsAtOnce) {
    StoryBuilder b(3, 0x4000);
    installForDecoding(b);
    EXPECT_EQ(printAt(0xF000), "");
    EXPECT_TRUE(machine.fatalStop);
}

TEST(Decode, PrintPaddrUnpacksByVersion) {
    StoryBuilder b3(3);
    putWords(b3, 0x1400, pack({13, 10, 17}));
    installForDecoding(b3);
    EXPECT_TRUE(test::runInstruction(3, "print_paddr", {0x1400 / 2}));
    EXPECT_EQ(seen, "hel");

    StoryBuilder b8(8, 0x8000);
    putWords(b8, 0x6000, pack({13, 10, 17}));
    installForDecoding(b8);
    EXPECT_TRUE(test::runInstruction(8, "print_paddr", {0x6000 / 8}));
    EXPECT_EQ(seen, "hel");
}

TEST(Decode, PrintInlineStringMovesThePcPastIt) {
    StoryBuilder b(5);
    b.setCodeCursor(0x21FD);
    test::Asm a(b);
    a.op("print", {}, test::text("hello"));   // the string runs from block 16 into 17
    uint32_t quit = a.op("quit");
    a.link();
    EXPECT_EQ(quit, 0x2202u);
    installForDecoding(b);
    setPC(0x21FD / 512, 0x21FD % 512);
    runInstructionLoop({2});
    EXPECT_EQ(seen, "hello");
    EXPECT_EQ(machine.pc, quit + 1) << "the quit after the string ran";
}

TEST(Decode, LineBreaksGoThroughNewLine) {
    struct Case {
        int version;
        std::vector<int> z;
        const char* printed;    // what reaches the screen
        const char* viaSink;    // what of it passed charSink
    };
    const Case cases[] = {
        {1, {6, 1, 7}, "a\nb", "ab"},                 // version 1: Z-character 1
        {2, {6, 5, 7, 8, 4, 6}, "a\n0a", "a0a"},      // versions 2+: 7 in A2, the lock stays
        {3, {6, 5, 7}, "a\n", "a"},
        {3, {5, 6, 0, 13, 5, 5}, "\n", ""},          // so does an escape giving 13
    };
    for (const Case& c : cases) {
        StoryBuilder b(c.version);
        putWords(b, stringAt, pack(c.z));
        installForDecoding(b);
        testfe::echoed.clear();
        EXPECT_EQ(printAt(stringAt), c.viaSink) << "version " << c.version;
        flushAllOutput();
        EXPECT_EQ(testfe::echoed, c.printed) << "version " << c.version;
    }
}

// ZSCII text as the echo shows it: UTF-8, a new line for 13.
std::string echoOf(const std::string& zscii) {
    std::string text;
    for (unsigned char z : zscii) {
        char bytes[3];
        uint16_t u = z == 13 ? '\n' : unicodeFromZscii(z);
        text.append(bytes, static_cast<size_t>(encodeUtf8(u, bytes)));
    }
    return text;
}

// The echo without the marks of the rows the word wrap broke.
std::string echoWithoutWrapMarks() {
    std::string text;
    for (char c : testfe::echoed)
        if (c != static_cast<char>(codeWrapMark)) text += c;
    return text;
}

constexpr uint32_t captureAt = 0x0E00;

std::string longLines() {
    std::string text;
    for (int line = 0; line < 6; ++line) {
        for (int i = 0; i < 6; ++i) text += "Rain came over the hills, " + std::to_string(line * 6 + i) + " times. ";
        text += "\n";
    }
    return text;
}

// The decoder hands the output its text in runs of characters: new lines, abbreviations,
// escapes, a message that stops the string, a capture and runs longer than its buffer
// all come out in the order of the string.
TEST(Decode, DecodedTextComesOutInTheOrderOfTheString) {
    struct Case {
        const char* name;
        int version;
        std::string text;                // encoded as the string, unless `story` writes one
        std::string echoed;              // the echo, as ZSCII; the text's own when empty
        void (*story)(StoryBuilder&);
        void (*screen)();
    };
    const Case cases[] = {
        {"a short string", 5, "The lamp.", "", nullptr, nullptr},
        {"lines longer than a run", 5, longLines(), "", nullptr, nullptr},
        {"a line many runs long, unbuffered", 5, std::string(2000, 'r'), "", nullptr, [] { setBufferMode(0); }},
        {"new lines between runs", 3, "one\ntwo\n\nthree\n", "", nullptr, nullptr},
        {"version 1 new lines and digits", 1, "a0\nb1 c\n", "", nullptr, nullptr},
        {"escapes", 5, "caf\x9b \xa9t\x9b\x9b\n", "", nullptr, nullptr},
        {"abbreviations", 3, "", "the lthe hello", [](StoryBuilder& b) {
             putAbbreviation(b, 0, 0x1200, encodeText(3, "the "));
             putWords(b, stringAt, pack({1, 0, 17, 1, 0, 13, 10, 17, 17, 20, 5, 5}));
         }, nullptr},
        {"a string stopped by a message, unbuffered", 3, "",
         "heabcdabcdabcdabcdabcdabcdabcdabcd\nFatal: abbreviations nested too deeply at 0x2000", [](StoryBuilder& b) {
             putAbbreviation(b, 0, 0x1200, pack({6, 7, 8, 9, 1, 0}));   // "abcd" then itself
             putWords(b, stringAt, pack({13, 10, 1, 0, 5, 5}));
         }, [] { setBufferMode(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryBuilder b(c.version);
        if (!c.text.empty()) putWords(b, stringAt, encodeText(c.version, c.text));
        if (c.story) c.story(b);
        b.install();
        test::freshScreen(24, 160);
        testfe::areaWidth = 100000;   // no line breaks but the string's own
        if (c.screen) c.screen();
        printAt(stringAt);
        flushAllOutput();
        EXPECT_EQ(echoWithoutWrapMarks(), echoOf(c.echoed.empty() ? c.text : c.echoed));
    }
}

TEST(Decode, ACaptureTakesDecodedTextInTheOrderOfTheString) {
    const std::string text = "into \x9b memory\nand \xa9n";
    StoryBuilder b(5);
    putWords(b, stringAt, encodeText(5, text));
    b.install();
    test::freshScreen();
    selectOutputStream(3, captureAt);
    printAt(stringAt);
    selectOutputStream(-3, 0);
    std::string captured;
    for (uint32_t i = 0; i < readWord(captureAt); ++i) captured += static_cast<char>(readByte(captureAt + 2 + i));
    EXPECT_EQ(captured, "into \x9b memory\rand \xa9n");
    EXPECT_EQ(testfe::echoed, "");
}

// A string decoded while another one's run is being printed (the status line redrawn
// when the window changes size during a More prompt's wait) keeps a run of its own.
TEST(Decode, AStringDecodedWhileARunIsPrintedLeavesThatRunAlone) {
    StoryBuilder b(5);
    std::string text = longLines();
    putWords(b, stringAt, encodeText(5, text));
    putWords(b, 0x3000, encodeText(5, std::string(150, 'x')));
    b.install();
    test::freshScreen(6, 40);
    testfe::queueKeys(std::string(40, ' '));
    testfe::beforeKey = [] {
        CharRoutine sink = output.charSink;
        output.charSink = record;
        BlockPos pos{0x3000 / 512, 0};
        decodeString(pos);
        output.charSink = sink;
    };
    printAt(stringAt);
    flushAllOutput();
    testfe::beforeKey = nullptr;
    EXPECT_GT(testfe::waits, 2);
    EXPECT_EQ(seen, std::string(150 * static_cast<size_t>(testfe::waits), 'x'));
    // Less the other string and the line breaks, the echo is the text.
    std::string shown;
    for (char c : testfe::echoed)
        if (c != 'x' && c != '\n' && c != static_cast<char>(codeWrapMark)) shown += c;
    std::string want;
    for (char c : text)
        if (c != '\n') want += c;
    EXPECT_EQ(shown, want);
}

TEST(Decode, PrintNumberEdges) {
    struct Case {
        uint16_t n;
        const char* expected;
    };
    const Case cases[] = {{0, "0"}, {1, "1"}, {10, "10"}, {32767, "32767"},
                          {0x8000, "-32768"}, {0xFFFF, "-1"}, {0xFF9C, "-100"}};
    StoryBuilder b(3);
    installForDecoding(b);
    for (const Case& c : cases) {
        seen.clear();
        printNumber(c.n);
        EXPECT_EQ(seen, c.expected) << c.n;
    }
}

TEST(Decode, ObjectNames) {
    // Version 3 object table: 31 default words, then 9-byte entries.
    StoryBuilder b(3);
    uint32_t entry1 = test::objectsAt + 62;
    b.word(entry1 + 7, 0x1500);
    b.word(entry1 + 9 + 7, 0x1520);
    b.byte(0x1500, 2);
    putWords(b, 0x1501, pack({17, 6, 18, 21, 5, 5}));   // "lamp", at an odd address
    b.byte(0x1520, 0);                                   // empty name; text-like bytes follow
    putWords(b, 0x1521, pack({17, 6, 18}));
    installForDecoding(b);
    printObjectName(1);
    EXPECT_EQ(seen, "lamp");
    seen.clear();
    printObjectName(2);
    EXPECT_EQ(seen, "");
    // Object 0 is nothing, whatever the defaults table under its entry holds.
    b.word(test::objectsAt + 60, 0x1500);
    installForDecoding(b);
    printObjectName(0);
    EXPECT_EQ(seen, "");
}

// The trace's text of a string: as it would print, new lines of every kind as '\n', and
// nothing printed, captured or held meanwhile; the printing after it is as before.
TEST(Decode, StringTextPrintsNothing) {
    const struct {
        const char* name;
        int version;
        std::vector<int> z;
        const char* text;
    } cases[] = {
        {"version 1's new line", 1, {6, 1, 7}, "a\nb"},
        {"A2's new line", 3, {6, 5, 7, 7}, "a\nb"},
        {"ZSCII 13 by the escape", 5, {6, 5, 6, 0, 13}, "a\n"},
        {"an abbreviation", 3, {1, 0, 5}, "the "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoryBuilder b(c.version);
        putAbbreviation(b, 0, 0x1200, encodeText(3, "the "));
        std::vector<int> z = c.z;
        while (z.size() % 3) z.push_back(5);
        putWords(b, stringAt, pack(z));
        installForDecoding(b);
        bufferedPutChar('w');   // held
        selectOutputStream(3, 0x800);
        EXPECT_EQ(stringText(stringAt), c.text);
        EXPECT_EQ(readWord(0x802), 0) << "nothing captured";
        selectOutputStream(-3, 0);
        EXPECT_EQ(seen, "");
        flushAllOutput();
        EXPECT_EQ(testfe::echoed, "w");
        // The print's new lines bypass the sink that `seen` records.
        std::string printed = c.text;
        std::erase(printed, '\n');
        EXPECT_EQ(printAt(stringAt), printed);
    }
}

TEST(Decode, PrintCharBypassesCharSink) {
    StoryBuilder b(5);
    installForDecoding(b);
    EXPECT_TRUE(test::runInstruction(5, "print_char", {'x'}));
    EXPECT_EQ(seen, "");
    flushAllOutput();
    EXPECT_EQ(testfe::echoed, "x");
}

TEST(Decode, PrintRetPrintsBreaksAndReturnsTrue) {
    StoryBuilder b(3);
    test::Asm a(b);
    a.op("call", {test::fn("hi")}, test::store(test::g(16)));
    a.op("quit");
    a.routine("hi");
    a.op("print_ret", {}, test::text("hi"));
    a.link();
    b.global(16, 0xAAAA);
    installForDecoding(b);
    runInstructionLoop({100});
    EXPECT_FALSE(machine.fatalStop);
    EXPECT_EQ(seen, "hi");
    EXPECT_EQ(readWord(test::globalsAt), 1);
    flushAllOutput();
    EXPECT_NE(testfe::echoed.find("hi\n"), std::string::npos);
}

// A version 5 story's own alphabets: 26 ZSCII codes each for A0, A1, A2.
std::string storyAlphabet() {
    std::string t = "zyxwvutsrqponmlkjihgfedcba" "ABCDEFGHIJKLMNOPQRSTUVWXYZ" "<>0123456789.,!?_#'\"/\\-:(";
    t += static_cast<char>(155);   // an extra character in place of ')'
    return t;
}

void putStoryAlphabet(StoryBuilder& b) {
    constexpr uint32_t tableAt = 0x1200;
    std::string t = storyAlphabet();
    for (size_t i = 0; i < t.size(); ++i) b.byte(tableAt + static_cast<uint32_t>(i), static_cast<uint8_t>(t[i]));
    b.word(header::alphabetTable, static_cast<uint16_t>(tableAt));
}

TEST(Decode, StoryAlphabetTableInVersion5) {
    StoryBuilder b(5);
    putStoryAlphabet(b);
    // A0 6 is 'z'; A2 6 and 7 stay the escape and the line break, A2 31 is ZSCII 155.
    putWords(b, stringAt, pack({6, 7, 5, 31, 5, 7, 5, 8, 5, 6, 3, 1}));
    installForDecoding(b);
    EXPECT_EQ(printAt(stringAt), "zy\xE4" "0a");   // the line break bypasses charSink
    // Table positions decide the shifts; what sits under A2 6 and 7 needs the escape.
    EXPECT_EQ(alphabetPosition('z'), 0);
    EXPECT_EQ(alphabetPosition(155), 77);
    EXPECT_EQ(alphabetPosition('<'), -1);
    EXPECT_EQ(shiftForChar(155), 5);
    // Dictionary words and encode_text encode through the same table.
    const uint8_t word[] = {'z', 'b', 155, '<', 0};
    uint16_t out[3] = {};
    encodeWord(word, out);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 3), pack({6, 30, 5, 31, 5, 6, 1, 28, 5}));
    // Versions before 5 have no such table, whatever the header word holds.
    StoryBuilder b3(3);
    putStoryAlphabet(b3);
    b3.install();
    EXPECT_EQ(alphabetPosition('z'), 25);
}

TEST(Decode, ShiftForCharByVersion) {
    StoryBuilder b1(1);
    b1.install();
    EXPECT_EQ(shiftForChar('a'), 0);
    EXPECT_EQ(shiftForChar('A'), 2);
    EXPECT_EQ(shiftForChar('0'), 3);
    EXPECT_EQ(shiftForChar(0x100 | 'a'), 0);   // only the low byte counts
    EXPECT_EQ(shiftForChar(0), 3) << "ZSCII 0 takes the escape";
    StoryBuilder b3(3);
    b3.install();
    EXPECT_EQ(shiftForChar('Z'), 4);
    EXPECT_EQ(shiftForChar(0xE9), 5);
    EXPECT_EQ(alphabetTable()[73], '\\');
    EXPECT_EQ(alphabetV1[73], '<');
}

}  // namespace
}  // namespace velbrin
