// Word encoding, the dictionary index and search, tokenising, read, tokenise and encode_text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "input/input.h"
#include "loop/loop.h"
#include "machine/state.h"
#include "machine/story.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "session/session.h"
#include "tests/support/assembler.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"
#include "text/parse.h"
#include "text/text.h"

namespace velbrin {
namespace {

using test::StoryBuilder;

// The buffers must stay clear of each other. putText writes at least 66 bytes, so the text runs
// from 0x0600 to 0x0641. One read test puts a second text at 0x0680 with its parse table at
// 0x06D0, the terminating keys lie at 0x07C0 and encode_text writes its result at 0x0800.
constexpr uint32_t textAt = 0x0600;
constexpr uint32_t parseAt = 0x0700;
constexpr uint32_t otherDictionaryAt = 0x0C00;

// Packs three Z-characters to a word, five bits each: {17, 6, 18} gives 0x44D2, or 0xC4D2 once
// marked as the last word. The list must hold at least one full group of three, because back()
// needs a word to mark. One or two characters left over at the end would be dropped.
std::vector<uint16_t> pack(const std::vector<int>& z) {
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 2 < z.size(); i += 3)
        words.push_back(static_cast<uint16_t>(z[i] << 10 | z[i + 1] << 5 | z[i + 2]));
    words.back() |= 0x8000;
    return words;
}

// The dictionary form of a word of lower-case letters and A2 punctuation (versions 2+).
std::vector<uint16_t> dictWord(int version, const std::string& text) {
    // The two leading spaces stand in for Z-characters 6 and 7, so that index i in this string is
    // Z-character 6 + i. The search starts at index 2 for that reason: ',' is found at 13 and
    // becomes 5, 19. Capitals and spaces are not in the row and must not be passed.
    static const std::string a2 = "  0123456789.,!?_#'\"/\\-:()";
    // Versions 1 to 3 keep six Z-characters of a word (two words of text), later versions nine
    // (three words).
    size_t k = version <= 3 ? 6 : 9;
    std::vector<int> z;
    for (char c : text) {
        if (c >= 'a' && c <= 'z') {
            z.push_back(c - 'a' + 6);
        } else {
            z.push_back(5);
            z.push_back(6 + static_cast<int>(a2.find(c, 2)));
        }
    }
    // Cuts before padding. The min matters for short words: a plain resize to k would fill the
    // rest with zeros, while the padding has to be 5. The cut may part a shift from its character,
    // so "abcde," in version 3 ends in a bare 5.
    z.resize(std::min(z.size(), k));
    while (z.size() < k) z.push_back(5);
    return pack(z);
}

// Describes a dictionary for putDictionary, which takes it by value and sorts its own copy. The
// entries here can therefore be listed in any order.
struct Dictionary {
    std::string separators;
    std::vector<std::vector<uint16_t>> entries;   // encoded words, sorted when laid out
    // Writes the count as its two's complement, so three entries are stored as 0xFFFD.
    bool negativeCount = false;
};

// Lays out a dictionary and returns the address of each entry, in sorted order.
std::vector<uint32_t> putDictionary(StoryBuilder& b, uint32_t at, Dictionary d) {
    // Vectors compare word by word, which puts the entries in numerical order of their encoded
    // text. The addresses returned follow this order and not the order in which the caller listed
    // the words.
    std::sort(d.entries.begin(), d.entries.end());
    // An entry is longer than its encoded text: 4 bytes of text in versions 1 to 3 and 6 later,
    // each followed by 3 bytes that this function does not write. A search has to step by this
    // length and not by the size of the text.
    int length = b.version() <= 3 ? 7 : 9;
    b.byte(at, static_cast<uint8_t>(d.separators.size()));
    for (size_t i = 0; i < d.separators.size(); ++i) b.byte(at + 1 + static_cast<uint32_t>(i), static_cast<uint8_t>(d.separators[i]));
    // After the separators come the entry length (one byte), the count (one word) and the entries.
    // With three separators p is at + 4, the count is at at + 5 and the first entry at at + 7.
    uint32_t p = at + 1 + static_cast<uint32_t>(d.separators.size());
    b.byte(p, static_cast<uint8_t>(length));
    int count = static_cast<int>(d.entries.size());
    b.word(p + 1, static_cast<uint16_t>(d.negativeCount ? -count : count));
    std::vector<uint32_t> addresses;
    uint32_t e = p + 3;
    for (const auto& words : d.entries) {
        addresses.push_back(e);
        for (size_t i = 0; i < words.size(); ++i) b.word(e + 2 * static_cast<uint32_t>(i), words[i]);
        e += static_cast<uint32_t>(length);
    }
    return addresses;
}

// Where the dictionary put a word (0 when it holds no such word).
uint32_t addressOf(const StoryBuilder& b, uint32_t at, const std::string& word) {
    // Finds the word by a plain scan from the first entry, without lookupWord, so that the tests
    // can check lookupWord against it. It reads the running machine's memory and takes just the
    // version from b, so the story must be installed before the call.
    std::vector<uint16_t> w = dictWord(b.version(), word);
    // The count is read as unsigned. In a dictionary laid out with negativeCount the scan does not
    // stop after the last entry, so ask there for words that it holds.
    uint32_t count = readWord(at + readByte(at) + 2u);
    uint32_t e = at + readByte(at) + 4u;
    for (uint32_t i = 0; i < count; ++i, e += readByte(at + readByte(at) + 1u)) {
        bool same = true;
        for (size_t t = 0; t < w.size(); ++t) same = same && readWord(e + 2 * static_cast<uint32_t>(t)) == w[t];
        if (same) return e;
    }
    return 0;
}

// Lays out a text buffer in the form of versions 5 on: maximum, count, characters. The maximum
// does not limit what is written, and a test uses this to store a count of 6 in a buffer whose
// maximum is 3.
void putText(StoryBuilder& b, uint32_t at, int maximum, const std::string& line) {
    b.byte(at, static_cast<uint8_t>(maximum));
    b.byte(at + 1, static_cast<uint8_t>(line.size()));
    for (size_t i = 0; i < line.size(); ++i) b.byte(at + 2 + static_cast<uint32_t>(i), static_cast<uint8_t>(line[i]));
    // Marks the bytes after the line, so that a stray terminator shows.
    for (uint32_t i = static_cast<uint32_t>(line.size()); i < 64; ++i) b.byte(at + 2 + i, 0xEE);
}

// One entry of the parse table, in a form that whole tables can be compared and printed in.
struct ParseEntry {
    uint32_t address;
    // The length of the word as it stands in the text, even where the dictionary compared fewer
    // characters.
    int length;
    // The offset from the start of the text buffer, so the first character of a version 5 line is
    // at 2 and that of a version 3 line at 1.
    int position;
    bool operator==(const ParseEntry&) const = default;
};

// GoogleTest uses this operator to show the entries when a comparison of tables fails.
std::ostream& operator<<(std::ostream& out, const ParseEntry& e) {
    return out << "{" << e.address << ", " << e.length << ", " << e.position << "}";
}

// Byte 1 of the table is the number of words entered, and the entries follow from byte 2, four
// bytes each: address word, length, position. The second entry therefore starts at parse + 6. Byte
// 0, the maximum, is not looked at.
std::vector<ParseEntry> parseEntries(uint32_t parse) {
    std::vector<ParseEntry> entries;
    for (int k = 0; k < readByte(parse + 1); ++k) {
        uint32_t e = parse + 2 + 4u * static_cast<uint32_t>(k);
        entries.push_back({readWord(e), readByte(e + 2), readByte(e + 3)});
    }
    return entries;
}

// ---------------------------------------------------------------------------------------
// encodeWord

struct EncodeCase {
    const char* name;
    int version;
    const char* text;
    // The full encoded form with its padding: six Z-characters for versions 1 to 3, nine for later
    // ones. The test derives from its size how many words to compare.
    std::vector<int> z;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case's name in place
// of its raw bytes.
void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.name; }

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTable, GivesTheZCharacters) {
    const EncodeCase& c = GetParam();
    StoryBuilder b(c.version);
    b.install();
    // Filled beforehand so that a word encodeWord leaves unwritten does not pass for a result. For
    // versions 1 to 3 two words are compared and the third is not looked at.
    uint16_t out[3] = {0xDEAD, 0xDEAD, 0xDEAD};
    encodeWord(reinterpret_cast<const uint8_t*>(c.text), out);
    std::vector<uint16_t> expected = pack(c.z);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(out[i], expected[i]) << "word " << i;
}

