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
    const Case cases[] = {{0, 1}, {2, 3}, {40, 23}};
    for (const Case& c : cases) {
        test::install(3);
        fillFixedRows(0, 6);
        splitWindow(c.lines);
        EXPECT_TRUE(output.splitActive) << c.lines;
        EXPECT_EQ(output.upperHeight, c.height) << c.lines;
        EXPECT_EQ(rowText(0), "") << c.lines;
        EXPECT_EQ(rowText(c.height - 1), "") << c.lines;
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

TEST(SplitWindow, VersionFourDoesNotClearTheUpperWindow) {
    test::install(4);
    fillFixedRows(0, 3);
    splitWindow(3);
    EXPECT_EQ(rowText(0), "F0");
    EXPECT_EQ(rowText(2), "F2");
}

TEST(SplitWindow, VersionFiveMovesACursorCaughtInTheUpperWindow) {
    test::install(5);
    moveCursor(6, 2);
    splitWindow(5);
    EXPECT_EQ(grid.cursor.column, 0);
    EXPECT_EQ(grid.cursor.row, 23);
    moveCursor(6, 12);
    splitWindow(5);
    EXPECT_EQ(grid.cursor.column, 6);
    EXPECT_EQ(grid.cursor.row, 12);
}

TEST(SplitWindow, ShrinkingRepaintsTheRowsThatLeftTheUpperWindow) {
    test::install(5);
    splitWindow(10);
    testfe::paintedRows.clear();
    splitWindow(3);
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
    const Case cases[] = {{4, 10}, {5, 23}, {8, 23}};
    for (const Case& c : cases) {
        test::install(c.version);
        moveCursor(5, 10);
        setWindow(0);
        EXPECT_EQ(grid.cursor.row, c.wantRow) << c.version;
    }
}

TEST(SetWindow, VersionFiveFlushesHeldTextFirstAndVersionFourKeepsIt) {
    test::install(5);
    splitWindow(2);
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
    testfe::paintedRows.clear();
    putText("status");
    EXPECT_TRUE(testfe::paintedRows.empty());
    setWindow(0);
    EXPECT_TRUE(painted(0));
}

TEST(EraseWindow, PerValueAndVersion) {
    struct Case {
        int version;
        uint16_t window;
        bool upperCleared, lowerCleared;
        int wantRow;   // the cursor starts at row 12
        int wantUpper;
    };
    const Case cases[] = {
        {5, 0, false, true, 12, 3},
        {5, 1, true, false, 12, 3},
        {5, 0xFFFF, true, true, 12, 0},
        {4, 0xFFFF, true, true, 23, 0},
        {5, 0xFFFE, false, false, 12, 3},
        {5, 2, false, false, 12, 3},
    };
    for (const Case& c : cases) {
        test::install(c.version);
        fillFixedRows(0, 3);
        moveCursor(0, 12);
        gridText("lower");
        splitWindow(3);
        moveCursor(2, 12);
        eraseWindow(c.window);
        EXPECT_EQ(rowText(1) == "", c.upperCleared) << c.version << " " << c.window;
        EXPECT_EQ(rowText(12) == "", c.lowerCleared) << c.version << " " << c.window;
        EXPECT_EQ(grid.cursor.row, c.wantRow) << c.version << " " << c.window;
        EXPECT_EQ(output.upperHeight, c.wantUpper) << c.version << " " << c.window;
    }
}

TEST(EraseWindow, AHeaderClaimingMoreRowsStaysInsideTheGrid) {
    test::install(5);
    loaded.storyImage[header::screenRows] = 255;   // 256 rows, while the grid has 24
    moveFixedCursor(0, 70);
    gridText("below");
    grid.cursor.fixedLayer = 0;
    moveCursor(0, 23);
    splitWindow(200);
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
    eraseLine(1);
    EXPECT_EQ(rowText(5), "keep");
    EXPECT_EQ(grid.cursor.column, 4);
}

TEST(SetCursor, OnlyInTheUpperWindowAndClamped) {
    test::install(5);
    splitWindow(5);
    moveCursor(3, 20);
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
        EXPECT_EQ(grid.cursor.column, 8) << c.name;
        EXPECT_EQ(grid.cursor.row, 3) << c.name;
        EXPECT_EQ(output.wrapCount, 0) << c.name;
        if (c.upper) setWindow(0);
    }
}

TEST(PrintTable, SkipLeavesOutBytesAfterEachRow) {
    test::installStory(tableStory(5));
    moveCursor(0, 2);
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
    EXPECT_EQ(rowText(5), "          beforeab");
}

TEST(PrintTable, EmptyTablesWriteNothing) {
    for (int fixedLayer : {0, 1}) {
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
    EXPECT_EQ(testfe::echoed, "L\n");
}

}  // namespace
}  // namespace velbrin
