// The lower window's text wrapped again at a new width: the same lines as text printed at
// that width, the scrollback too, with the cursor and the bottom of the text where they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/scrollback.h"
#include "tests/unit/screen_fixture.h"

namespace velbrin {
namespace {

using testfe::rowText;

// Bold letters are twice as wide: a reflow must measure each cell in its own style.
int boldIsWide(int, int style) { return (style & styleBold) ? 2 : 1; }

std::string cellsText(const ScreenCell* cells, int length) {
    std::string text;
    for (int i = 0; i < length; ++i) text.push_back(cells[i].ch ? static_cast<char>(cells[i].ch) : ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Every line of the lower window's text, kept and live down to the last with text, each
// with a mark for how it ends: "|" a story's new line, "_" a break at a space, "-" a
// break inside a word.
std::vector<std::string> allLines() {
    std::vector<std::string> lines;
    long firstKept = scrollback.scrolledOff - scrollback.count;
    int last = grid.gridRows - 1;
    while (last > lowerWindowTop() && rowText(last).empty()) --last;
    long end = scrollback.scrolledOff + (last - lowerWindowTop()) + 1;
    for (long number = firstKept; number < end; ++number) {
        const ScreenCell* cells = nullptr;
        int length = 0;
        if (!lineCells(number, cells, length)) break;
        const char* mark = !lineWrapped(number) ? "|" : lineBrokeAtSpace(number) ? "_" : "-";
        lines.push_back(cellsText(cells, length) + mark);
    }
    return lines;
}

// Each paragraph printed as a story prints it, ended by a new line.
void printParagraphs(const std::vector<std::string>& paragraphs) {
    for (const std::string& paragraph : paragraphs) {
        for (unsigned char c : paragraph) {
            // '*' turns bold on and '/' off, so that widths differ within a line.
            if (c == '*') setTextStyle(styleBold);
            else if (c == '/') setTextStyle(styleRoman);
            else bufferedPutChar(c);
        }
        flushAllOutput();
        streamPutChar(codeNewLine);
    }
}

const std::vector<std::string> story = {
    "West of House",
    "You are standing in an open field west of a white house, with a boarded front door.",
    "There is a *small mailbox/ here.",
    "",
    "Antidisestablishmentarianism is a rather long word to fit on a narrow line indeed.",
    "> open the mailbox and read the leaflet inside it, then go north",
    "Opening the small mailbox reveals a leaflet. \"WELCOME TO THE GAME: a game of adventure, danger and low cunning.\"",
};

class ReflowTest : public ::testing::Test {
protected:
    void start(int width, int rows = 12) {
        test::install(5, rows, 80);
        resetScrollback(1000);
        testfe::widthOf = boldIsWide;
        testfe::areaWidth = width;
    }

    // The lines the story's text makes when printed at `width` from the start.
    std::vector<std::string> printedAt(int width, int rows = 12) {
        start(width, rows);
        printParagraphs(story);
        return allLines();
    }

    void resizeTo(int width, int rows = 12) {
        testfe::areaWidth = width;
        resizeGrid(rows, 80);
    }
};

TEST_F(ReflowTest, ANewWidthGivesTheLinesOfTextPrintedAtIt) {
    struct Case {
        int from, to;
    };
    const Case cases[] = {{60, 120}, {60, 20}, {20, 60}, {40, 9}, {9, 40}, {33, 34}, {120, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        std::vector<std::string> expected = printedAt(c.to);
        long expectedKept = scrollback.count;
        printedAt(c.from);
        resizeTo(c.to);
        EXPECT_EQ(allLines(), expected);
        EXPECT_EQ(scrollback.count, expectedKept);
        // The text ended with a new line: the cursor starts the bottom row.
        EXPECT_EQ(grid.cursor.row, 11);
        EXPECT_EQ(grid.cursor.column, 0);
        EXPECT_EQ(rowText(11), "");
    }
}

TEST_F(ReflowTest, BackToTheFirstWidthEveryLineIsAsItWas) {
    std::vector<std::string> original = printedAt(30);
    std::vector<std::string> rows;
    for (int r = 0; r < 12; ++r) rows.push_back(rowText(r));
    for (int width : {80, 12, 7, 45, 30}) resizeTo(width);
    EXPECT_EQ(allLines(), original);
    for (int r = 0; r < 12; ++r) EXPECT_EQ(rowText(r), rows[static_cast<size_t>(r)]) << r;
    // Bold stays bold where it was, the spaces that breaks took among it too.
    resizeTo(80);
    std::string bold;
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < flowWidth; ++c)
            if (grid.screenLines[r].flowCells[c].style & styleBold) bold.push_back(static_cast<char>(grid.screenLines[r].flowCells[c].ch));
    EXPECT_EQ(bold, "small mailbox");
}

TEST_F(ReflowTest, TheCursorStaysAfterItsTextAndPrintingGoesOnThere) {
    std::vector<std::string> expected = printedAt(25);
    start(50);
    // The last paragraph's first half is on the screen, the cursor after it.
    printParagraphs(std::vector<std::string>(story.begin(), story.end() - 1));
    const std::string& tail = story.back();
    // Cut after a word, as a story's text is at a wait for a key.
    const size_t cut = tail.find("leaflet");
    const std::string firstHalf = tail.substr(0, cut), secondHalf = tail.substr(cut);
    for (unsigned char c : firstHalf) bufferedPutChar(c);
    flushAllOutput();
    resizeTo(25);
    EXPECT_EQ(rowText(grid.cursor.row), "mailbox reveals a");
    EXPECT_EQ(grid.cursor.column, 18);   // after the space
    for (unsigned char c : secondHalf) bufferedPutChar(c);
    flushAllOutput();
    streamPutChar(codeNewLine);
    EXPECT_EQ(allLines(), expected);
}

TEST_F(ReflowTest, ThePromptsBlanksAndTheTypedLineMarkKeepTheirPlace) {
    start(40);
    printParagraphs({"A first paragraph that is long enough to wrap once or twice here."});
    for (unsigned char c : std::string("> ")) bufferedPutChar(c);
    flushAllOutput();
    grid.inputMark = {grid.cursor.row, grid.cursor.column};
    resizeTo(10);
    EXPECT_EQ(rowText(grid.cursor.row), ">");
    EXPECT_EQ(grid.cursor.column, 2);
    EXPECT_EQ(grid.inputMark.row, grid.cursor.row);
    EXPECT_EQ(grid.inputMark.column, 2);
    EXPECT_EQ(grid.cursor.row, 11);
    EXPECT_EQ(rowText(10), "here.");
}

// The More prompt counts the page's lines as they are laid out now.
TEST_F(ReflowTest, TheMoreCountIsOfThePagesLinesAtTheNewWidth) {
    auto printPage = [] {
        for (const char* paragraph : {"A paragraph printed since the last key, long enough to wrap.", "And another."}) {
            for (const char* c = paragraph; *c; ++c) bufferedPutChar(static_cast<uint8_t>(*c));
            flushWordBuffer(output.wrapCount);
            streamPutChar(codeNewLine);
        }
    };
    for (int width : {15, 25, 70}) {
        SCOPED_TRACE(width);
        start(width);
        printPage();
        int expected = output.moreLineCount;
        start(40);
        printPage();
        resizeTo(width);
        EXPECT_EQ(output.moreLineCount, expected);
    }
}

TEST_F(ReflowTest, TextNotYetAtTheBottomKeepsItsFirstRowAtTheTop) {
    start(60);
    clearRows(0, 12);
    moveCursor(0, 0);
    printParagraphs({"A fresh page begins at the top of the window, as after a clear."});
    ASSERT_EQ(rowText(0), "A fresh page begins at the top of the window, as after a");
    resizeTo(20);
    EXPECT_EQ(rowText(0), "A fresh page begins");
    EXPECT_EQ(rowText(2), "window, as after a");
    EXPECT_EQ(rowText(3), "clear.");
    EXPECT_EQ(grid.cursor.row, 4);
    EXPECT_EQ(scrollback.count, 0);
    // Text that no longer fits from the top keeps its bottom in view.
    resizeTo(20, 3);
    EXPECT_EQ(rowText(2), "");
    EXPECT_EQ(rowText(1), "clear.");
    EXPECT_EQ(grid.cursor.row, 2);
}

TEST_F(ReflowTest, TheScrollbackKeepsNoMoreThanItsSettingAndNumbersStayInOrder) {
    printedAt(60);
    resetScrollback(3);
    printParagraphs(story);
    resizeTo(10);
    EXPECT_EQ(scrollback.count, 3);
    std::vector<std::string> narrow = allLines();
    ASSERT_EQ(narrow.size(), 3u + 11u);
    // The oldest kept line comes just before the top row's.
    EXPECT_EQ(lineNumberAt(0), scrollback.scrolledOff);
    const ScreenCell* cells = nullptr;
    int length = 0;
    EXPECT_TRUE(lineCells(scrollback.scrolledOff - 3, cells, length));
    EXPECT_FALSE(lineCells(scrollback.scrolledOff - 4, cells, length));
}

TEST_F(ReflowTest, RowsUnderUpperWindowTextStayAsTheyAre) {
    start(40);
    printParagraphs({"Text in the lower window that goes on for quite a while, wrapping."});
    int row = grid.cursor.row - 1;
    grid.cursor.fixedLayer = 1;
    moveCursor(30, row);
    gridPutText(std::vector<uint16_t>{'F', 'I', 'X'}.data(), 3);
    grid.cursor.fixedLayer = 0;
    moveCursor(0, row + 1);
    std::string before = rowText(row);
    resizeTo(15);
    bool found = false;
    for (int r = 0; r < 12; ++r) found = found || rowText(r) == before;
    EXPECT_TRUE(found) << "the row with fixed cells is kept whole";
}

TEST_F(ReflowTest, AnUpperWindowAboveIsLeftAlone) {
    start(40);
    printParagraphs(story);
    output.splitActive = true;
    output.upperHeight = 2;
    selectScrollRegion(1);
    grid.cursor.fixedLayer = 1;
    moveCursor(0, 0);
    gridPutText(std::vector<uint16_t>{'S', 'c', 'o', 'r', 'e'}.data(), 5);
    grid.cursor.fixedLayer = 0;
    moveCursor(0, 11);
    const std::string upper[2] = {rowText(0), rowText(1)};
    resizeTo(15);
    EXPECT_EQ(rowText(0), upper[0]);
    EXPECT_EQ(rowText(1), upper[1]);
    EXPECT_EQ(rowText(11), "");
    EXPECT_EQ(grid.cursor.row, 11);
}

}  // namespace
}  // namespace velbrin
