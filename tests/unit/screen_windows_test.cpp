// Window opcodes per version: split_window, set_window, erase_window, erase_line,
// set_cursor and print_table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "loop/loop.h"
#include "machine/state.h"
#include "machine/story.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/windows.h"
#include "tests/support/assembler.h"
#include "tests/unit/screen_fixture.h"

namespace velbrin {
namespace {

using test::fixedCell;
using test::gridText;
using test::putText;
using testfe::rowText;

bool painted(int row) {
    return std::find(testfe::paintedRows.begin(), testfe::paintedRows.end(), row) != testfe::paintedRows.end();
}

// Leaves the flow layer current with the cursor on the bottom row, because moveFixedCursor
// switches to the fixed layer and the tests start from the lower window.
void fillFixedRows(int first, int end) {
    for (int row = first; row < end; ++row) {
        moveFixedCursor(0, row);
        gridText("F" + std::to_string(row));
    }
    grid.cursor.fixedLayer = 0;
    moveCursor(0, 23);
}

TEST(SplitWindow, VersionThreeKeepsTheStatusRowAndClearsTheUpperWindow) {
    struct Case {
        uint16_t lines;
        int height;
    };
    // The height is the operand plus one for the status row: 2 gives 3. 40 would give 41 and is
    // held to 23, which leaves one of the 24 rows to the lower window.
    const Case cases[] = {{0, 1}, {2, 3}, {40, 23}};
    for (const Case& c : cases) {
        test::install(3);
        fillFixedRows(0, 6);
        splitWindow(c.lines);
        EXPECT_TRUE(output.splitActive) << c.lines;
        EXPECT_EQ(output.upperHeight, c.height) << c.lines;
        EXPECT_EQ(rowText(0), "") << c.lines;
        EXPECT_EQ(rowText(c.height - 1), "") << c.lines;
        // Text was put on rows 0 to 5 only, so the row just below a higher window has nothing to
        // compare.
        if (c.height < 6) {
            EXPECT_EQ(rowText(c.height), "F" + std::to_string(c.height));
        }
        EXPECT_EQ(grid.scrollTop, c.height);
        EXPECT_EQ(grid.scrollBottom, 24);
        EXPECT_EQ(grid.cursor.row, 23);   // the cursor does not move in version 3
    }
}

TEST(SplitWindow, HeightIsCappedToLeaveOneLowerRow) {
    struct Case {
        int version;
        uint16_t lines;
        int height;
        bool split;
    };
    // On 32 rows the cap is 31: version 4 reaches it exactly, 40 and 0xFFFF are cut to it. A
    // height of 0 means no split.
    const Case cases[] = {
        {5, 40, 31, true}, {5, 0xFFFF, 31, true}, {4, 31, 31, true}, {5, 0, 0, false},
        {3, 0xFFFF, 0, false},   // 0xFFFF + 1 wraps to no upper window at all
    };
    for (const Case& c : cases) {
        test::install(c.version, 32);
        splitWindow(c.lines);
        EXPECT_EQ(output.upperHeight, c.height) << c.version << " " << c.lines;
        EXPECT_EQ(output.splitActive, c.split) << c.version << " " << c.lines;
    }
}

// Unlike in version 3, text already on the rows taken over has to survive the split.
TEST(SplitWindow, VersionFourDoesNotClearTheUpperWindow) {
    test::install(4);
    fillFixedRows(0, 3);
    splitWindow(3);
    EXPECT_EQ(rowText(0), "F0");
    EXPECT_EQ(rowText(2), "F2");
}

// From version 4 a split that takes the lower window's cursor into the upper window moves
// it to the row below the upper window; the upper window's own cursor stays.
TEST(SplitWindow, ALowerCursorCaughtInTheUpperWindowGoesBelowIt) {
    struct Case {
        int version;
        bool upperSelected;
        int row;        // the lower cursor before the split
        int wantRow;    // and after
        int wantColumn;
    };
    const Case cases[] = {
        {5, false, 2, 5, 0}, {8, false, 2, 5, 0}, {4, false, 2, 5, 0},
        {5, false, 12, 12, 6},   // below the new upper window: not moved
        {5, true, 2, 5, 0},      // the copy the upper window keeps for it
        {3, false, 2, 2, 6},     // version 3 moves nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + (c.upperSelected ? " upper" : " lower") + " row " + std::to_string(c.row));
        test::install(c.version);
        moveCursor(6, c.row);
        if (c.upperSelected) {
            setWindow(1);
            moveFixedCursor(3, 1);
        }
        splitWindow(5);
        if (c.upperSelected) {
            EXPECT_EQ(grid.cursor.fixedLayer, 1);
            EXPECT_EQ(grid.cursor.row, 1) << "the upper window's cursor";
            EXPECT_EQ(grid.cursor.column, 3);
            setWindow(0);
        }
        EXPECT_EQ(grid.cursor.fixedLayer, 0);
        EXPECT_EQ(grid.cursor.column, c.wantColumn);
        EXPECT_EQ(grid.cursor.row, c.wantRow);
    }
}

TEST(SplitWindow, ShrinkingRepaintsTheRowsThatLeftTheUpperWindow) {
    test::install(5);
    splitWindow(10);
    testfe::paintedRows.clear();
    splitWindow(3);
    // Rows 3 to 9 now belong to the lower window. Rows 2 and 10 did not change hands, so a repaint
    // there would be wasted.
    for (int row = 3; row <= 9; ++row) EXPECT_TRUE(painted(row)) << row;
    EXPECT_FALSE(painted(2));
    EXPECT_FALSE(painted(10));
}

TEST(SplitWindow, UnsplittingSelectsTheWholeScreenAndResetsTheCount) {
    test::install(5);
    splitWindow(4);
    output.moreLineCount = 12;
    splitWindow(0);
    EXPECT_FALSE(output.splitActive);
    EXPECT_EQ(output.upperHeight, 0);
    EXPECT_EQ(grid.scrollTop, 0);
    EXPECT_EQ(grid.scrollBottom, 24);
    EXPECT_EQ(output.moreLineCount, 0);
}

TEST(SplitWindow, VersionThreeSplitWithTheUpperWindowSelectedKeepsItsCursor) {
    test::install(3);
    splitWindow(0);
    moveCursor(5, 23);
    // Saves the lower cursor at column 5, row 23. The split that follows must leave both that copy
    // and the upper window's own cursor untouched.
    setWindow(1);
    splitWindow(3);
    EXPECT_EQ(grid.cursor.fixedLayer, 1);
    EXPECT_EQ(grid.cursor.row, 0);
    gridText("up");
    EXPECT_EQ(fixedCell(0, 0).ch, 'u');
    setWindow(0);
    EXPECT_EQ(grid.cursor.fixedLayer, 0);
    EXPECT_EQ(grid.cursor.column, 5);
    EXPECT_EQ(grid.cursor.row, 23);
}

TEST(SetWindow, TheLowerCursorIsSavedOnceAndComesBack) {
    test::install(5);
    splitWindow(3);
    moveCursor(7, 20);
    grid.cursor.style = styleItalic;
    grid.cursor.fg = 4;
    setWindow(1);
    EXPECT_EQ(grid.cursor.fixedLayer, 1);
    EXPECT_EQ(grid.cursor.column, 0);
    EXPECT_EQ(grid.cursor.row, 0);
    EXPECT_TRUE(output.transcriptSuppressed);
    // The scroll region follows the selected window: rows 0 to 2 here, rows 3 and down after the
    // return.
    EXPECT_EQ(grid.scrollBottom, 3);
    gridText("ab");
    setWindow(1);   // again: the slot keeps the first copy
    EXPECT_EQ(grid.cursor.column, 0);
    setWindow(0);
    EXPECT_FALSE(output.transcriptSuppressed);
    EXPECT_EQ(grid.cursor.fixedLayer, 0);
    EXPECT_EQ(grid.cursor.column, 7);
    EXPECT_EQ(grid.cursor.row, 20);
    EXPECT_EQ(grid.cursor.fg, 4);
    EXPECT_EQ(grid.cursor.style, styleRoman);   // the lower window continues in roman
    EXPECT_EQ(grid.scrollTop, 3);
    EXPECT_EQ(grid.holdRedraw, 0);
    // Coming back used the copy up: the next visit to the upper window saves anew.
    moveCursor(2, 21);
    setWindow(1);
    setWindow(0);
    EXPECT_EQ(grid.cursor.column, 2);
    EXPECT_EQ(grid.cursor.row, 21);
}

TEST(SetWindow, LowerWindowWithoutASavedCursor) {
    struct Case {
        int version;
        int wantRow;
    };
    // Selecting the lower window while it is selected leaves its cursor alone.
    const Case cases[] = {{4, 10}, {5, 10}, {8, 10}};
    for (const Case& c : cases) {
        test::install(c.version);
        moveCursor(5, 10);
        setWindow(0);
        EXPECT_EQ(grid.cursor.row, c.wantRow) << c.version;
        EXPECT_EQ(grid.cursor.column, 5) << c.version;
    }
}

TEST(SetWindow, VersionFiveFlushesHeldTextFirstAndVersionFourKeepsIt) {
    test::install(5);
    splitWindow(2);
    // putText goes through the wrap buffer, so the word is still held when the window changes;
    // gridText would write it to the grid at once.
    putText("held");
    setWindow(1);
    EXPECT_EQ(rowText(23), "held");
    EXPECT_EQ(output.wrapCount, 0);
    setWindow(0);

    test::install(4);
    splitWindow(2);
    putText("held");
    setWindow(1);
    EXPECT_EQ(rowText(23), "");
    EXPECT_EQ(output.wrapCount, 4);
    setWindow(0);
}

TEST(SetWindow, UpperWindowPaintingWaitsForTheLowerWindow) {
    test::install(5);
    splitWindow(2);
    setWindow(1);
    // Forgets the paints made by the split and the selection, so that the empty list speaks for
    // the text alone.
    testfe::paintedRows.clear();
    putText("status");
    EXPECT_TRUE(testfe::paintedRows.empty());
    setWindow(0);
    EXPECT_TRUE(painted(0));
}

// Each erase clears its window and puts the window's cursor at its top left; the lower
// window's goes to its bottom left in version 4. -1 also unsplits and selects the lower
// window, -2 keeps the split. The upper window has 3 rows; before the erase the lower
// cursor is at column 2 of row 12 and, when selected, the upper one at column 4 of row 1.
TEST(EraseWindow, PerValueAndVersion) {
    struct Case {
        int version;
        int16_t window;
        bool upperSelected;
        bool upperCleared, lowerCleared;
        int lowerColumn, lowerRow;
        int upperColumn, upperRow;   // when the upper window stays selected
        int wantUpper;
    };
    const Case cases[] = {
        {5, 0, false, false, true, 0, 3, 0, 0, 3},
        {8, 0, false, false, true, 0, 3, 0, 0, 3},
        {4, 0, false, false, true, 0, 23, 0, 0, 3},
        {5, 1, false, true, false, 2, 12, 0, 0, 3},
        {5, -1, false, true, true, 0, 0, 0, 0, 0},
        {4, -1, false, true, true, 0, 23, 0, 0, 0},
        {5, -2, false, true, true, 0, 3, 0, 0, 3},
        {4, -2, false, true, true, 0, 23, 0, 0, 3},
        {5, 2, false, false, false, 2, 12, 0, 0, 3},
        {5, 1, true, true, false, 2, 12, 0, 0, 3},
        {4, 1, true, true, false, 2, 12, 0, 0, 3},
        {5, 0, true, false, true, 0, 3, 4, 1, 3},
        {4, 0, true, false, true, 0, 23, 4, 1, 3},
        {5, -1, true, true, true, 0, 0, 0, 0, 0},   // the lower window is selected
        {5, -2, true, true, true, 0, 3, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + ", erase_window " + std::to_string(c.window) +
                     (c.upperSelected ? ", upper selected" : ""));
        test::install(c.version);
        fillFixedRows(0, 3);
        moveCursor(0, 12);
        gridText("lower");
        splitWindow(3);
        moveCursor(2, 12);
        if (c.upperSelected) {
            setWindow(1);
            moveFixedCursor(4, 1);
        }
        eraseWindow(static_cast<uint16_t>(c.window));
        EXPECT_EQ(rowText(1) == "", c.upperCleared);
        EXPECT_EQ(rowText(12) == "", c.lowerCleared);
        EXPECT_EQ(output.upperHeight, c.wantUpper);
        EXPECT_EQ(output.currentWindow, c.upperSelected && c.window != -1 ? 1 : 0);
        if (output.currentWindow != 0) {
            EXPECT_EQ(grid.cursor.column, c.upperColumn) << "upper";
            EXPECT_EQ(grid.cursor.row, c.upperRow) << "upper";
            setWindow(0);
        }
        EXPECT_EQ(grid.cursor.fixedLayer, 0);
        EXPECT_EQ(grid.cursor.column, c.lowerColumn) << "lower";
        EXPECT_EQ(grid.cursor.row, c.lowerRow) << "lower";
    }
}

// Text held for the word wrap was printed before the erase: it is erased with the window,
// not shown after it; what follows starts at the window's first row.
TEST(EraseWindow, HeldTextGoesOutFirstAndTheNextTextStartsAtTheTop) {
    for (int version : {4, 5}) {
        test::install(version);
        splitWindow(2);
        putText("held");
        eraseWindow(0);
        putText("next");
        flushAllOutput();
        const int row = version == 4 ? 23 : 2;
        for (int r = 0; r < 24; ++r) EXPECT_EQ(rowText(r), r == row ? "next" : "") << version << " row " << r;
    }
}

TEST(EraseWindow, AHeaderClaimingMoreRowsStaysInsideTheGrid) {
    test::install(5);
    loaded.storyImage[header::screenRows] = 255;   // 256 rows, while the grid has 24
    // Row 70 is in the stored grid but below the 24 visible rows. The upper window of 200 covers
    // it, so erasing has to reach it.
    moveFixedCursor(0, 70);
    gridText("below");
    grid.cursor.fixedLayer = 0;
    moveCursor(0, 23);
    splitWindow(200);
    // The cap comes from the header, not the grid, so the writes and erases below have to keep to
    // the grid's bounds themselves.
    EXPECT_EQ(output.upperHeight, 200);
    setWindow(1);
    gridText("x\n\n");
    setWindow(0);
    putText("text\n");
    flushAllOutput();
    eraseWindow(0);
    eraseWindow(1);
    eraseWindow(0xFFFF);
    EXPECT_EQ(rowText(70), "");
    EXPECT_LE(grid.cursor.row, 23);
    EXPECT_GE(grid.scrollTop, 0);
    EXPECT_LE(grid.scrollBottom, 24);
}

TEST(EraseLine, OnlyValueOneErases) {
    test::install(5);
    moveCursor(0, 5);
    gridText("keep this");
    moveCursor(4, 5);
    eraseLine(0);
    eraseLine(2);
    EXPECT_EQ(rowText(5), "keep this");
    // Erases from the cursor's column 4 to the end of the row and leaves the cursor there.
    eraseLine(1);
    EXPECT_EQ(rowText(5), "keep");
    EXPECT_EQ(grid.cursor.column, 4);
}

TEST(SetCursor, OnlyInTheUpperWindowAndClamped) {
    test::install(5);
    splitWindow(5);
    moveCursor(3, 20);
    // Ignored, because the lower window is selected.
    setCursor(2, 2);
    EXPECT_EQ(grid.cursor.column, 3);
    EXPECT_EQ(grid.cursor.row, 20);
    EXPECT_EQ(grid.cursor.fixedLayer, 0);
    setWindow(1);
    struct Case {
        uint16_t line, column;
        int wantColumn, wantRow;
    };
    const Case cases[] = {
        {1, 1, 0, 0}, {0, 0, 0, 0}, {10, 5, 4, 9}, {200, 500, 159, 79}, {0xFFFF, 0xFFFF, 159, 79},
    };
    for (const Case& c : cases) {
        setCursor(c.line, c.column);
        EXPECT_EQ(grid.cursor.column, c.wantColumn) << c.line << "," << c.column;
        EXPECT_EQ(grid.cursor.row, c.wantRow) << c.line << "," << c.column;
        EXPECT_EQ(grid.cursor.fixedLayer, 1);
    }
    setWindow(0);
}

// Runs print_table through the loop; a negative height leaves out the height operand.
void printTableOf(uint16_t address, uint16_t width, int height) {
    if (height < 0) EXPECT_TRUE(test::runInstruction(5, "print_table", {address, width}));
    else EXPECT_TRUE(test::runInstruction(5, "print_table", {address, width, height}));
}

test::StoryBuilder tableStory(int version) {
    test::StoryBuilder story(version);
    // Eight letters; the memory after them reads as zero, which HugeTablesAreClippedToTheGrid
    // relies on.
    story.bytes(0x800, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
    return story;
}

TEST(PrintTable, RowsGoToTheFixedLayerAtTheStartingColumn) {
    struct Case {
        const char* name;
        bool upper;
        bool buffered;
    };
    const Case cases[] = {{"upper window", true, true}, {"lower, buffer mode 0", false, false},
                          {"lower, buffered", false, true}};
    for (const Case& c : cases) {
        test::installStory(tableStory(5));
        if (c.upper) {
            splitWindow(6);
            setWindow(1);
            setCursor(3, 6);   // row 2, column 5
        } else {
            setBufferMode(c.buffered);
            moveCursor(5, 2);
        }
        uint8_t layer = grid.cursor.fixedLayer;
        printTableOf(0x800, 3, 2);
        EXPECT_EQ(rowText(2), "     abc") << c.name;
        EXPECT_EQ(rowText(3), "     def") << c.name;
        EXPECT_EQ(fixedCell(2, 5).ch, 'a') << c.name;
        EXPECT_EQ(grid.cursor.fixedLayer, layer) << c.name;
        // The cursor ends after the last row's text: column 5 + 3, row 2 + 1, in the layer that
        // was current before.
        EXPECT_EQ(grid.cursor.column, 8) << c.name;
        EXPECT_EQ(grid.cursor.row, 3) << c.name;
        EXPECT_EQ(output.wrapCount, 0) << c.name;
        if (c.upper) setWindow(0);
    }
}

TEST(PrintTable, SkipLeavesOutBytesAfterEachRow) {
    test::installStory(tableStory(5));
    moveCursor(0, 2);
    // Each row takes 2 bytes and skips 1, so rows start at a, d and g; c and f are left out.
    EXPECT_TRUE(test::runInstruction(5, "print_table", {0x800, 2, 3, 1}));
    EXPECT_EQ(rowText(2), "ab");
    EXPECT_EQ(rowText(3), "de");
    EXPECT_EQ(rowText(4), "gh");
}

TEST(PrintTable, HeldTextIsFlushedBeforeTheTable) {
    test::installStory(tableStory(5));
    putText("before");
    moveCursor(10, 5);   // the held text lands where the cursor is when flushed
    printTableOf(0x800, 2, -1);   // no height operand: one row
    // The six held letters fill columns 10 to 15, so the table's only row starts at 16.
    EXPECT_EQ(rowText(5), "          beforeab");
}

TEST(PrintTable, EmptyTablesWriteNothing) {
    for (int fixedLayer : {0, 1}) {
        // Width 0 and height 0 are tried separately and from both layers, since a table that
        // writes nothing must not change the layer either.
        for (auto [width, height] : {std::pair{0, 2}, std::pair{3, 0}}) {
            test::installStory(tableStory(5));
            grid.cursor.fixedLayer = static_cast<uint8_t>(fixedLayer);
            moveCursor(1, 4);
            printTableOf(0x800, static_cast<uint16_t>(width), height);
            EXPECT_EQ(rowText(4), "");
            EXPECT_EQ(grid.cursor.fixedLayer, fixedLayer);
        }
    }
}

TEST(PrintTable, HugeTablesAreClippedToTheGrid) {
    test::installStory(tableStory(5));
    moveCursor(150, 20);
    // Starting at column 150, a row has room for 10 cells, and the table reaches down to row 79;
    // the cursor then comes back up to row 23, the last visible one.
    printTableOf(0x800, 0xFFFF, 0xFFFF);
    EXPECT_EQ(fixedCell(20, 150).ch, 'a');
    EXPECT_EQ(fixedCell(20, 157).ch, 'h');
    EXPECT_EQ(fixedCell(20, 159).ch, ' ');   // a zero byte shows as a space
    EXPECT_EQ(fixedCell(79, 150).ch, ' ');
    EXPECT_EQ(grid.cursor.row, 23);
    EXPECT_EQ(grid.cursor.fixedLayer, 0);
    EXPECT_LE(grid.cursor.row, 23);   // back in the flow layer inside the visible rows
    putText("go on\n");
    flushAllOutput();
}

TEST(PrintTable, IntoStreamThree) {
    test::installStory(tableStory(5));
    selectOutputStream(3, 0x900);
    printTableOf(0x800, 2, 2);
    selectOutputStream(-3, 0);
    // Two rows of two give four characters in a row: no line break is stored between them, and the
    // screen gets nothing.
    EXPECT_EQ(readWord(0x900), 4);
    EXPECT_EQ(readByte(0x902), 'a');
    EXPECT_EQ(readByte(0x905), 'd');
    for (int row = 0; row < 24; ++row) EXPECT_EQ(rowText(row), "") << row;
}

}  // namespace
}  // namespace velbrin

namespace velbrin {
namespace {

// The opcodes reach these operations with their operands in the right order.
// erase_window 1 homes the upper window's cursor and leaves the lower one's alone, whichever
// window is selected: after it and set_cursor, get_cursor and a read find each cursor
// where it belongs. The screen was cleared first: the lower window's text begins on its
// first row from version 5, on the bottom row in version 4.
TEST(WindowOpcodes, CursorsAfterEraseWindowOneAndARead) {
    struct Case {
        int version;
        int lowerRow;       // of "Hello" and the typed line, once read
        uint16_t cursorRow;   // get_cursor's lower row before the read
    };
    for (const Case& c : {Case{5, 3, 1}, Case{8, 3, 1}, Case{4, 22, 21}}) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        test::StoryBuilder story(c.version);
        story.byte(0x800, 20).byte(0x840, 4);
        test::Asm a(story);
        a.op("erase_window", {-1});
        a.op("split_window", {3});
        a.op("print", {}, test::text("Hello"));
        a.op("erase_window", {1});   // the lower window selected
        a.op("set_window", {1});
        a.op("set_cursor", {2, 5});
        a.op("print", {}, test::text("ab"));
        a.op("erase_window", {1});   // the upper window selected
        a.op("get_cursor", {0x900});
        a.op("print", {}, test::text("X"));
        a.op("set_cursor", {3, 2});
        a.op("print", {}, test::text("Y"));
        a.op("set_window", {0});
        a.op("get_cursor", {0x904});
        if (c.version >= 5) a.op("aread", {0x800, 0x840}, test::store(test::g(16)));
        else a.op("sread", {0x800, 0x840});
        a.op("quit");
        a.link();
        test::installStory(story);
        testfe::queueKeys("go\r");
        runInstructionLoop({100});
        EXPECT_FALSE(machine.fatalStop);
        EXPECT_EQ(readWord(0x900), 1) << "upper row after erase_window 1";
        EXPECT_EQ(readWord(0x902), 1) << "upper column";
        EXPECT_EQ(rowText(0), "X");
        EXPECT_EQ(rowText(1), "") << "the upper window was erased";
        EXPECT_EQ(rowText(2), " Y");
        EXPECT_EQ(readWord(0x904), c.cursorRow) << "lower row, counted in the lower window";
        EXPECT_EQ(readWord(0x906), 6) << "lower column, after Hello";
        EXPECT_EQ(rowText(c.lowerRow), "Hellogo");
    }
}

// The opcodes reach these operations with their operands in the right order.
TEST(WindowOpcodes, ThroughTheInstructionLoop) {
    test::StoryBuilder story(5);
    story.bytes(0x800, {'t', 'b'});
    story.code({
        0xEA, 0x7F, 3,                    // split_window 3
        0xEB, 0x7F, 1,                    // set_window 1
        0xEF, 0x5F, 2, 5,                 // set_cursor line 2, column 5
        0xE5, 0x7F, 'U',                  // print_char 'U'
        0xFE, 0x17, 0x08, 0x00, 2, 1,     // print_table 0x800 width 2 height 1
        0xEB, 0x7F, 0,                    // set_window 0
        0xF1, 0x7F, 2,                    // set_text_style bold
        0xE5, 0x7F, 'L',                  // print_char 'L'
        0xBB,                             // new_line
        0xF3, 0x4F, 3, 0x09, 0x00,        // output_stream 3 0x900
        0xE5, 0x7F, 'c',                  // print_char 'c'
        0xF3, 0x3F, 0xFF, 0xFD,           // output_stream -3
        0xBA,                             // quit
    });
    test::installStory(story);
    runInstructionLoop({100});
    EXPECT_TRUE(machine.haltRequested);
    EXPECT_EQ(output.upperHeight, 3);
    EXPECT_EQ(fixedCell(1, 4).ch, 'U');
    EXPECT_EQ(rowText(1), "    Utb");
    EXPECT_EQ(rowText(22), "L");
    EXPECT_EQ(test::flowCell(22, 0).style, styleBold);
    EXPECT_EQ(readWord(0x900), 1);
    EXPECT_EQ(readByte(0x902), 'c');
    // The transcript path sees neither the upper window's text nor the captured c.
    EXPECT_EQ(testfe::echoed, "L\n");
}

}  // namespace
}  // namespace velbrin