// A character outside the alphabets takes four Z-characters: the shift to A2, 6, then the code in
// two halves of five bits. '<' is 60 = 1 * 32 + 28, hence 5, 6, 1, 28, and 0xE9 is 233 = 7 * 32 +
// 9. Where a word is cut inside such a group, the part that fits stays: "abcd<" keeps 5, 6 and
// "abcde<" keeps the lone 5. In version 1 the digits start one place earlier in A2, so '0' is 7
// there and 8 in version 3.
INSTANTIATE_TEST_SUITE_P(
    Words, EncodeTable,
    ::testing::Values(
        EncodeCase{"v3Lower", 3, "lamp", {17, 6, 18, 21, 5, 5}},
        EncodeCase{"v3CutToSix", 3, "lanterns", {17, 6, 19, 25, 10, 23}},
        EncodeCase{"v3Capital", 3, "Lamp", {4, 17, 6, 18, 21, 5}},
        EncodeCase{"v3DigitInA2", 3, "a1", {6, 5, 9, 5, 5, 5}},
        EncodeCase{"v3EscapeForCharacterOutsideTables", 3, "<", {5, 6, 1, 28, 5, 5}},
        EncodeCase{"v3EscapeCut", 3, "abcd<", {6, 7, 8, 9, 5, 6}},
        EncodeCase{"v3ShiftCutDropsCharacter", 3, "abcde<", {6, 7, 8, 9, 10, 5}},
        EncodeCase{"v3ShiftCutCapital", 3, "abcdeF", {6, 7, 8, 9, 10, 4}},
        EncodeCase{"v3Empty", 3, "", {5, 5, 5, 5, 5, 5}},
        EncodeCase{"v5Lower", 5, "lamp", {17, 6, 18, 21, 5, 5, 5, 5, 5}},
        EncodeCase{"v5ShiftCutDropsCharacter", 5, "abcdefgh<", {6, 7, 8, 9, 10, 11, 12, 13, 5}},
        EncodeCase{"v5NineLetters", 5, "caterpillar", {8, 6, 25, 10, 23, 21, 14, 17, 17}},
        EncodeCase{"v5HighByteEscape", 5, "\xE9", {5, 6, 7, 9, 5, 5, 5, 5, 5}},
        EncodeCase{"v5Punctuation", 5, ",.", {5, 19, 5, 18, 5, 5, 5, 5, 5}},
        EncodeCase{"v1OwnA2Row", 1, "0<", {3, 7, 3, 27, 5, 5}},
        EncodeCase{"v2NoAngleInA2", 2, "<", {3, 6, 1, 28, 5, 5}},
        EncodeCase{"v2Capital", 2, "A", {2, 6, 5, 5, 5, 5}}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Dictionary index and lookupWord

TEST(DictionaryIndex, KeysZeroAnd255AndLookups) {
    // The key is taken from bits 14 to 7 of an entry's first word: the whole first Z-character and
    // the upper three bits of the second. "zz" starts with 0x7FE5, which gives 255, while "zoo"
    // starts with 0x7E94 and gives 253.
    StoryBuilder b(3);
    std::vector<uint16_t> keyZero = {0x0010, 0x8000};   // first Z-character 0
    std::vector<uint16_t> zz = dictWord(3, "zz");          // key 255
    ASSERT_EQ((zz[0] >> 7) & 0xFF, 255);
    Dictionary d{"", {keyZero, dictWord(3, "apple"), dictWord(3, "lamb"), dictWord(3, "lamp"),
                      dictWord(3, "zoo"), zz, dictWord(3, "zzz")}};
    // Sorting moves keyZero to the front, its first word being 0x0010, so at[0] is its address
    // whatever the order of the list above.
    std::vector<uint32_t> at = putDictionary(b, test::dictionaryAt, d);
    b.install();
    // The first entry (key 0) and the last two (key 255) sit at the edges of the index.
    EXPECT_EQ(lookupWord(keyZero.data(), 2), at[0]);
    // "lamb" and "lamp" have the same first word and differ in the second, so the key alone cannot
    // tell them apart.
    for (const char* word : {"apple", "lamb", "lamp", "zoo", "zz", "zzz"}) {
        std::vector<uint16_t> w = dictWord(3, word);
        EXPECT_EQ(lookupWord(w.data(), 2), addressOf(b, test::dictionaryAt, word)) << word;
        // addressOf also returns 0 for a missing word, so without this check two failed searches
        // would count as a match.
        EXPECT_NE(lookupWord(w.data(), 2), 0u) << word;
    }
    // Each of these falls beside words that exist: "aardva" before "apple", "lama" and "lamq" on
    // either side of "lamb" and "lamp", and "zzzz" behind the last entry, where a search must
    // stop.
    for (const char* word : {"aardva", "lama", "lamq", "zzzz", "b"}) {
        std::vector<uint16_t> w = dictWord(3, word);
        EXPECT_EQ(lookupWord(w.data(), 2), 0u) << word;
    }
}

TEST(DictionaryIndex, WholeEntryMustMatch) {
    // Same key: the later words of a match may not come from a different entry.
    StoryBuilder b(5);
    // 0x1000 and 0x1001 both give key 32, so the two entries share a place in the index and the
    // comparison of the words has to decide.
    Dictionary d{"", {{0x1000, 0x0001, 0x8000}, {0x1001, 0x0002, 0x8000}}};
    std::vector<uint32_t> at = putDictionary(b, test::dictionaryAt, d);
    b.install();
    // The first word of one entry with the remaining words of the other, which no entry holds as a
    // whole.
    const uint16_t mixed[3] = {0x1000, 0x0002, 0x8000};
    const uint16_t second[3] = {0x1001, 0x0002, 0x8000};
    // Differs from the second entry in the last bit of the last word, so a comparison that stopped
    // after two words would accept it.
    const uint16_t thirdDiffers[3] = {0x1001, 0x0002, 0x8001};
    EXPECT_EQ(lookupWord(mixed, 3), 0u);
    EXPECT_EQ(lookupWord(second, 3), at[1]);
    EXPECT_EQ(lookupWord(thirdDiffers, 3), 0u);
}

TEST(DictionaryIndex, NegativeCountIsItsAbsoluteValue) {
    StoryBuilder b(5);
    Dictionary d{",", {dictWord(5, "door"), dictWord(5, "open"), dictWord(5, "west")}, true};
    std::vector<uint32_t> at = putDictionary(b, test::dictionaryAt, d);
    // A fourth, uncounted entry right behind: found only if the count were taken as 65533.
    std::vector<uint16_t> zoo = dictWord(5, "zoo");
    // The entries are 9 bytes apart, so at[2] + 9 is where a fourth one would start. "zoo" also
    // sorts after "west", so the order would hold if it were counted.
    for (size_t i = 0; i < zoo.size(); ++i) b.word(at[2] + 9 + 2 * static_cast<uint32_t>(i), zoo[i]);
    b.install();
    for (const char* word : {"door", "open", "west"}) {
        std::vector<uint16_t> w = dictWord(5, word);
        EXPECT_EQ(lookupWord(w.data(), 3), addressOf(b, test::dictionaryAt, word)) << word;
    }
    EXPECT_EQ(lookupWord(zoo.data(), 3), 0u);
}

// Entry lengths and counts at their extremes. With length 0 all entries lie in the same place, and
// 32768 entries of 255 bytes would reach over 8 million bytes, far past the end of a story. The
// lookups must still come to an end.
TEST(DictionaryIndex, HostileHeadersStayBounded) {
    struct Case {
        uint8_t entryLength;
        uint16_t count;
        uint16_t expectedCount;
    };
    // As a signed word 0x8001 is -32767, whose absolute value is 0x7FFF. 0x8000 has no positive
    // counterpart in 16 bits and stays 0x8000. The test uses expectedCount just to tell zero from
    // not zero.
    const Case cases[] = {{0, 0x7FFF, 0x7FFF}, {255, 0x8000, 0x8000}, {0, 0x8001, 0x7FFF}, {9, 0, 0}};
    for (const Case& c : cases) {
        StoryBuilder b(5);
        b.byte(test::dictionaryAt, 0).byte(test::dictionaryAt + 1, c.entryLength).word(test::dictionaryAt + 2, c.count);
        // A word in the first entry's place: found exactly when the header counts any entry.
        const uint16_t first[3] = {0x1400, 0x0000, 0x8000};
        for (int i = 0; i < 3; ++i) b.word(test::dictionaryAt + 4 + 2 * static_cast<uint32_t>(i), first[i]);
        b.install();
        EXPECT_EQ(lookupWord(first, 3) != 0, c.expectedCount != 0) << c.count;
        // Probes above and below the one entry that was written, and one of padding alone: 0x14A5
        // is 5, 5, 5, with the end bit on its last word.
        const uint16_t probes[][3] = {{0x7FFF, 0xFFFF, 0xFFFF}, {0, 0, 0}, {1, 0, 0}, {0x14A5, 0x14A5, 0x94A5}};
        for (const auto& probe : probes) (void)lookupWord(probe, 3);   // returns, whatever it finds
    }
}

TEST(DictionaryIndex, RebuiltOnlyForAnotherAddressOrAfterForget) {
    StoryBuilder b(3);
    putDictionary(b, test::dictionaryAt, Dictionary{"", {dictWord(3, "apple"), dictWord(3, "lamp")}});
    // "apple" sorts first, so a count of 1 covers it and leaves "lamp" in memory as an uncounted
    // entry.
    b.word(test::dictionaryAt + 2, 1);   // only "apple" counted at first
    b.install();
    std::vector<uint16_t> lamp = dictWord(3, "lamp");
    EXPECT_EQ(lookupWord(lamp.data(), 2), 0u);
    // Changes the count in the running machine's memory, behind the back of the index. The lookup
    // below shows that an index already held does not notice.
    writeWord(test::dictionaryAt + 2, 2);
    buildDictionaryIndex(test::dictionaryAt);   // same address: the held index stays
    EXPECT_EQ(lookupWord(lamp.data(), 2), 0u);
    forgetDictionaryIndex();                    // as when a new story is loaded
    buildDictionaryIndex(test::dictionaryAt);
    EXPECT_NE(lookupWord(lamp.data(), 2), 0u);
}

// ---------------------------------------------------------------------------------------
// tokeniseInto (versions 5 to 8)

struct SplitCase {
    const char* name;
    const char* separators;
    // A std::string and not a char pointer, because one line has a zero byte inside it.
    std::string line;
    std::vector<std::pair<std::string, int>> words;   // text and position
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, FindsTheWords) {
    const SplitCase& c = GetParam();
    StoryBuilder b(5);
    Dictionary d{c.separators, {}};
    // "then" and "now" are left out on purpose: addressOf returns 0 for them, which is also the
    // address expected in the table for an unknown word when the flag is 0.
    for (const char* w : {"take", "lamp", ",", ".", "go", "north", "?"}) d.entries.push_back(dictWord(5, w));
    putDictionary(b, test::dictionaryAt, d);
    putText(b, textAt, 80, c.line);
    b.byte(parseAt, 10);
    b.install();
    tokeniseInto(textAt, parseAt, test::dictionaryAt, 0);
    std::vector<ParseEntry> expected;
    for (const auto& [word, position] : c.words)
        expected.push_back({addressOf(b, test::dictionaryAt, word), static_cast<int>(word.size()), position});
    EXPECT_EQ(parseEntries(parseAt), expected);
}

// In "take lamp, then go." the words start at 2, 7, 13 and 18, with the comma at 11 and the full
// stop at 20. When the dictionary lists the punctuation, each mark is an entry of length 1. When
// it does not, the mark still ends the word before it but enters nothing, and the positions of the
// later words stay the same.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitTable,
    ::testing::Values(
        SplitCase{"dictionarySeparatorsAreWords", ".,\"", "take lamp, then go.",
                  {{"take", 2}, {"lamp", 7}, {",", 11}, {"then", 13}, {"go", 18}, {".", 20}}},
        SplitCase{"builtInSeparatorsAreDropped", ".,\"", "go?\tnorth\rnow",
                  {{"go", 2}, {"north", 6}, {"now", 12}}},
        SplitCase{"withoutSeparatorsPunctuationIsDropped", "", "take lamp, then go.",
                  {{"take", 2}, {"lamp", 7}, {"then", 13}, {"go", 18}}},
        SplitCase{"questionMarkAsSeparator", "?", "go?north", {{"go", 2}, {"?", 4}, {"north", 5}}},
        SplitCase{"zeroByteSeparates", "", std::string("go\0north", 8), {{"go", 2}, {"north", 5}}},
        SplitCase{"onlySpaces", ",", "    ", {}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(Tokenise, LongWordLookedUpByNineCharactersKeepsItsLength) {
    StoryBuilder b(5);
    putDictionary(b, test::dictionaryAt, Dictionary{"", {dictWord(5, "abcdefghi")}});
    putText(b, textAt, 80, "xx abcdefghijkl");
    b.byte(parseAt, 5);
    b.install();
    tokeniseInto(textAt, parseAt, test::dictionaryAt, 0);
    // "xx" is at 2 and the space at 4, so the long word starts at 5. It is found under its first
    // nine letters, yet its length is entered as the 12 that were typed.
    std::vector<ParseEntry> expected = {{0, 2, 2}, {addressOf(b, test::dictionaryAt, "abcdefghi"), 12, 5}};
    EXPECT_EQ(parseEntries(parseAt), expected);
}

TEST(Tokenise, EmptyLineEntersNoWords) {
    StoryBuilder b(5);
    putText(b, textAt, 80, "");
    // Puts a stale count of 7 in the table, so that an empty line must write the zero and not just
    // leave the table alone.
    b.byte(parseAt, 5).byte(parseAt + 1, 7);
    b.install();
    tokeniseInto(textAt, parseAt, test::dictionaryAt, 0);
    EXPECT_EQ(readByte(parseAt + 1), 0);
}

// A full parse table takes no more words and nothing is said: stories tokenise many
// times a line. The text buffer is left as it is.
TEST(Tokenise, FullParseBufferIsSilent) {
    // The maxima are the first bytes of the parse table and the text buffer. With a text maximum
    // of 14 the 13 characters of "open the door" leave a single byte free, which must keep its
    // filler as well.
    struct Case {
        int maximum;
        int textMaximum;
        const char* line;
        int entered;
    };
    const Case cases[] = {
        {0, 80, "look", 0},
        {2, 80, "open door", 2},
        {2, 80, "open the door", 2},
        {2, 14, "open the door", 2},
    };
    for (const Case& c : cases) {
        StoryBuilder b(5);
        putText(b, textAt, c.textMaximum, c.line);
        b.byte(parseAt, static_cast<uint8_t>(c.maximum));
        b.install();
        testfe::reset();
        tokeniseInto(textAt, parseAt, test::dictionaryAt, 0);
        flushAllOutput();
        size_t n = std::string(c.line).size();
        EXPECT_EQ(readByte(parseAt + 1), c.entered) << c.line;
        EXPECT_EQ(readByte(textAt + 2 + static_cast<uint32_t>(n)), 0xEE) << c.line << ": nothing after the text";
        EXPECT_FALSE(machine.haltRequested);
        EXPECT_EQ(testfe::echoed, "") << c.line;
    }
}

TEST(Tokenise, FlagKeepsTheAddressOfUnknownWords) {
    StoryBuilder b(5);
    putDictionary(b, test::dictionaryAt, Dictionary{"", {dictWord(5, "lamp")}});
    putText(b, textAt, 80, "lamp xyzzy");
    b.byte(parseAt, 5);
    // Fills the address of both entries. "lamp" must replace its filler because it is found,
    // "xyzzy" must keep it.
    for (uint32_t k = 0; k < 2; ++k) b.word(parseAt + 2 + 4 * k, 0xBEEF);
    b.install();
    tokeniseInto(textAt, parseAt, test::dictionaryAt, 1);
    std::vector<ParseEntry> expected = {{addressOf(b, test::dictionaryAt, "lamp"), 4, 2}, {0xBEEF, 5, 7}};
    EXPECT_EQ(parseEntries(parseAt), expected);
    // The same buffers once more with flag 0: the address kept before now becomes 0.
    tokeniseInto(textAt, parseAt, test::dictionaryAt, 0);
    expected[1].address = 0;
    EXPECT_EQ(parseEntries(parseAt), expected);
}

// The tokenise opcode through the loop, on the story as it stands.
void tokenise(std::initializer_list<test::Operand> ops) { EXPECT_TRUE(test::runInstruction(5, "tokenise", ops)); }

TEST(Tokenise, OpcodeDictionaryOperand) {
    StoryBuilder b(5);
    putDictionary(b, test::dictionaryAt, Dictionary{",", {dictWord(5, "lamp"), dictWord(5, ",")}});
    putDictionary(b, otherDictionaryAt, Dictionary{"", {dictWord(5, "xyzzy")}});
    putText(b, textAt, 80, "lamp,xyzzy");
    b.byte(parseAt, 5);
    b.install();
    uint32_t lamp = addressOf(b, test::dictionaryAt, "lamp");
    uint32_t comma = addressOf(b, test::dictionaryAt, ",");
    uint32_t xyzzy = addressOf(b, otherDictionaryAt, "xyzzy");

    // Another dictionary: its words are found, the header's separators still split.
    tokenise({textAt, parseAt, otherDictionaryAt});
    // The comma is a word here although the other dictionary lists no separators, and its address
    // is 0 because that dictionary does not hold it.
    std::vector<ParseEntry> other = {{0, 4, 2}, {0, 1, 6}, {xyzzy, 5, 7}};
    EXPECT_EQ(parseEntries(parseAt), other);

    std::vector<ParseEntry> header = {{lamp, 4, 2}, {comma, 1, 6}, {0, 5, 7}};
    tokenise({textAt, parseAt});
    EXPECT_EQ(parseEntries(parseAt), header);

    // Dictionary 0 names the story's own dictionary, not the header bytes at address 0.
    tokenise({textAt, parseAt, otherDictionaryAt});
    // The call before has left the other dictionary's results in the table, so this one passes
    // only if it really looks the words up again in the story's dictionary.
    tokenise({textAt, parseAt, 0, 0});
    EXPECT_EQ(parseEntries(parseAt), header);

    // Flag operand with the other dictionary: unknown words keep what the story left.
    for (uint32_t k = 0; k < 3; ++k) writeWord(parseAt + 2 + 4 * k, 0x1234);
    tokenise({textAt, parseAt, otherDictionaryAt, 1});
    std::vector<ParseEntry> flagged = {{0x1234, 4, 2}, {0x1234, 1, 6}, {xyzzy, 5, 7}};
    EXPECT_EQ(parseEntries(parseAt), flagged);
}

TEST(Tokenise, OpcodeTakesTheTextUnchanged) {
    StoryBuilder b(5);
    putDictionary(b, test::dictionaryAt, Dictionary{"", {dictWord(5, "lamp")}});
    putText(b, textAt, 80, "LAMP lamp");
    b.byte(parseAt, 5);
    b.install();
    tokenise({textAt, parseAt});
    // tokenise does not fold case, so "LAMP" is unknown while "lamp" is found. Lowering the
    // letters is done by read, as the tests of read with capitals show.
    std::vector<ParseEntry> expected = {{0, 4, 2}, {addressOf(b, test::dictionaryAt, "lamp"), 4, 7}};
    EXPECT_EQ(parseEntries(parseAt), expected);
    EXPECT_EQ(readByte(textAt + 2), 'L');
}

// ---------------------------------------------------------------------------------------
// encode_text

// encode_text takes exactly its length's characters from `from`: no word is looked for
// (separators are characters like others) and nothing past them counts.
TEST(EncodeText, EncodesLengthCharactersFromFrom) {
    StoryBuilder b(5);
    putDictionary(b, test::dictionaryAt, Dictionary{";", {}});
    b.install();
    uint32_t coded = 0x0800;
    auto run = [&](const char* text, uint16_t length, uint16_t from) {
        // Clears the 16 bytes after use by an earlier call, as the text is followed by zeros.
        // Texts must fit in 16 bytes, and they start at textAt itself, with no maximum or count in
        // front.
        for (uint32_t i = 0; i < 16; ++i) writeByte(textAt + i, i < std::string(text).size() ? text[i] : 0);
        EXPECT_TRUE(test::runInstruction(5, "encode_text", {textAt, length, from, static_cast<int>(coded)}));
        return std::vector<uint16_t>{readWord(coded), readWord(coded + 2), readWord(coded + 4)};
    };
    // The offset counts from the address given, so 4 in "the lamp. go" is the 'l', and the length
    // of 4 stops before the full stop. A length of 20 runs past the end of "caterpillar", but nine
    // letters have filled the result by then.
    EXPECT_EQ(run("caterpillar", 3, 0), dictWord(5, "cat"));
    EXPECT_EQ(run("caterpillar", 20, 0), dictWord(5, "caterpill"));
    EXPECT_EQ(run("the lamp. go", 4, 4), dictWord(5, "lamp"));
    EXPECT_EQ(run("lampx", 4, 0), dictWord(5, "lamp"));
    // ';' is 59 = 1 * 32 + 27, so it takes 5, 6, 1, 27. With "go" before it that makes six
    // Z-characters, which leaves room for "nor".
    EXPECT_EQ(run("go;north", 8, 0), pack({12, 20, 5, 6, 1, 27, 19, 20, 23}));   // ';' escaped in place
    EXPECT_EQ(run("x;north", 1, 1), pack({5, 6, 1, 27, 5, 5, 5, 5, 5}));          // ';' by itself
    EXPECT_EQ(run("lamp", 0, 0), pack({5, 5, 5, 5, 5, 5, 5, 5, 5}));
    // A zero byte is a character like others outside the alphabets: the escape.
    EXPECT_EQ(run("lamp", 6, 0), pack({17, 6, 18, 21, 5, 6, 0, 0, 5}));
}

// ---------------------------------------------------------------------------------------
// read, run through the instruction loop with keys from the test front end

constexpr uint16_t resultGlobal = 17;
constexpr uint32_t terminatorsAt = 0x07C0;

// What a test of read can vary. The defaults make a version 3 story that knows "open" and "door",
// with buffers large enough for both.
struct ReadSetup {
    int version = 3;
    int textMaximum = 40;
    int parseMaximum = 10;
    bool parseGiven = true;     // false: read has the text operand only
    // Just the operand given to read. readStory sets up the table at parseAt whatever stands here,
    // so 0 tests a read that is told of no table.
    uint16_t parse = parseAt;
    std::vector<std::string> words = {"open", "door"};
    std::string preloaded;            // versions 5 on: text already in the buffer
    std::vector<uint8_t> terminators;  // versions 5 on: the header's table, zero added
};

// Builds a story whose code is one read and a quit, with a print before them when text is
// preloaded. The caller installs it, usually through runRead.
StoryBuilder readStory(const ReadSetup& s) {
    StoryBuilder b(s.version);
    Dictionary d{"", {}};
    for (const std::string& w : s.words) d.entries.push_back(dictWord(s.version, w));
    putDictionary(b, test::dictionaryAt, d);
    // The 62 bytes are the 31 default words ahead of the first object, and offset 7 of its entry
    // points to the name. The name is two words long, so the end bit that pack sets on the first
    // has to be cleared. Variable 16 is the first global, where these versions look for the
    // location.
    if (s.version <= 3) {
        // Object 1, "hall", is the location that the status line shows.
        b.word(test::objectsAt + 62 + 7, 0x1500);
        b.byte(0x1500, 2);
        b.word(0x1501, pack({13, 6, 17})[0] & 0x7FFF).word(0x1503, pack({17, 5, 5})[0]);
        b.global(16, 1);
    }
    // A value that read would not store, so a test can tell that versions 1 to 4 store no result.
    b.global(resultGlobal, 0xAAAA);
    putText(b, textAt, s.textMaximum, s.preloaded);
    // Versions 1 to 4 keep no count: byte 1 is where the text goes.
    if (s.version <= 4) b.byte(textAt + 1, 0xEE);
    // A false count of 0x77 shows whether read wrote the number of words.
    b.byte(parseAt, static_cast<uint8_t>(s.parseMaximum)).byte(parseAt + 1, 0x77);
    if (!s.terminators.empty()) {
        for (size_t i = 0; i < s.terminators.size(); ++i) b.byte(terminatorsAt + static_cast<uint32_t>(i), s.terminators[i]);
        b.byte(terminatorsAt + static_cast<uint32_t>(s.terminators.size()), 0);
        // The header word at 0x2E holds the address of the table of terminating keys, and the zero
        // written above ends that table.
        b.word(0x2E, terminatorsAt);
    }
    using namespace test;
    Asm code(b);
    // The story shows the preloaded text as typed, as a story does.
    if (!s.preloaded.empty()) code.op("print", {}, text(s.preloaded));
    std::vector<Operand> operands = {large(textAt)};
    if (s.parseGiven) operands.push_back(large(s.parse));
    if (s.version >= 5)
        code.op("aread", operands, store(g(resultGlobal)));
    else
        code.op("sread", operands);
    code.op("quit");
    return b;
}

// Pass install as false when the test has already installed the story and prepared memory that a
// new install would overwrite. The front end is reset before the keys are queued, so that its echo
// begins with this run, and the flush at the end brings out text still held by the word wrap.
void runRead(const StoryBuilder& b, const std::string& keys, bool install = true) {
    if (install) {
        b.install();
        reinitialise(true);   // as at start: the screen layout of the version
    }
    testfe::reset();
    testfe::queueKeys(keys);
    runInstructionLoop({20});
    flushAllOutput();
}

// The text buffer from byte 1 as read left it: in versions 5 on the count and the characters
// after it, in earlier versions the characters and their zero. Bytes that read did not touch
// show as 0xEE, up to byte 12.
std::string textBytes() {
    // Twelve bytes are enough for "open door" with its count or its zero. The filler is removed
    // from the end alone, so a filler byte left between written ones would still show.
    std::string bytes;
    for (uint32_t i = 1; i <= 12; ++i) bytes.push_back(static_cast<char>(readByte(textAt + i)));
    while (!bytes.empty() && bytes.back() == '\xEE') bytes.pop_back();
    return bytes;
}

// The length goes in as one character, so counted("") is a string holding a single zero byte and
// not an empty string.
std::string counted(const std::string& line) { return std::string(1, static_cast<char>(line.size())) + line; }
std::string terminated(const std::string& line) { return line + std::string(1, '\0'); }

// The limit of 64 ends the scan in versions 1 to 4 even when read has left no zero.
std::string storedLine(int version) {
    std::string line;
    if (version >= 5) {
        for (uint32_t i = 0; i < readByte(textAt + 1); ++i) line.push_back(static_cast<char>(readByte(textAt + 2 + i)));
    } else {
        for (uint32_t i = 1; i < 64 && readByte(textAt + i) != 0; ++i) line.push_back(static_cast<char>(readByte(textAt + i)));
    }
    return line;
}

TEST(Read, OpenDoorInEveryVersion) {
    struct Case {
        int version;
        const char* keys;
    };
    // Some lines are typed with capitals, and the buffer is expected in lower case throughout.
    const Case cases[] = {{1, "open door\r"}, {2, "open door\r"}, {3, "OPEN Door\r"},
                          {4, "open door\r"}, {5, "Open DOOR\r"}, {8, "open door\r"}};
    for (const Case& c : cases) {
        ReadSetup setup;
        setup.version = c.version;
        StoryBuilder b = readStory(setup);
        runRead(b, c.keys);
        EXPECT_FALSE(machine.fatalStop) << c.version;
        bool counts = c.version >= 5;
        EXPECT_EQ(textBytes(), counts ? counted("open door") : terminated("open door")) << c.version;
        // Positions are offsets into the text buffer: where the first character is stored.
        int first = counts ? 2 : 1;
        std::vector<ParseEntry> expected = {{addressOf(b, test::dictionaryAt, "open"), 4, first},
                                            {addressOf(b, test::dictionaryAt, "door"), 4, first + 5}};
        // Makes sure that the expected addresses are real ones, since addressOf returns 0 for a
        // word that is not there.
        EXPECT_NE(expected[0].address, 0u);
        EXPECT_EQ(parseEntries(parseAt), expected) << c.version;
        // 13 is Return, the key that ended the line. Earlier versions have no store operand, so
        // the filler stays in the global.
        EXPECT_EQ(test::globalValue(resultGlobal), counts ? 13 : 0xAAAA) << c.version;
    }
}

TEST(Read, StatusLineIsRedrawnFirstInVersions1To3) {
    for (int version : {3, 5}) {
        ReadSetup setup;
        setup.version = version;
        runRead(readStory(setup), "look\r");
        // rfind with position 0 tests for a prefix, so "hall" elsewhere in the row would not
        // count.
        bool shown = testfe::rowText(0).rfind(" hall", 0) == 0;
        EXPECT_EQ(shown, version <= 3) << testfe::rowText(0);
    }
}

TEST(Read, EmptyLine) {
    for (int version : {3, 5}) {
        ReadSetup setup;
        setup.version = version;
        runRead(readStory(setup), "\r");
        // This byte has two meanings with the same value here: the zero that ends an empty line in
        // version 3, and the count of an empty line in version 5.
        EXPECT_EQ(readByte(textAt + 1), 0);
        EXPECT_EQ(readByte(parseAt + 1), 0);
        EXPECT_EQ(test::globalValue(resultGlobal), version >= 5 ? 13 : 0xAAAA);
    }
}

// Versions 1 to 4 take byte 0 - 1 characters and their zero; versions 5 on byte 0
// characters and their count. Nothing after them is touched.
TEST(Read, SmallTextBuffersAreNeverOverrun) {
    struct Case {
        int version;
        int textMaximum;
        const char* keys;
        std::string bytes;
    };
    // In version 3 a maximum of 2 leaves room for one character and its zero, and a maximum of 1
    // for the zero alone. With 0 nothing may be written, so textBytes finds filler and returns an
    // empty string. In version 5 the same maximum holds one character more, because the count lies
    // outside it.
    const Case cases[] = {
        {3, 0, "abc\r", ""},   {3, 1, "abc\r", terminated("")},       {3, 2, "abc\r", terminated("a")},
        {3, 4, "abcdef\r", terminated("abc")},
        {5, 0, "abc\r", counted("")}, {5, 1, "abc\r", counted("a")},  {5, 2, "abc\r", counted("ab")},
        {5, 4, "abcdef\r", counted("abcd")},
    };
    for (const Case& c : cases) {
        ReadSetup setup;
        setup.version = c.version;
        setup.textMaximum = c.textMaximum;
        runRead(readStory(setup), c.keys);
        EXPECT_FALSE(machine.fatalStop);
        EXPECT_EQ(textBytes(), c.bytes) << c.version << " " << c.textMaximum;
    }
}

TEST(Read, WithoutParseBufferNothingIsTokenised) {
    for (bool parseGiven : {false, true}) {
        ReadSetup setup;
        setup.parseGiven = parseGiven;
        setup.parse = 0;
        StoryBuilder b = readStory(setup);
        b.install();
        reinitialise(true);
        // Copied after reinitialise, so that what the start itself writes to the header is not
        // taken for a change by read. The run below must not install again, or a wrong write could
        // not be told apart.
        std::vector<uint8_t> header(loaded.storyImage, loaded.storyImage + 12);
        runRead(b, "open door\r", false);
        EXPECT_FALSE(machine.fatalStop);
        EXPECT_EQ(storedLine(3), "open door");
        // A table at address 0 would have its count in byte 1 and its first entries from byte 2,
        // so these are the bytes that would change.
        for (uint32_t i = 1; i < 12; ++i) EXPECT_EQ(readByte(i), header[i]) << "header byte " << i;
    }
}

TEST(Read, LongWordsAreFoundByTheirFirstCharactersAndKeepTheirLength) {
    struct Case {
        int version;
        const char* entry;
        const char* typed;
        bool found;
    };
    // dictWord cuts "abcdefxyz" to "abcdef" in version 3, which is what the typed word is cut to
    // as well. Version 4 keeps nine letters, and there "abcdefxyz" and "abcdefghi" differ.
    const Case cases[] = {
        {3, "abcdef", "abcdefgh", true},
        {3, "abcdefxyz", "abcdefgh", true},     // versions 1 to 3 compare six Z-characters
        {4, "abcdefghi", "abcdefghijk", true},
        {4, "abcdefxyz", "abcdefghijk", false},  // version 4 compares nine
        {5, "abcdefghi", "abcdefghijkl", true},
    };
    for (const Case& c : cases) {
        ReadSetup setup;
        setup.version = c.version;
        setup.words = {c.entry};
        StoryBuilder b = readStory(setup);
        runRead(b, std::string(c.typed) + "\r");
        std::vector<ParseEntry> entries = parseEntries(parseAt);
        // Has to stop the test on failure, because the lines below use the first entry.
        ASSERT_EQ(entries.size(), 1u) << c.typed;
        EXPECT_EQ(entries[0].address, c.found ? addressOf(b, test::dictionaryAt, c.entry) : 0u) << c.typed;
        EXPECT_EQ(entries[0].length, static_cast<int>(std::string(c.typed).size()));
        EXPECT_EQ(entries[0].position, c.version >= 5 ? 2 : 1);
    }
}

TEST(Read, TooManyWordsInVersion3AreLeftOutSilently) {
    struct Case {
        int parseMaximum;
        const char* keys;
        int entered;
    };
    const Case cases[] = {{1, "open door\r", 1}, {2, "open door\r", 2}, {0, "open\r", 0}};
    for (const Case& c : cases) {
        ReadSetup setup;
        setup.parseMaximum = c.parseMaximum;
        runRead(readStory(setup), c.keys);
        EXPECT_FALSE(machine.fatalStop);
        EXPECT_EQ(readByte(parseAt + 1), c.entered) << c.keys;
        std::string line = c.keys;
        line.pop_back();
        EXPECT_EQ(testfe::echoed, line + "\n") << c.parseMaximum << ": only the typed line is shown";
        // The text keeps its zero and nothing after it is written.
        EXPECT_EQ(textBytes(), terminated(line)) << c.parseMaximum;
    }
}

TEST(Read, Version5ReadUsesTheHeaderDictionaryAgain) {
    ReadSetup setup;
    setup.version = 5;
    StoryBuilder b = readStory(setup);
    // The same word in a second dictionary at another address. If read went on with the dictionary
    // used last, "door" would get this address and "open" none.
    putDictionary(b, otherDictionaryAt, Dictionary{"", {dictWord(5, "door")}});
    putText(b, 0x0680, 40, "door");
    b.byte(0x06D0, 5);
    b.install();
    reinitialise(true);
    tokenise({0x0680, 0x06D0, otherDictionaryAt});
    ASSERT_EQ(readWord(0x06D0 + 2), addressOf(b, otherDictionaryAt, "door")) << "the other dictionary is held";
    // Not installed again, so that read meets the state which the tokenise above has left.
    runRead(b, "open door\r", false);
    std::vector<ParseEntry> expected = {{addressOf(b, test::dictionaryAt, "open"), 4, 2},
                                        {addressOf(b, test::dictionaryAt, "door"), 4, 7}};
    EXPECT_EQ(parseEntries(parseAt), expected);
}

// The keys of the header's table end input like Return, and read stores the one that did.
TEST(Read, TerminatingKeysEndTheLine) {
    const std::string up(1, static_cast<char>(keyUp)), down(1, static_cast<char>(keyDown));
    const std::string f1(1, static_cast<char>(keyF1)), pad9(1, static_cast<char>(keyPad9));
    const std::string esc(1, static_cast<char>(keyEscape));
    struct Case {
        std::vector<uint8_t> table;
        std::string keys;
        const char* line;
        int terminator;
    } cases[] = {
        {{}, "ab" + down + "c\r", "abc", 13},              // no table: Down is the editor's
        {{130}, "ab" + down + "c\r", "ab", 130},
        {{130}, "ab" + up + "c\r", "abc", 13},
        {{133, 154}, "x" + pad9, "x", 154},
        {{255}, "go" + f1, "go", 133},                     // 255: every key that may end input
        {{255}, "go" + up, "go", 129},
        {{27, 13, 'a', 133}, "a" + esc + "b" + f1, "ab", 133},   // only 129 to 154 and 252 to 254 count
    };
    // Each line makes one word, so the count in the parse table is 1 whichever key ended it. The
    // global receives the code of that key, such as 130 for Down, and 13 when Return did it.
    for (const Case& c : cases) {
        ReadSetup setup;
        setup.version = 5;
        setup.terminators = c.table;
        StoryBuilder b = readStory(setup);
        resetInput();
        runRead(b, c.keys);
        EXPECT_EQ(storedLine(5), c.line) << c.keys;
        EXPECT_EQ(test::globalValue(resultGlobal), c.terminator) << c.keys;
        EXPECT_EQ(readByte(parseAt + 1), 1) << "the line is tokenised as after Return";
        EXPECT_FALSE(machine.fatalStop);
    }
}

// A count already in byte 1 is text the story printed as typed: the player edits it, and
// it is neither shown nor echoed twice.
TEST(Read, PreloadedTextIsEditedWhereTheStoryPrintedIt) {
    const std::string left(1, static_cast<char>(keyLeft));
    // The echo is the printed text, then what the editor adds from the first change on. For "abc",
    // two steps left and an 'x' make "axbc", and "xbc" is echoed after "abc". For "look", two
    // deletions and "ve" make "love", and just "ve" is added.
    struct Case {
        const char* preloaded;
        std::string keys;
        const char* line;
        const char* echoed;   // everything the story and the editor sent to the streams
    } cases[] = {
        {"open", " door\r", "open door", "open door\n"},
        {"open", "\r", "open", "open\n"},
        {"look", "\b\bve\r", "love", "lookve\n"},            // what was echoed stays echoed
        {"abc", left + left + "x\r", "axbc", "abcxbc\n"},
        {"door", "\x01o\r", "odoor", "doorodoor\n"},
    };
    for (const Case& c : cases) {
        ReadSetup setup;
        setup.version = 5;
        setup.preloaded = c.preloaded;
        StoryBuilder b = readStory(setup);
        runRead(b, c.keys);
        EXPECT_EQ(storedLine(5), c.line) << c.preloaded;
        // Return has moved the cursor down one row, so the finished line is in the row above it.
        EXPECT_EQ(testfe::rowText(grid.cursor.row - 1), c.line) << "the line once, where the story printed it";
        EXPECT_EQ(testfe::echoed, c.echoed) << c.preloaded;
    }
}

// A count above byte 0 is taken as byte 0.
TEST(Read, PreloadedTextIsCutToTheBuffer) {
    ReadSetup setup;
    setup.version = 5;
    setup.textMaximum = 3;
    setup.preloaded = "abcdef";
    runRead(readStory(setup), "\r");
    // Compares the count and the three characters that fit. The "def" stored by putText still lies
    // behind them and is left out of the comparison.
    EXPECT_EQ(textBytes().substr(0, 4), counted("abc"));
}

}  // namespace
}  // namespace velbrin
