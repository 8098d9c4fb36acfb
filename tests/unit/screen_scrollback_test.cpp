// The scrollback of the lower window and resizing the grid under a running story.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/scrollback.h"
#include "screen/windows.h"
#include "tests/unit/screen_fixture.h"

namespace velbrin {
namespace {

using test::gridText;
using testfe::rowText;

// What row `row` shows.
std::string shownText(int row) { return testfe::lineText(shownLine(row)); }

std::vector<std::string> shownRows() {
    std::vector<std::string> rows;
    for (int r = 0; r < grid.gridRows; ++r) rows.push_back(shownText(r));
    return rows;
}

std::string keptText(long number) {
    const ScreenCell* cells = nullptr;
    int length = 0;
    if (!lineCells(number, cells, length)) return "<gone>";
    std::string text;
    for (int i = 0; i < length; ++i) text.push_back(static_cast<char>(cells[i].ch));
    return text;
}

// The k-th newest kept line (1 the newest); 0 is the top row of the lower window.
std::string kept(int k) { return keptText(scrollback.scrolledOff - k); }

// Row text with the scrolled-back marker at the right of a 30-column grid.
std::string withMarker(std::string text, int lines) {
    std::string marker = " Scrolled back " + std::to_string(lines) + (lines == 1 ? " line " : " lines ");
    text.resize(30 - marker.size(), ' ');
    text += marker;
    text.pop_back();
    return text;
}

// Lines "L1" .. "Ln", each ended by a new line, from the bottom row of the lower window.
void printLines(int from, int to) {
    for (int i = from; i <= to; ++i) gridText("L" + std::to_string(i) + "\n");
}

// An upper window of `height` rows with `text` on its first, the lower window's cursor on
// `cursorRow`.
void splitWith(int height, const std::string& text, int cursorRow) {
    output.splitActive = true;
    output.upperHeight = static_cast<uint16_t>(height);
    selectScrollRegion(1);
    moveFixedCursor(0, 0);
    gridText(text);
    grid.cursor.fixedLayer = 0;
    moveCursor(0, cursorRow);
}

class ScrollbackTest : public ::testing::Test {
protected:
    // Six rows of 30 columns, no split; text starts on the bottom row.
    void SetUp() override {
        test::install(5, 6, 30);
        resetScrollback(4);
    }
};

TEST_F(ScrollbackTest, KeepsTheLatestLinesWithTheirAttributesUpToTheSetting) {
    grid.cursor.style = styleBold;
    grid.cursor.fg = 4;
    grid.cursor.bg = 7;
    printLines(1, 1);
    grid.cursor.style = styleRoman;
    EXPECT_EQ(scrollback.count, 0);   // the empty rows above the first text are not kept
    printLines(2, 9);   // the rows show L5..L9 over the empty bottom row
    EXPECT_EQ(scrollback.count, 4);
    EXPECT_EQ(kept(1), "L4");
    EXPECT_EQ(kept(4), "L1");
    EXPECT_EQ(kept(5), "<gone>");
    const ScreenCell* cells = nullptr;
    int length = 0;
    ASSERT_TRUE(lineCells(scrollback.scrolledOff - 4, cells, length));
    ASSERT_EQ(length, 2);
    EXPECT_EQ(cells[0].style, styleBold);
    EXPECT_EQ(cells[1].fg, 4);
    EXPECT_EQ(cells[1].bg, 7);
    printLines(10, 10);
    EXPECT_EQ(scrollback.count, 4);
    EXPECT_EQ(kept(4), "L2");   // the oldest gave way
    EXPECT_EQ(kept(5), "<gone>");
    EXPECT_EQ(kept(0), "L6");
    EXPECT_EQ(rowText(0), "L6");
    EXPECT_LE(scrollback.ring.size(), 4u);
}

TEST_F(ScrollbackTest, NoSettingKeepsNothingButStillNumbersTheLines) {
    resetScrollback(0);
    printLines(1, 9);
    EXPECT_EQ(scrollback.count, 0);
    EXPECT_EQ(kept(1), "<gone>");
    EXPECT_EQ(kept(0), "L5");
    scrollView(3);
    EXPECT_EQ(scrollback.viewOffset, 0);
}

TEST_F(ScrollbackTest, TheViewMovesByLinesAndPagesWithinWhatIsKeptWithAMarker) {
    printLines(1, 9);   // rows: L5..L9 and the empty bottom row; kept: L1..L4
    std::vector<std::string> live = shownRows();
    EXPECT_EQ(live.front(), "L5");
    EXPECT_EQ(viewPage(), 5);
    struct Case {
        int by, offset;
        std::string top, bottom;
    };
    const Case cases[] = {
        {1, 1, "L4", withMarker("L9", 1)},
        {2, 3, "L2", withMarker("L7", 3)},
        {viewPage(), 4, "L1", withMarker("L6", 4)},
        {-1, 3, "L2", withMarker("L7", 3)},
        {-viewPage(), 0, "L5", ""},
    };
    for (const Case& c : cases) {
        testfe::paintedRows.clear();
        scrollView(c.by);
        EXPECT_EQ(scrollback.viewOffset, c.offset) << c.by;
        EXPECT_EQ(shownText(0), c.top) << c.by;
        EXPECT_EQ(shownText(5), c.bottom) << c.by;
        for (int row = 0; row < 6; ++row)
            EXPECT_NE(std::find(testfe::paintedRows.begin(), testfe::paintedRows.end(), row), testfe::paintedRows.end())
                << "row " << row << " repainted after scrolling by " << c.by;
    }
    EXPECT_EQ(shownRows(), live);
    testfe::paintedRows.clear();
    scrollView(-1);   // already at the bottom: nothing to repaint
    EXPECT_TRUE(testfe::paintedRows.empty());
}

TEST_F(ScrollbackTest, AKeyReturnsToTheBottomButATimedWaitRunningOutDoesNot) {
    printLines(1, 9);
    scrollView(2);
    testfe::queueTimeouts(1);
    testfe::queueKeys("k");
    EXPECT_EQ(waitForKey(testfe::clockMs + 500), keyTimeout);
    EXPECT_EQ(scrollback.viewOffset, 2);
    EXPECT_EQ(waitForKey(), 'k');
    EXPECT_EQ(scrollback.viewOffset, 0);
    EXPECT_EQ(shownText(0), "L5");
}

TEST_F(ScrollbackTest, OutputWhileScrolledBackLeavesTheViewOnItsText) {
    printLines(1, 7);
    scrollView(2);
    std::vector<std::string> before = shownRows();
    int copies = testfe::scrollCopies;
    printLines(8, 8);
    EXPECT_EQ(testfe::scrollCopies, copies);   // the pixels must not move
    EXPECT_EQ(scrollback.viewOffset, 3);
    before.back() = withMarker("L6", 3);
    EXPECT_EQ(shownRows(), before);
    viewToBottom();
    EXPECT_EQ(shownText(4), "L8");
}

TEST_F(ScrollbackTest, TheUpperWindowStaysAndKeepsOutOfTheScrollback) {
    splitWith(2, "STATUS", 5);
    printLines(1, 6);   // the lower window, rows 2..5, shows L4..L6 and the new row
    EXPECT_EQ(scrollback.count, 3);
    EXPECT_EQ(kept(3), "L1");
    EXPECT_EQ(viewPage(), 3);
    scrollView(2);
    EXPECT_EQ(shownText(0), "STATUS");
    EXPECT_EQ(shownText(2), "L2");
    EXPECT_EQ(shownText(5), withMarker("L5", 2));
}

// All of it as text: the upper window's rows (fixed cells over flow cells), a blank line,
// then the lines kept and live as paragraphs, down to the last with text.
TEST_F(ScrollbackTest, AsTextTheUpperWindowThenEveryLineKeptAndLiveAsParagraphs) {
    EXPECT_EQ(scrollbackText(), "");
    splitWith(2, "Room  ", 5);
    moveCursor(0, 1);
    gridText("Flow under");
    moveFixedCursor(0, 1);
    gridText("Fix");
    grid.cursor.fixedLayer = 0;
    moveCursor(0, 5);
    EXPECT_EQ(scrollbackText(), "Room\nFixw under\n") << "no blank line without lower-window text";
    testfe::areaWidth = 30;
    test::putText("A paragraph long enough for the wrap to break it twice, here.\nL1  \nL2\n");
    flushAllOutput();
    ASSERT_GT(scrollback.count, 0) << "the paragraph has begun to scroll off";
    EXPECT_EQ(scrollbackText(),
              "Room\nFixw under\n\nA paragraph long enough for the wrap to break it twice, here.\nL1\nL2\n");
}

// What an erase clears goes into the scrollback as it was, down to its last line with text;
// the empty rows the erase leaves do not follow it there when they scroll off.
TEST_F(ScrollbackTest, ErasedTextIsKeptWithoutTheEmptyRowsBelowOrAround) {
    const struct {
        const char* name;
        int16_t window;
    } cases[] = {{"lower window", 0}, {"screen", -1}, {"screen, split kept", -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::install(5, 6, 30);
        resetScrollback(8);
        splitWith(1, "STATUS", 1);
        printLines(1, 2);   // rows 1 and 2 of the lower window, rows 3 to 5 empty
        eraseWindow(static_cast<uint16_t>(c.window));
        ASSERT_EQ(scrollback.count, 2);
        EXPECT_EQ(kept(2), "L1");
        EXPECT_EQ(kept(1), "L2");
        moveCursor(0, grid.gridRows - 1);   // text from the bottom, as in version 4
        printLines(3, 9);
        EXPECT_EQ(kept(1), c.window == -1 ? "L4" : "L5") << "no empty line between";
        EXPECT_EQ(kept(c.window == -1 ? 3 : 4), "L2");
    }
}

// A screen after some play: an upper window with text in it, kept lines, a full lower window
// whose bottom row is the input line being typed.
class ResizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::install(5, 8, 40);
        resetScrollback(100);
        splitWith(1, "Upper window text", 7);
        printLines(1, 12);
        gridText(">look");
    }
};

TEST_F(ResizeTest, ShrinkingAndGrowingKeepEveryLayerAndTheScrollback) {
    const std::vector<std::string> screen = shownRows();
    ASSERT_EQ(screen.front(), "Upper window text");
    ASSERT_EQ(screen.back(), ">look");
    const long before = scrollback.count;
    const long inputLine = lineNumberAt(7);   // a selection holds on to line numbers
    struct Case {
        int rows, columns;
        std::vector<std::string> shown;
        int cursorRow;
        long kept;
    };
    const Case cases[] = {
        {5, 30, {"Upper window text", "L10", "L11", "L12", ">look"}, 4, before + 3},
        {3, 20, {"Upper window text", "L12", ">look"}, 2, before + 5},
        // Too small for the lower window: it keeps its one row, out of sight.
        {1, 20, {"Upper window text", ">look"}, 1, before + 6},
        {8, 40, screen, 7, before},
        {12, 50, {"Upper window text", "L3", "L4", "L5", "L6", "L7", "L8", "L9", "L10", "L11", "L12", ">look"}, 11, 2},
    };
    for (const Case& c : cases) {
        resizeGrid(c.rows, c.columns);
        const int rows = static_cast<int>(c.shown.size());
        EXPECT_EQ(shownRows(), c.shown) << c.rows;
        EXPECT_EQ(grid.cursor.row, c.cursorRow) << c.rows;
        EXPECT_EQ(grid.cursor.column, 5) << c.rows;
        EXPECT_EQ(lineNumberAt(c.cursorRow), inputLine) << c.rows;
        EXPECT_EQ(scrollback.count, c.kept) << c.rows;
        EXPECT_EQ(loaded.storyImage[header::screenRows], rows) << "the rows shown";
        EXPECT_EQ(screenRows(), rows);
        EXPECT_EQ(screenColumns(), c.columns);
        EXPECT_EQ(grid.scrollTop, 1);
        EXPECT_EQ(grid.scrollBottom, rows);
    }
    // Typing and new lines carry on at the new bottom, and the story's text follows.
    gridText(" lamp\n");
    EXPECT_EQ(rowText(10), ">look lamp");
    EXPECT_EQ(rowText(11), "");
    EXPECT_EQ(rowText(1), "L4");
    EXPECT_EQ(kept(1), "L3");
}

TEST_F(ResizeTest, ALowerWindowNotFullGrowsAtTheBottomWithoutTakingLinesBack) {
    clearRows(1, 8);
    moveCursor(0, 1);
    gridText("A fresh page");
    const long before = scrollback.count;
    resizeGrid(10, 40);
    EXPECT_EQ(shownText(1), "A fresh page");
    EXPECT_EQ(shownText(9), "");
    EXPECT_EQ(scrollback.count, before);
    EXPECT_EQ(grid.cursor.row, 1);
}

TEST_F(ResizeTest, AViewScrolledBackReturnsToTheBottom) {
    scrollView(3);
    resizeGrid(6, 40);
    EXPECT_EQ(scrollback.viewOffset, 0);
    EXPECT_EQ(shownText(5), ">look");
}

TEST_F(ResizeTest, TheUpperWindowCursorAndTheLowerWindowsSavedOneBothHold) {
    // The upper window selected: its cursor stays put, the lower window's saved one moves.
    saveCursor(0);
    output.currentWindow = 1;
    moveFixedCursor(3, 0);
    resizeGrid(5, 40);
    EXPECT_EQ(grid.cursor.row, 0);
    EXPECT_EQ(grid.cursor.column, 3);
    restoreCursor(0);
    output.currentWindow = 0;
    EXPECT_EQ(grid.cursor.row, 4);
    gridText("!");
    EXPECT_EQ(rowText(4), ">look!");
}

// Text that starts at the top of the lower window and has not reached its bottom.
TEST(ResizeShort, AScreenNotYetFullTradesOnlyEmptyRows) {
    test::install(5, 10, 40);
    resetScrollback(100);
    moveCursor(0, 0);
    printLines(1, 3);
    moveFixedCursor(5, 2);
    gridText("fixed");
    grid.cursor.fixedLayer = 0;
    moveCursor(0, 3);
    const std::vector<std::string> screen = shownRows();
    resizeGrid(4, 40);
    EXPECT_EQ(shownRows(), std::vector<std::string>(screen.begin(), screen.begin() + 4));
    EXPECT_EQ(scrollback.scrolledOff, 0);
    resizeGrid(10, 40);
    EXPECT_EQ(shownRows(), screen);
    EXPECT_EQ(grid.cursor.row, 3);
    // Fixed text written below the grid's rows comes into view when it grows.
    moveFixedCursor(0, 12);
    gridText("below");
    grid.cursor.fixedLayer = 0;
    moveCursor(0, 3);
    resizeGrid(13, 40);
    EXPECT_EQ(shownText(12), "below");
    EXPECT_EQ(shownText(2), "L3   fixed");
}

}  // namespace
}  // namespace velbrin
