// ZSCII and Unicode: the translation tables, print_unicode, check_unicode, the capture's
// ZSCII and the lower case of the extra characters.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>

#include "chars/charset.h"
#include "machine/state.h"
#include "machine/story.h"
#include "screen/output.h"
#include "tests/support/assembler.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

namespace velbrin {
namespace {

using test::Asm;
using test::g;
using test::store;
using test::StoryBuilder;

constexpr uint32_t extensionAt = 0x0800;
constexpr uint32_t unicodeTableAt = 0x0820;
constexpr uint32_t captureAt = 0x0900;

// A story translation table: ZSCII 155 = 'α', 156 = 'Α', 157 = 'ß', 158 = a surrogate.
void putStoryTable(StoryBuilder& b) {
    b.word(header::extensionTable, extensionAt).word(extensionAt, 3).word(extensionAt + 6, unicodeTableAt);
    b.byte(unicodeTableAt, 4);
    b.word(unicodeTableAt + 1, 0x3B1).word(unicodeTableAt + 3, 0x391).word(unicodeTableAt + 5, 0xDF).word(unicodeTableAt + 7, 0xD800);
}

std::string run(StoryBuilder& b, void (*code)(Asm&)) {
    testfe::reset();
    Asm a(b);
    code(a);
    a.op("quit");
    a.run();
    EXPECT_FALSE(machine.fatalStop);
    flushAllOutput();
    return testfe::echoed;
}

TEST(Charset, ExtraCharactersThroughTheDefaultOrTheStoryTable) {
    auto printCodes = [](Asm& a) {
        for (int z : {155, 156, 157, 158, 223, 224, 251, 130, 0, int{'x'}, 13, int{'y'}}) a.op("print_char", {z});
    };
    StoryBuilder standard(5);
    // 155..157 and 223 from the default table; 224 and up untranslated; 0 prints nothing.
    EXPECT_EQ(run(standard, printCodes), "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC2\xBF???x\ny");
    StoryBuilder own(5);
    putStoryTable(own);
    // The story's four entries; a surrogate and every code past the table print '?'.
    EXPECT_EQ(run(own, printCodes), "\xCE\xB1\xCE\x91\xC3\x9F?????x\ny");
    // Version 3 has no extension table: the default one holds.
    StoryBuilder v3(3);
    putStoryTable(v3);
    v3.install();
    EXPECT_EQ(unicodeFromZscii(155), 0xE4);
}

TEST(Charset, PrintUnicodeAndCheckUnicode) {
    StoryBuilder b(5);
    putStoryTable(b);
    auto code = [](Asm& a) {
        for (int u : {0xE9, 0x3B1, 0xD800, 0x85, int{'a'}}) a.op("print_unicode", {u});
        int global = 16;
        for (int u : {int{'a'}, 0x3B1, 0xE9, 0xD800, 0x7F}) a.op("check_unicode", {u}, store(g(global++)));
    };
    EXPECT_EQ(run(b, code), "\xC3\xA9\xCE\xB1??a");
    // Shown and typed; shown only; neither.
    EXPECT_EQ(test::globalValue(16), 3);
    EXPECT_EQ(test::globalValue(17), 3);
    EXPECT_EQ(test::globalValue(18), 1);
    EXPECT_EQ(test::globalValue(19), 0);
    EXPECT_EQ(test::globalValue(20), 0);
    // A front end without Greek: '?' and bit 0 clear.
    StoryBuilder narrow(5);
    putStoryTable(narrow);
    auto greek = [](Asm& a) {
        a.op("print_unicode", {0x3B1});
        a.op("check_unicode", {0x3B1}, store(g(16)));
    };
    testfe::reset();
    testfe::showLimit = 0x100;
    Asm a(narrow);
    greek(a);
    a.op("quit");
    a.run();
    flushAllOutput();
    EXPECT_EQ(testfe::echoed, "?");
    EXPECT_EQ(test::globalValue(16), 2);
    testfe::reset();
}

TEST(Charset, CaptureStoresZscii) {
    StoryBuilder b(5);
    putStoryTable(b);
    auto code = [](Asm& a) {
        a.op("output_stream", {3, static_cast<int>(captureAt)});
        a.op("print_unicode", {0x3B1});   // in the table: ZSCII 155
        a.op("print_unicode", {0xE9});    // not in the story's table
        a.op("print_char", {157});
        a.op("output_stream", {-3});
    };
    run(b, code);
    EXPECT_EQ(readWord(captureAt), 3);
    EXPECT_EQ(readByte(captureAt + 2), 155);
    EXPECT_EQ(readByte(captureAt + 3), '?');
    EXPECT_EQ(readByte(captureAt + 4), 157);
}

TEST(Charset, LowerCaseWhereTheTableHoldsIt) {
    StoryBuilder own(5);
    putStoryTable(own);
    own.install();
    EXPECT_EQ(lowerZscii(156), 155);   // 'Α' to 'α'
    EXPECT_EQ(lowerZscii(157), 157);   // 'ß' has no other case
    EXPECT_EQ(lowerZscii('Q'), 'q');
    StoryBuilder standard(5);
    standard.install();
    EXPECT_EQ(lowerZscii(158), 155);   // 'Ä' to 'ä'
    EXPECT_EQ(lowerZscii(221), 220);   // 'Œ' to 'œ'
    EXPECT_EQ(lowerZscii(162), 162);   // '»'
}

// The default table of extra characters from ZSCII 155, written out, and the lower case
// of each: itself where the table has no other case (ß, ÿ, the marks, the pound sign).
constexpr char16_t defaultTable[] = u"äöüÄÖÜß»«ëïÿËÏáéíóúýÁÉÍÓÚÝàèìòùÀÈÌÒÙâêîôûÂÊÎÔÛåÅøØãñõÃÑÕæÆçÇþðÞÐ£œŒ¡¿";
constexpr char16_t defaultLower[] = u"äöüäöüß»«ëïÿëïáéíóúýáéíóúýàèìòùàèìòùâêîôûâêîôûååøøãñõãñõææççþðþð£œœ¡¿";
static_assert(std::size(defaultTable) - 1 == 223 - 155 + 1 && std::size(defaultLower) == std::size(defaultTable));

TEST(Charset, EveryDefaultCharacterAndItsLowerCase) {
    for (int version : {3, 5}) {
        StoryBuilder standard(version);
        standard.install();
        for (int z = 155; z <= 223; ++z) {
            SCOPED_TRACE("ZSCII " + std::to_string(z) + " in version " + std::to_string(version));
            const char16_t u = defaultTable[z - 155];
            EXPECT_EQ(unicodeFromZscii(static_cast<uint8_t>(z)), u);
            EXPECT_EQ(zsciiFromUnicode(u), z);
            std::u16string_view table(defaultTable);
            int lower = 155 + static_cast<int>(table.find(defaultLower[z - 155]));
            EXPECT_EQ(lowerZscii(static_cast<uint8_t>(z)), lower);
        }
    }
}

TEST(Charset, Utf8) {
    char bytes[3];
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(encodeUtf8('a', bytes))), "a");
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(encodeUtf8(0xE9, bytes))), "\xC3\xA9");
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(encodeUtf8(0x20AC, bytes))), "\xE2\x82\xAC");
    EXPECT_EQ(plainTextBytes(codeWrapMark, bytes), 0);
    EXPECT_EQ(plainTextBytes(codeStyleBase + 1, bytes), 0);
    EXPECT_EQ(plainTextBytes(codeNewLine, bytes), 1);
}

}  // namespace
}  // namespace velbrin
