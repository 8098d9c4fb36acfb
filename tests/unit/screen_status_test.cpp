// The status line of versions 1 to 3: location, score or time, layout and cutting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/story.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "tests/unit/screen_fixture.h"
#include "text/status.h"

namespace velbrin {
namespace {

using test::fixedCell;
using test::putText;
using testfe::rowText;

constexpr uint32_t nameTableAt = 0x500;

// A version 3 story whose object 1 is called `name`, with globals 16..18 set.
test::StoryBuilder statusStory(const std::string& name, uint16_t first, uint16_t second, bool timeGame) {
    test::StoryBuilder story(3);
    // A version 3 object table opens with 31 default property words, 62 bytes, and object 1
    // follows. The address of its property table is the word at offset 7, after four attribute
    // bytes and the parent, sibling and child bytes.
    const uint32_t object1 = test::objectsAt + 31 * 2;
    story.word(object1 + 7, static_cast<uint16_t>(nameTableAt));
    std::vector<uint16_t> words = test::encodeText(3, name);
    // The length byte counts two-byte words, not letters. Three lower-case letters pack into a
    // word, so even the 600 letter name used below needs 200 and fits the byte.
    story.byte(nameTableAt, static_cast<uint8_t>(words.size()));
    uint32_t at = nameTableAt + 1;
    for (uint16_t w : words) {
        story.word(at, w);
        at += 2;
    }
    story.byte(at, 0);   // no properties
    // Global 16 holds the location's object number; 17 and 18 are score and turns, or hours and
    // minutes in a time game.
    story.global(16, 1).global(17, first).global(18, second);
    if (timeGame) story.byte(header::flags1, 2);
    return story;
}

std::string showStatusOf(const std::string& name, uint16_t first, uint16_t second, bool timeGame = false,
                         int columns = 80) {
    test::installStory(statusStory(name, first, second, timeGame), 24, 80);
    // The width is written after the install, which always uses 80, so the layout follows the
    // header byte and not the size of the screen. A byte limits the cases to 255.
    loaded.storyImage[header::screenColumns] = static_cast<uint8_t>(columns);
    showStatus();
    return rowText(0);
}

// Shorter text is padded, but longer text would be cut, so callers pass a column beyond the end of
// their text.
std::string padTo(std::string text, size_t column) {
    text.resize(column, ' ');
    return text;
}

TEST(StatusLine, ANewWindowSizeRedrawsItAtTheNewWidth) {
    EXPECT_EQ(showStatusOf("west house", 0, 1), padTo(" west house", 60) + "Score: 0/1");
    for (int columns : {50, 100}) {
        // showStatus is not called again here: the resize itself has to redraw the line. The score
        // starts 20 columns from the right edge, at 30 for a width of 50 and at 80 for 100.
        resizeScreen(24, columns);
        EXPECT_EQ(rowText(0), padTo(" west house", static_cast<size_t>(columns) - 20) + "Score: 0/1") << columns;
    }
}

TEST(StatusLine, ScoreGameLayout) {
    EXPECT_EQ(showStatusOf("west house", 0, 1), padTo(" west house", 60) + "Score: 0/1");
    // The text ends at column 70, yet all 80 cells must be filled and reversed so that the bar
    // reaches the edge; cell 80, just past it, stays untouched.
    for (int c = 0; c < 80; ++c) {
        EXPECT_EQ(fixedCell(0, c).style, styleFixed | styleReverse) << c;
        EXPECT_NE(fixedCell(0, c).ch, 0) << c;
    }
    EXPECT_EQ(fixedCell(0, 80).ch, 0);
    EXPECT_TRUE(grid.screenLines[0].flags & lineHasFixed);
}

// The globals are read as signed 16-bit numbers: 0xFFFB is -5 and 0x8000 is -32768.
TEST(StatusLine, ScoresAreSigned) {
    EXPECT_EQ(showStatusOf("cellar", 0xFFFB, 3), padTo(" cellar", 60) + "Score: -5/3");
    EXPECT_EQ(showStatusOf("cellar", 0x8000, 0xFFFF), padTo(" cellar", 60) + "Score: -32768/-1");
}

// Hours 0 and 12 both show as 12, and 13 shows as 1 PM; minutes keep two digits. The time starts
// 16 columns from the edge, at 64.
TEST(StatusLine, TimeGames) {
    struct Case {
        uint16_t hours, minutes;
        const char* shown;
    };
    const Case cases[] = {
        {0, 5, "Time: 12:05 AM"},  {1, 0, "Time: 1:00 AM"},   {11, 59, "Time: 11:59 AM"},
        {12, 30, "Time: 12:30 PM"}, {13, 0, "Time: 1:00 PM"},  {23, 59, "Time: 11:59 PM"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(showStatusOf("deck", c.hours, c.minutes, true), padTo(" deck", 64) + c.shown)
            << c.hours << ":" << c.minutes;
    }
}

TEST(StatusLine, ANameReachingTheRightPartLeavesNoGap) {
    std::string name(62, 'n');
    // A leading space and 62 letters end at column 63, past the score's usual 60, so the score
    // follows at once. It still fits: 63 + 10 is 73.
    EXPECT_EQ(showStatusOf(name, 7, 8), " " + name + "Score: 7/8");
}

TEST(StatusLine, ALongNameIsCutSoTheRightPartStaysOnTheRow) {
    std::string name(150, 'n');
    std::string row = showStatusOf(name, 0, 1);
    // The score takes 10 of the 80 columns and a space goes on each side of the name, leaving 68
    // letters. The time takes 14, leaving 64.
    EXPECT_EQ(row, " " + std::string(68, 'n') + " Score: 0/1");
    row = showStatusOf(name, 12, 30, true);
    EXPECT_EQ(row, " " + std::string(64, 'n') + " Time: 12:30 PM");
    // Longer than the whole row buffer.
    EXPECT_EQ(showStatusOf(std::string(600, 'm'), 0, 1), " " + std::string(68, 'm') + " Score: 0/1");
}

TEST(StatusLine, UnusualWidthsStayInsideTheBuffer) {
    struct Case {
        int columns;
        std::string want;
    };
    const Case cases[] = {
        {255, padTo(" hall", 140) + "Score: 0/1"},   // held to the 160 cells of a row
        {160, padTo(" hall", 140) + "Score: 0/1"},
        {12, "  Score: 0/1"},   // the whole name is cut
        {5, " Scor"},
        {1, ""},
        {0, ""},
    };
    // At 12 columns the ten of the score and two spaces leave no room for the name. At 5 the right
    // part itself is cut, after one space.
    for (const Case& c : cases) {
        EXPECT_EQ(showStatusOf("hall", 0, 1, false, c.columns), c.want) << c.columns;
    }
}

TEST(StatusLine, LeavesTheLowerWindowAsItWas) {
    test::installStory(statusStory("attic", 3, 4, false));
    moveCursor(6, 23);
    grid.cursor.style = styleItalic;
    grid.cursor.fg = 4;
    // The word is left unflushed on purpose: its four letters still wait in the wrap buffer, and
    // the count of 4 checked below shows that drawing the status line neither printed nor lost
    // them.
    putText("held");
    CharRoutine sink = output.charSink;
    showStatus();
    EXPECT_EQ(grid.cursor.fixedLayer, 0);
    EXPECT_EQ(grid.cursor.column, 6);
    EXPECT_EQ(grid.cursor.row, 23);
    EXPECT_EQ(grid.cursor.style, styleItalic);
    EXPECT_EQ(fixedCell(0, 1).style, styleFixed | styleReverse) << "the story's italic is not the status line's";
    EXPECT_EQ(grid.cursor.fg, 4);
    EXPECT_EQ(output.charSink, sink);
    EXPECT_FALSE(output.transcriptSuppressed);
    EXPECT_EQ(output.wrapCount, 4);
    EXPECT_EQ(testfe::echoed, "");   // never reaches the transcript path
    EXPECT_EQ(grid.holdRedraw, 0);
}

TEST(StatusLine, IsDrawnAndNotCapturedDuringAStreamThreeCapture) {
    const uint16_t table = 0x700;
    test::installStory(statusStory("attic", 3, 4, false), 24, 80);
    selectOutputStream(3, table);
    putText("ab");
    showStatus();
    putText("c");
    EXPECT_EQ(rowText(0), padTo(" attic", 60) + "Score: 3/4");
    EXPECT_TRUE(output.memoryStreamOn);
    // Only a, b and c are counted, so the status line went round the open capture. In the table
    // the length word comes first and the letters start at offset 2, which puts c at 4.
    EXPECT_EQ(output.memoryStreamCount, 3);
    selectOutputStream(-3, 0);
    EXPECT_EQ(readWord(table), 3);
    EXPECT_EQ(readByte(table + 2), 'a');
    EXPECT_EQ(readByte(table + 4), 'c');
}

TEST(StatusLine, NothingIsDrawnWhileTheScreenStreamIsOff) {
    test::installStory(statusStory("attic", 3, 4, false));
    output.screenStreamOn = false;
    showStatus();
    output.screenStreamOn = true;
    EXPECT_EQ(rowText(0), "");
}

}  // namespace
}  // namespace velbrin
