// The version 6 screen: its windows' start, properties, attributes, colours and layout of
// text, through the opcodes run by the loop on the recording front end (80 by 24 pixels,
// a character a pixel).
#include <gtest/gtest.h>

#include "machine/story.h"
#include "screen/output.h"
#include "screen/v6.h"
#include "tests/support/assembler.h"
#include "tests/support/test_frontend.h"
#include "tests/unit/screen_fixture.h"

namespace velbrin {
namespace {

using test::startV6;

// The value goes through global 16, overwriting whatever an earlier instruction stored there, so a
// test must read its own stored result before calling this.
uint16_t prop(int window, int property) {
    EXPECT_TRUE(test::runInstruction(6, "get_wind_prop", {window, property}, test::store(test::g(16))));
    return test::globalValue(16);
}

void run(std::string_view name, std::initializer_list<test::Operand> ops) {
    EXPECT_TRUE(test::runInstruction(6, name, ops)) << name;
}

TEST(V6Windows, StartAsEveryStoryFindsThem) {
    startV6();
    // Positions count from 1. Properties 0 to 3 are top, left, height and width, and 4 and 5 the
    // cursor's row and column. Property 14 adds up attributes: wrapping 1, scrolling 2, transcript
    // 4 and buffering 8, so window 0 has all four and the others only buffering. Property 13 packs
    // the font's height and width into one byte each.
    struct Case {
        int window, property;
        uint16_t value;
    } cases[] = {
        {0, 0, 1}, {0, 1, 1}, {0, 2, 24}, {0, 3, 80}, {0, 4, 1}, {0, 5, 1}, {0, 14, 15},
        {1, 0, 1}, {1, 2, 0}, {1, 3, 80}, {1, 14, 8},
        {2, 2, 0}, {2, 3, 0}, {2, 14, 8}, {7, 14, 8},
        {0, 12, 1}, {0, 13, 0x0101}, {0, 11, 0x0101}, {0, 16, 0x0000}, {0, 17, 0x7FFF},
    };
    for (const Case& c : cases) EXPECT_EQ(prop(c.window, c.property), c.value) << "window " << c.window << " property " << c.property;
    EXPECT_TRUE(v6.active);
    EXPECT_EQ(readWord(0x22), 80) << "screen width in pixels";
    EXPECT_EQ(readWord(0x24), 24) << "screen height in pixels";
    EXPECT_EQ(readByte(0x26), 1) << "font height";
    EXPECT_EQ(readByte(0x27), 1) << "font width";
    EXPECT_EQ(readByte(0x1E), 6) << "interpreter number";
    EXPECT_EQ(readByte(header::flags1) & 2, 0) << "no pictures to draw";
}

TEST(V6Windows, PutWindPropSetsWhatGetWindPropReads) {
    startV6();
    for (int property : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 15}) {
        // The value differs for each property, so a read of the wrong one would not match. Style
        // is tried apart with 3, as 40 + 10 has bits that no style uses.
        run("put_wind_prop", {3, property, 40 + property});
        EXPECT_EQ(prop(3, property), 40 + property) << "property " << property;
    }
    run("put_wind_prop", {3, 10, 3});
    EXPECT_EQ(prop(3, 10), 3) << "style";
}

TEST(V6Windows, WindowStyleSetsAddsClearsOrInverts) {
    struct Case {
        int op;
        uint16_t flags, after;
    } cases[] = {{0, 5, 5}, {1, 5, 13}, {2, 9, 0}, {3, 9, 1}};
    // Starting from 8, setting 5 gives 5, adding 5 gives 13, clearing 9 gives 0 and inverting 9
    // gives 1. The window is started afresh for each case because the results depend on that 8.
    for (const Case& c : cases) {
        startV6();
        run("window_style", {2, c.flags, c.op});   // window 2 starts with buffering (8)
        EXPECT_EQ(prop(2, 14), c.after) << "op " << c.op;
    }
}

TEST(V6Windows, ColoursByNumberTakeAWindow) {
    // True colours hold five bits each of red, green and blue, with red lowest, so 0x001D is red
    // alone. Property 11 has the background number in its high byte and the foreground in its low
    // one: 3 on 10 reads 0x0A03. Transparent has no true colour and reads as 0xFFFC, which is -4.
    struct Case {
        int foreground, background;
        uint16_t trueForeground, trueBackground, numbers;
    } cases[] = {
        {3, 10, 0x001D, 0x5AD6, 0x0A03},   // red on light grey
        {11, 12, 0x4631, 0x2D6B, 0x0C0B},  // medium grey on dark grey
        {9, 15, 0x7FFF, 0xFFFC, 0x0F09},   // white on transparent
        {0, 2, 0x0000, 0x0000, 0x0201},    // 0 keeps the foreground
    };
    for (const Case& c : cases) {
        startV6();
        run("set_colour", {c.foreground, c.background, 4});
        EXPECT_EQ(prop(4, 16), c.trueForeground) << c.foreground;
        EXPECT_EQ(prop(4, 17), c.trueBackground) << c.background;
        EXPECT_EQ(prop(4, 11), c.numbers);
        EXPECT_EQ(prop(0, 17), 0x7FFF) << "window 0 keeps its colours";
    }
}

TEST(V6Windows, SplitAndEraseScreenPlaceWindowsZeroAndOne) {
    startV6();
    run("split_window", {5});
    EXPECT_EQ(prop(1, 2), 5);
    // Window 0 starts below the five split lines, at 6, and keeps 24 - 5 = 19.
    EXPECT_EQ(prop(0, 0), 6);
    EXPECT_EQ(prop(0, 2), 19);
    // Window 1 is selected first so that the return to window 0 can be seen. Erasing window -1
    // clears the whole screen, undoes the split and selects window 0.
    run("set_window", {1});
    run("erase_window", {test::large(0xFFFF)});
    EXPECT_EQ(prop(1, 2), 0) << "the split is undone";
    EXPECT_EQ(prop(0, 0), 1);
    EXPECT_EQ(prop(0, 2), 24);
    EXPECT_EQ(v6.current, 0) << "window 0 selected";
    // Painted positions count from 0, unlike the properties, and 32767 is 0x7FFF, the default
    // background.
    EXPECT_EQ(testfe::v6Painted.back(), "fill 0,0 24x80 32767");
}

TEST(V6Windows, CursorOfAnotherWindowAndMarginsKeepingIt) {
    startV6();
    run("set_cursor", {3, 7, 2});
    EXPECT_EQ(prop(2, 4), 3);
    EXPECT_EQ(prop(2, 5), 7);
    EXPECT_EQ(prop(0, 4), 1) << "the current window's cursor stays";
    // A left margin of 10 makes 11 the first column for text, so the cursor at 7 has to move.
    run("set_margins", {10, 2, 2});
    EXPECT_EQ(prop(2, 5), 11) << "a cursor left of the margin goes to it";
    // As a row, -1 hides the cursor and -2 shows it again; neither moves it.
    run("set_cursor", {test::large(0xFFFF)});
    EXPECT_FALSE(v6.cursorShown);
    run("set_cursor", {test::large(0xFFFE)});
    EXPECT_TRUE(v6.cursorShown);
}

// print_table's rows go into the window, each from the column the table began at.
TEST(V6Windows, PrintTableRowsStartAtTheTablesColumnALineApart) {
    startV6();
    const uint32_t table = 0x200;
    const char rows[] = "abc..def..";
    for (uint32_t i = 0; i < 10; ++i) writeByte(table + i, static_cast<uint8_t>(rows[i]));
    run("set_cursor", {3, 5});
    // Rows are 3 wide, 2 high, with 2 bytes skipped after each, so the second starts at byte 5 and
    // the dots are never printed. The cursor at 3,5 is 2,4 in painted positions.
    run("print_table", {test::large(table), 3, 2, 2});
    std::vector<std::string> want = {"text 2,4 abc", "text 3,4 def"};
    EXPECT_EQ(testfe::v6Painted, want);
    EXPECT_EQ(prop(0, 4), 4) << "the cursor after the last row";
    // The last row began at column 5 and was three characters wide, so the cursor stops at 8.
    EXPECT_EQ(prop(0, 5), 8);
}

TEST(V6Windows, BufferedTextBreaksBetweenWordsInsideTheMargins) {
    startV6();
    run("window_size", {0, 5, 12});
    run("set_margins", {1, 1, 0});   // text from x 2 to x 11: ten characters a line
    test::putText("aaaa bbbb cccc");
    // The last word waits in the buffer until this flush. The first two words and their spaces
    // fill all ten columns, so it goes to the second line and leaves the cursor at 2 + 4 = 6.
    flushAllOutput();
    std::vector<std::string> want = {"text 0,1 aaaa", "text 0,5  ", "text 0,6 bbbb", "text 0,10  ",
                                     "text 1,1 cccc"};
    EXPECT_EQ(testfe::v6Painted, want);
    EXPECT_EQ(prop(0, 4), 2);
    EXPECT_EQ(prop(0, 5), 6);
}

TEST(V6Windows, UnbufferedWindowsBreakBetweenCharactersAndUnwrappedOnesDrop) {
    struct Case {
        uint16_t attributes;
        std::vector<std::string> painted;
    } cases[] = {
        {1, {"text 0,0 a", "text 0,1 b", "text 0,2 c", "text 1,0 d"}},   // wrapping
        {0, {"text 0,0 a", "text 0,1 b", "text 0,2 c"}},                 // the rest dropped
    };
    // Neither case has buffering on, so each character is painted as it comes and no flush is
    // needed. The window is three wide, which leaves only d to wrap or drop.
    for (const Case& c : cases) {
        startV6();
        run("window_size", {0, 5, 3});
        run("window_style", {0, c.attributes, 0});
        test::putText("abcd");
        EXPECT_EQ(testfe::v6Painted, c.painted) << c.attributes;
    }
}

TEST(V6Windows, ScrollingWindowMovesUpAtTheBottomAndAFixedOneStays) {
    for (bool scrolling : {true, false}) {
        startV6();
        run("window_size", {0, 2, 10});
        run("window_style", {0, scrolling ? 10 : 8, 0});
        test::putText("a\nb\nc");
        flushAllOutput();
        bool scrolled = false;
        for (const std::string& s : testfe::v6Painted) scrolled |= s == "scroll 0,0 2x10 by 1";
        EXPECT_EQ(scrolled, scrolling);
        EXPECT_EQ(prop(0, 4), 2) << "the cursor on the last line";
    }
}

TEST(V6Windows, MorePromptComesByTheWindowsLineCount) {
    struct Case {
        int lineCount, newLines, prompts;
    } cases[] = {{0, 3, 0}, {0, 6, 1}, {0, 9, 2}, {-999, 9, 0}};
    for (const Case& c : cases) {
        startV6();
        run("window_size", {0, 5, 80});   // five lines
        // The count is stored as a 16-bit word, so -999 goes in as 0xFC19; that value turns the
        // prompts off even for nine lines.
        run("put_wind_prop", {0, 15, test::large(static_cast<uint16_t>(c.lineCount))});
        // Keys are queued beforehand to answer the prompts; the recorded waits for a key are then
        // counted as prompts.
        testfe::queueKeys("xxxx");
        for (int i = 0; i < c.newLines; ++i) test::putText("a\n");
        EXPECT_EQ(static_cast<int>(testfe::timeLeft.size()), c.prompts) << c.lineCount << " " << c.newLines;
    }
}

TEST(V6Windows, AResizeTellsTheHeaderAndWindowsAtTheEdgeFollow) {
    startV6();
    run("split_window", {4});
    run("window_size", {2, 5, 30});
    // The front end's size has to change first, since the resize takes the new size from it.
    testfe::v6Width = 100;
    testfe::v6Height = 30;
    resizeV6Screen();
    EXPECT_EQ(readWord(0x22), 100);
    EXPECT_EQ(readWord(0x24), 30);
    EXPECT_EQ(readByte(header::screenColumns), 100);
    EXPECT_EQ(readByte(header::screenRows), 30);
    EXPECT_EQ(prop(0, 3), 100) << "window 0 reached the right edge";
    EXPECT_EQ(prop(0, 2), 26) << "and the bottom";
    EXPECT_EQ(prop(1, 3), 100);
    EXPECT_EQ(prop(1, 2), 4) << "window 1 keeps its height";
    EXPECT_EQ(prop(2, 3), 30) << "window 2 was inside the screen";
}

TEST(V6Windows, SetFontStoresThePreviousFontOfTheWindow) {
    // Every window starts in font 1. Font 0 only asks, storing 1 and changing nothing; fonts 2 and
    // 9 are not available, so 0 is stored and the window stays in font 1.
    struct Case {
        int font;
        uint16_t stored, after;
    } cases[] = {{4, 1, 4}, {3, 1, 3}, {1, 1, 1}, {0, 1, 1}, {2, 0, 1}, {9, 0, 1}};
    for (const Case& c : cases) {
        startV6();
        EXPECT_TRUE(test::runInstruction(6, "set_font", {c.font, 5}, test::store(test::g(16))));
        // This is read before prop runs, because prop stores into the same global.
        EXPECT_EQ(test::globalValue(16), c.stored) << c.font;
        EXPECT_EQ(prop(5, 12), c.after) << c.font;
        EXPECT_EQ(prop(0, 12), 1) << "the current window keeps its font";
    }
}

TEST(V6Windows, GraphicsFontTextLeavesAsItsUnicodeStandIns) {
    // Fixed pitch (style 8) leaves the graphics font as it is.
    for (int style : {0, 8}) {
        startV6();
        testfe::echoed.clear();
        EXPECT_TRUE(test::runInstruction(6, "set_font", {3}, test::store(test::g(16))));
        run("set_text_style", {style});
        test::putText("/&0");
        flushAllOutput();
        EXPECT_EQ(testfe::echoed, "\u250C\u2500\u2510") << "style " << style;
        // Back in font 1 the same slash must come out as itself, which shows that the replacement
        // depends on the font and not on the character alone.
        EXPECT_TRUE(test::runInstruction(6, "set_font", {1}, test::store(test::g(16))));
        testfe::echoed.clear();
        test::putText("/");
        flushAllOutput();
        EXPECT_EQ(testfe::echoed, "/") << "style " << style;
    }
}

TEST(V6Windows, CapturedTextGivesItsWidthInTheHeader) {
    startV6();
    selectOutputStream(3, 0x900);
    test::putText("Score: 0");
    selectOutputStream(-3, 0);
    // The width is in pixels, and at a pixel a character the eight captured characters give 8. It
    // is read once the capture has been closed.
    EXPECT_EQ(readWord(0x30), 8);
}

}  // namespace
}  // namespace velbrin
