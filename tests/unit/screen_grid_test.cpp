// The screen grid: writing cells, codes, cursor clamps, scrolling, erasing, trimming and
// the repaint protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/state.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/scrollback.h"
#include "screen/windows.h"
#include "tests/unit/screen_fixture.h"

namespace velbrin {
namespace {

using test::fixedCell;
using test::flowCell;
using test::gridText;
using testfe::rowText;

// Exercises the screen grid by writing characters and codes, moving the cursor, selecting scroll
// regions and erasing, then reading back what the grid and the test front end recorded. The grid,
// output and loaded story are shared globals, so the set-up installs a new story and fresh screen
// before a test body runs. Many expectations compose the two layers of a row through rowText,
// where a fixed cell that has been written hides the flow cell below it. Scrolling and painting
// are partly deferred, so tests that count pixel copies call paintNow first, and tests that check
// paint order clear paintedRows just before the step they measure.
class GridTest : public ::testing::Test {
protected:
    // Version 5 with the default 24 x 80 grid leaves the flow cursor at column 0 of row 23, which
    // is why tests that never move the cursor look for their text in row 23.
    void SetUp() override { test::install(5); }
};

TEST_F(GridTest, SizeGridClampsAndStartsOnTheBottomRow) {
    struct Case {
        int rows, columns, wantRows, wantColumns;
    };
    // Rows are held to 1..80 and columns to 1..160, so 200 x 300 becomes 80 x 160, and both 0 x 0
    // and -5 x -7 become 1 x 1.
    const Case cases[] = {
        {24, 80, 24, 80}, {200, 300, 80, 160}, {0, 0, 1, 1}, {-5, -7, 1, 1}, {80, 160, 80, 160},
    };
    for (const Case& c : cases) {
        sizeGrid(c.rows, c.columns);
        EXPECT_EQ(grid.gridRows, c.wantRows) << c.rows;
        EXPECT_EQ(grid.gridColumns, c.wantColumns) << c.columns;
        EXPECT_EQ(grid.scrollBottom, c.wantRows);
        EXPECT_EQ(grid.cursor.row, c.wantRows - 1);
        // The header tells the story the rows and columns shown, and the same in units.
        EXPECT_EQ(loaded.storyImage[header::screenRows], c.wantRows);
        EXPECT_EQ(loaded.storyImage[header::screenColumns], c.wantColumns);
        // In this story version a unit is one character cell, so the unit words must equal the row
        // and column counts after clamping, not the sizes asked for.
        EXPECT_EQ(readWord(header::screenHeightUnits), c.wantRows);
        EXPECT_EQ(readWord(header::screenWidthUnits), c.wantColumns);
        EXPECT_EQ(screenRows(), c.wantRows);
        EXPECT_EQ(screenColumns(), c.wantColumns);
    }
    // The first call set the default attributes; later calls keep the story's.
    EXPECT_EQ(grid.cursor.style, styleRoman);
    EXPECT_EQ(grid.cursor.fg, colourDefault);
    EXPECT_EQ(grid.cursor.bg, colourDefault);
}

TEST_F(GridTest, CharactersTakeTheCursorAttributesAndAdvance) {
    grid.cursor.style = styleBold;
    grid.cursor.fg = 4;
    grid.cursor.bg = 7;
    gridText("Hi");
    EXPECT_EQ(rowText(23), "Hi");
    EXPECT_EQ(flowCell(23, 0).style, styleBold);
    EXPECT_EQ(flowCell(23, 1).fg, 4);
    EXPECT_EQ(flowCell(23, 1).bg, 7);
    EXPECT_EQ(grid.cursor.column, 2);
    EXPECT_EQ(grid.screenLines[23].usedLength, flowWidth);   // never trimmed yet
    // Until a row is trimmed its used length stands at the full flow width, and writing cannot
    // raise it. Trimming brings it down to 2 for "Hi", and the next character, at column 2,
    // extends it to 3.
    trimRow(23);
    gridText("!");
    EXPECT_EQ(grid.screenLines[23].usedLength, 3);
}

// Code 0 writes a blank and advances, the other low codes tried in the loop leave the cursor and
// the row alone, and the wrap mark changes a row flag without taking a cell.
TEST_F(GridTest, ControlCodes) {
    gridText("ab");
    gridPutChar(0);
    EXPECT_EQ(rowText(23), "ab");
    // The cell holds a space, not 0, so the row still reads "ab" although the cursor has gone on
    // to column 3.
    EXPECT_EQ(flowCell(23, 2).ch, 32);
    EXPECT_EQ(grid.cursor.column, 3);
    for (int code = 1; code < 32; ++code) {
        if (code == 10 || code == 12 || code == 13) continue;
        gridPutChar(static_cast<uint16_t>(code));
    }
    EXPECT_EQ(grid.cursor.column, 3);
    EXPECT_EQ(grid.cursor.row, 23);
    EXPECT_EQ(rowText(23), "ab");
    EXPECT_FALSE(grid.screenLines[23].flags & lineJustify);
    gridPutChar(codeWrapMark);
    EXPECT_TRUE(grid.screenLines[23].flags & lineJustify);
    // A carriage return goes back to column 0 of the same row. Going down a row is the work of the
    // new line code, tested further on.
    gridPutChar(codeCarriageReturn);
    EXPECT_EQ(grid.cursor.column, 0);
    EXPECT_EQ(grid.cursor.row, 23);
}

TEST_F(GridTest, ColourCodes) {
    // A colour is two codes: the target and high byte, then the low byte.
    auto high = [](int target, uint16_t colour) {
        // The target takes a block of 256 codes and the colour's high byte picks one within it.
        // For colour 0x001D the high byte is 0, so the page target gives codeColourHigh + 256, and
        // the low byte 0x1D travels in the second code.
        return static_cast<uint16_t>(codeColourHigh + 256 * target + (colour >> 8));
    };
    auto low = [](uint16_t colour) { return static_cast<uint16_t>(codeColourLow + (colour & 0xFF)); };
    constexpr uint16_t red = trueColour | 0x001D, grey = trueColour | 0x4210, start = trueColour | 0x7FFF;
    struct Case {
        const char* what;
        std::vector<uint16_t> codes;
        uint16_t fg, bg;
    };
    // The order of the cases matters. Only the two colours are reset between them, while a first
    // half has to be remembered from one gridPutChar call to the next, so a case that opens with a
    // second half must not follow one that ends with a first half still waiting.
    const Case cases[] = {
        {"text colour", {high(0, red), low(red)}, red, start},
        {"page colour", {high(1, grey), low(grey)}, start, grey},
        {"both, the default", {high(0, colourDefault), low(colourDefault), high(1, colourDefault), low(colourDefault)},
         colourDefault, colourDefault},
        {"a second half alone", {low(red)}, start, start},
        {"a first half alone", {high(0, red)}, start, start},
        {"another code between the halves", {high(0, red), codeStyleBase + styleBold, low(red)}, start, start},
        {"the later of two first halves", {high(0, red), high(1, grey), low(grey)}, start, grey},
        {"no true colour and not the default", {high(0, 0x001D), low(0x001D)}, start, start},
    };
    for (const Case& c : cases) {
        // The starting colour differs from the default, so a pair that sets the default can be
        // told from a pair that was ignored.
        grid.cursor.fg = grid.cursor.bg = start;
        for (uint16_t code : c.codes) gridPutChar(code);
        EXPECT_EQ(grid.cursor.fg, c.fg) << c.what;
        EXPECT_EQ(grid.cursor.bg, c.bg) << c.what;
    }
    EXPECT_EQ(grid.cursor.column, 0);   // nothing was written
}

// Style codes add their bits to the cursor's style, and a code with no bits set goes back to
// roman. Bold with italic, then 0, then reverse therefore ends as reverse alone.
TEST_F(GridTest, StyleCodesAddStylesAndRomanClearsThem) {
    struct Case {
        std::vector<int> styles;   // each style code's bits, from roman
        uint8_t want;
    };
    const Case cases[] = {
        {{styleBold}, styleBold},
        {{styleBold, styleItalic}, styleBold | styleItalic},
        {{styleItalic, styleBold, styleReverse}, styleBold | styleItalic | styleReverse},
        {{styleReverse | styleFixed}, styleReverse | styleFixed},
        {{styleBold, styleBold}, styleBold},
        {{styleBold, 0}, styleRoman},
        {{styleBold | styleItalic, 0, styleReverse}, styleReverse},
        // Past the four style bits the codes are none of them.
        {{styleBold, 16, 0xFF, codeColourHigh + 0x200 - codeStyleBase, 0xDFFF - codeStyleBase}, styleBold},
    };
    for (const Case& c : cases) {
        grid.cursor.style = styleRoman;
        // Adding the base undoes the subtraction in the last case, so the grid receives
        // codeColourHigh + 0x200, which lies just past the two blocks of 256 for the colour
        // targets, and 0xDFFF. Neither may disturb the bold already set.
        for (int bits : c.styles) gridPutChar(static_cast<uint16_t>(codeStyleBase + bits));
        EXPECT_EQ(grid.cursor.style, c.want) << ::testing::PrintToString(c.styles);
    }
}

// A stored cell takes the cursor's style plus styleFixed when the fixed layer, the header's pitch
// bit, font 4 or font 3 calls for it, and font 3 adds styleGraphics as well. Several causes
// together still set the one bit.
TEST_F(GridTest, FixedPitchAndTheGraphicsFontAreStoredWithTheStyles) {
    struct Case {
        bool fixedLayer, pitchBit;
        uint8_t font, style, stored;
    };
    const Case cases[] = {
        {false, false, 1, styleBold, styleBold},
        {false, true, 1, styleBold, styleBold | styleFixed},
        {false, true, 1, styleItalic | styleBold, styleItalic | styleBold | styleFixed},
        {false, true, 1, styleReverse, styleReverse | styleFixed},
        {false, false, 4, styleReverse | styleFixed, styleReverse | styleFixed},
        {false, false, 4, styleItalic, styleItalic | styleFixed},
        {true, false, 1, styleRoman, styleFixed},
        {true, false, 1, styleReverse | styleBold, styleReverse | styleBold | styleFixed},
        {true, false, 1, styleFixed, styleFixed},
        {false, false, 3, styleRoman, styleGraphics | styleFixed},
        {false, true, 3, styleReverse, styleGraphics | styleFixed | styleReverse},
        {true, false, 3, styleBold, styleGraphics | styleFixed | styleBold},
    };
    for (const Case& c : cases) {
        // The pitch bit is the one worth 2 in the low flags byte. It is written straight into the
        // story's memory, so the grid has to look at the header when it stores a character.
        loaded.storyImage[header::flags2Low] = c.pitchBit ? 2 : 0;
        output.windowFonts[0] = c.font;
        grid.cursor.fixedLayer = c.fixedLayer;
        grid.cursor.style = c.style;
        moveCursor(0, 5);
        gridPutChar('x');
        const ScreenCell& cell = c.fixedLayer ? fixedCell(5, 0) : flowCell(5, 0);
        EXPECT_EQ(cell.style, c.stored) << int(c.style) << " font " << int(c.font) << " fixed layer " << c.fixedLayer;
        // The extra bits belong to the cell only. If they leaked into the cursor, text would stay
        // fixed after the pitch bit or font had gone back.
        EXPECT_EQ(grid.cursor.style, c.style);
    }
    loaded.storyImage[header::flags2Low] = 0;
    output.windowFonts[0] = 1;
}

// With the stream off the grid drops codes as well as text, so a style code sent meanwhile has no
// effect later. The new line and a character beyond Latin-1 are dropped in the same way.
TEST_F(GridTest, NothingHappensWhileTheScreenStreamIsOff) {
    output.screenStreamOn = false;
    gridText("abc\n");
    gridPutChar(codeStyleBase + styleBold);
    gridPutChar(0x234);
    EXPECT_EQ(rowText(23), "");
    EXPECT_EQ(grid.cursor.column, 0);
    EXPECT_EQ(grid.cursor.style, styleRoman);
    EXPECT_EQ(grid.cursor.fg, colourDefault);
    output.screenStreamOn = true;
}

TEST_F(GridTest, CursorClamps) {
    struct Case {
        bool fixedLayer;
        int column, row, wantColumn, wantRow;
    };
    // The flow layer allows columns 0..239 and only the rows of the current grid, here 0..23. The
    // fixed layer allows columns 0..159 but rows up to 79 whatever the grid's size, so row 30
    // stays 30 there and becomes 23 on the flow layer.
    const Case cases[] = {
        {false, -5, -5, 0, 0},       {false, 500, 500, 239, 23},  {false, 239, 23, 239, 23},
        {false, 10, 30, 10, 23},     {true, 500, 500, 159, 79},   {true, -1, 30, 0, 30},
        {true, 159, 79, 159, 79},    {true, 200, 2, 159, 2},
    };
    for (const Case& c : cases) {
        grid.cursor.fixedLayer = c.fixedLayer;
        moveCursor(c.column, c.row);
        int column, row;
        getCursor(column, row);
        EXPECT_EQ(column, c.wantColumn) << c.column << "," << c.row << " fixed " << c.fixedLayer;
        EXPECT_EQ(row, c.wantRow) << c.column << "," << c.row << " fixed " << c.fixedLayer;
    }
    grid.cursor.fixedLayer = 0;
    // This call switches the cursor to the fixed layer itself, and does so before the row is
    // bounded, since row 40 would otherwise be pulled up to 23.
    moveFixedCursor(3, 40);
    EXPECT_EQ(grid.cursor.fixedLayer, 1);
    EXPECT_EQ(grid.cursor.row, 40);
}

// The cursor stops at the last cell instead of wrapping: "a" goes into column 239, the cursor
// stays, and "b" replaces it. Breaking lines is therefore not the grid's job.
TEST_F(GridTest, TheLastColumnIsOverwritten) {
    moveCursor(239, 4);
    gridText("ab");
    EXPECT_EQ(flowCell(4, 239).ch, 'b');
    EXPECT_EQ(flowCell(4, 238).ch, 32);
    EXPECT_EQ(grid.cursor.column, 239);
    moveFixedCursor(159, 79);
    gridText("cd");
    EXPECT_EQ(fixedCell(79, 159).ch, 'd');
    // An untouched fixed cell holds 0 where an untouched flow cell holds a space. The 0 is what
    // lets the flow text beneath show through.
    EXPECT_EQ(fixedCell(79, 158).ch, 0);
    EXPECT_EQ(grid.cursor.column, 159);
}

// Everything a character written to the grid can change: both layers of every row, the
// row flags and used lengths, the cursor and the count of flow writes.
std::vector<uint32_t> gridState() {
    std::vector<uint32_t> state;
    auto add = [&](const ScreenCell& cell) {
        // Two 16-bit halves share each value, so 'a' in style s becomes 0x61 | s << 16 and a
        // difference in either part makes the states unequal.
        state.push_back(cell.ch | uint32_t{cell.style} << 16);
        state.push_back(cell.fg | uint32_t{cell.bg} << 16);
    };
    for (const ScreenLine& line : grid.screenLines) {
        state.push_back(line.flags);
        state.push_back(static_cast<uint32_t>(line.usedLength));
        // The whole arrays are read, not just the used length, so that a stray write beyond the
        // end of the text is noticed too.
        for (int c = 0; c < flowWidth; ++c) add(line.flowCells[c]);
        for (int c = 0; c < fixedWidth; ++c) add(line.fixedCells[c]);
    }
    const CursorState& cursor = grid.cursor;
    for (int value : {cursor.column, cursor.row, int{cursor.fixedLayer}, int{cursor.style}, int{cursor.fg}, int{cursor.bg}})
        state.push_back(static_cast<uint32_t>(value));
    // The write count is part of the state: a run must raise it by as much as its characters would
    // singly.
    state.push_back(grid.flowWrites);
    return state;
}

// A run put into the grid at once lands as its characters put one by one would: wherever
// it starts, however far it reaches, in whatever layer, style and pitch.
TEST_F(GridTest, ATextRunWritesWhatItsCharactersWouldOneByOne) {
    struct Case {
        const char* name;
        bool fixedLayer;
        int column, row, length;
        // Runs after the screen has been reset and the cursor placed. The lambdas capture nothing,
        // so they convert to this plain pointer and work on the globals; null leaves the
        // attributes as they are.
        void (*attributes)();
    };
    // A flow row ends at column 239. From 220, twenty characters fill 220..239 exactly. From 230,
    // ten fill 230..239 and the other ten overwrite 239 in turn, so only the last remains there.
    // On the fixed layer the same happens at 159.
    const Case cases[] = {
        {"within a row", false, 5, 10, 20, nullptr},
        {"exactly to the last cell", false, 220, 10, 20, nullptr},
        {"one short of the last cell", false, 220, 10, 19, nullptr},
        {"past the last cell", false, 230, 10, 20, nullptr},
        {"from the last cell", false, 239, 10, 3, nullptr},
        {"a single character", false, 0, 3, 1, nullptr},
        {"on the fixed layer, past its last cell", true, 150, 40, 20, nullptr},
        {"on a fixed row below the grid", true, 3, 70, 5, nullptr},
        {"a flow row below the grid", false, 7, 50, 5, nullptr},
        {"a cursor before the grid", false, -4, -2, 5, nullptr},
        {"bold and coloured", false, 0, 4, 8, [] {
             grid.cursor.style = styleBold | styleItalic;
             grid.cursor.fg = trueColour | 0x001D;
             grid.cursor.bg = trueColour | 0x7FFF;
         }},
        {"reverse on the fixed layer", true, 0, 4, 8, [] { grid.cursor.style = styleReverse; }},
        {"font 4", false, 0, 4, 8, [] { setFont(4); }},
        {"font 3", false, 0, 4, 8, [] { setFont(3); }},
        {"held text printed in font 3", false, 0, 4, 8, [] { grid.heldPitch = 2; }},
        {"the header's fixed-pitch bit", false, 0, 4, 8, [] { loaded.storyImage[header::flags2Low] |= 2; }},
        {"held text printed fixed", false, 0, 4, 8, [] { grid.heldPitch = 1; }},
        {"held text printed proportional under font 4", false, 0, 4, 8, [] {
             setFont(4);
             grid.heldPitch = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> codes;
        // Indexes 3, 10 and 17 give 0xE9 and the others a letter counted from 'a', so a run mixes
        // plain and accented characters and neighbouring cells differ, which would reveal a shift
        // by one.
        for (int i = 0; i < c.length; ++i) codes.push_back(static_cast<uint16_t>(i % 7 == 3 ? 0xE9 : 'a' + i % 26));
        std::vector<uint32_t> want;
        // The pass that writes single characters must come first, because it records the state
        // that the second pass is compared with. Both start from a new install so that nothing
        // carries over.
        for (bool run : {false, true}) {
            test::install(5);
            moveCursor(0, 12);
            gridText("earlier text");
            // Rows start with a used length of 240, which no write could extend. Trimmed, row 12
            // has 12 and the blank rows 0, so a run that fails to extend the length differs from
            // the single characters.
            for (int row = 0; row < maxRows; ++row) trimRow(row);   // used lengths the run extends
            grid.cursor.fixedLayer = c.fixedLayer;
            // The position is stored directly because moveCursor would clamp it, and the cases
            // with column -4 or row 50 need the writing code itself to meet a cursor outside the
            // grid.
            grid.cursor.column = c.column;
            grid.cursor.row = c.row;
            if (c.attributes) c.attributes();
            if (run) {
                gridPutText(codes.data(), c.length);
                EXPECT_TRUE(gridState() == want) << "differs from one by one";
            } else {
                for (uint16_t code : codes) gridPutChar(code);
                want = gridState();
            }
            // The held pitch and the header bit are put back after each pass, so that a case which
            // sets one of them does not alter the style of the next.
            grid.heldPitch = -1;
            loaded.storyImage[header::flags2Low] &= static_cast<uint8_t>(~2);
        }
    }
}

TEST_F(GridTest, NewLineMovesOrScrolls) {
    struct Case {
        const char* name;
        int upper;       // upperHeight
        int region;      // selectScrollRegion type
        bool fixedLayer;
        int row;
        int wantRow;
        int wantScrolls;
    };
    // A flow cursor on the region's last row scrolls and stays; elsewhere it steps down. An upper
    // height of 5 makes region 0 rows 0..4, so row 3 moves to 4 but row 4 scrolls. The fixed
    // cursor never scrolls here: it goes on below the visible rows and stops at 79.
    const Case cases[] = {
        {"flow middle", 0, 2, false, 10, 11, 0},
        {"flow bottom", 0, 2, false, 23, 23, 1},
        {"flow bottom of lower window", 5, 1, false, 23, 23, 1},
        {"flow above the upper region's end", 5, 0, false, 3, 4, 0},
        {"flow at the upper region's end", 5, 0, false, 4, 4, 1},
        {"fixed below the visible rows", 0, 2, true, 23, 24, 0},
        {"fixed on the last row", 0, 2, true, 79, 79, 0},
    };
    for (const Case& c : cases) {
        test::freshScreen();
        output.upperHeight = static_cast<uint16_t>(c.upper);
        // The region is worked out from the upper height at the time of the call, so the height
        // has to be set before it.
        selectScrollRegion(c.region);
        grid.cursor.fixedLayer = c.fixedLayer;
        moveCursor(7, c.row);
        gridPutChar(codeNewLine);
        EXPECT_EQ(grid.cursor.row, c.wantRow) << c.name;
        EXPECT_EQ(grid.cursor.column, 0) << c.name;
        // A scroll only notes how far the pixels have to move; the copy is made when painting
        // happens, so the count would be too early without this.
        paintNow();
        EXPECT_EQ(testfe::scrollCopies, c.wantScrolls) << c.name;
    }
    test::freshScreen();
}

TEST_F(GridTest, ScrollingMovesBothLayersOfTheRegion) {
    // Rows 0 and 1 become the upper window and the lower window scrolls as rows 2..23. As that
    // region reaches the bottom of the grid, the hidden fixed rows below it move along.
    output.upperHeight = 2;
    selectScrollRegion(1);
    moveFixedCursor(0, 0);
    gridText("UPPER");
    moveFixedCursor(0, 30);   // below the visible rows
    gridText("HIDDEN");
    moveFixedCursor(0, 10);
    gridText("FIX");
    grid.cursor.fixedLayer = 0;
    moveCursor(0, 2);
    gridText("leaves");
    moveCursor(0, 22);
    gridText("second");
    gridPutChar(codeWrapMark);
    moveCursor(0, 23);
    gridText("last");
    gridPutChar(codeWrapMark);
    // Remembered so the test can show that row 22 later owns this very array, and that scrolling
    // passes pointers between rows.
    ScreenCell* lastArray = grid.screenLines[23].flowCells;

    gridPutChar(codeNewLine);
    EXPECT_EQ(rowText(0), "UPPER");
    EXPECT_EQ(rowText(2), "");
    EXPECT_EQ(rowText(9), "FIX");
    EXPECT_EQ(rowText(21), "second");
    EXPECT_TRUE(grid.screenLines[21].flags & lineJustify);
    EXPECT_TRUE(grid.screenLines[22].flags & lineJustify);
    EXPECT_FALSE(grid.screenLines[23].flags & lineJustify);
    EXPECT_EQ(rowText(22), "last");
    EXPECT_EQ(grid.screenLines[22].flowCells, lastArray);   // arrays exchanged, not copied
    EXPECT_EQ(rowText(23), "");
    EXPECT_EQ(rowText(29), "HIDDEN");
    EXPECT_TRUE(grid.screenLines[29].flags & lineHasFixed);
    EXPECT_FALSE(grid.screenLines[30].flags & lineHasFixed);
    EXPECT_EQ(grid.cursor.row, 23);

    // The hidden text began on row 30 and the first scroll put it on 29. Six more bring it to 23,
    // the last visible row.
    for (int i = 0; i < 6; ++i) gridPutChar(codeNewLine);
    EXPECT_EQ(rowText(23), "HIDDEN");   // scrolled into view
    EXPECT_EQ(rowText(0), "UPPER");
    paintNow();
    // The seven scrolls, one and then six, were gathered into a single copy of seven lines.
    EXPECT_EQ(testfe::copiedLines, std::vector<int>{7});
    // Every cell array is still owned by exactly one row.
    std::vector<ScreenCell*> flows, fixeds;
    for (const ScreenLine& line : grid.screenLines) {
        flows.push_back(line.flowCells);
        fixeds.push_back(line.fixedCells);
    }
    // Sorting puts equal pointers side by side, so adjacent_find reaches the end only if no two
    // rows share an array. With a shared one, writing to one row would change another.
    std::sort(flows.begin(), flows.end());
    std::sort(fixeds.begin(), fixeds.end());
    EXPECT_EQ(std::adjacent_find(flows.begin(), flows.end()), flows.end());
    EXPECT_EQ(std::adjacent_find(fixeds.begin(), fixeds.end()), fixeds.end());
}

// Lines printed without a wait move the pixels once a frame, by all the lines at once, and
// the picture is what painting every row afresh would give.
TEST_F(GridTest, ScrolledLinesArePaintedOnceAFrame) {
    struct Case {
        const char* name;
        int upper;             // an upper window of this many rows, split before the lines
        int lines;             // lines printed, each scrolling the lower window
        int msPerLine;         // the clock's step from one line to the next
        int splitAfter;        // lines printed before the window splits (0: it does not)
        int viewBack;          // lines the view is scrolled back before printing
        std::vector<int> wantCopies;
    };
    // The copies add up to the lines scrolled unless nothing worth moving is left. Under an upper
    // window of 3 the region has 21 rows, so 21 lines replace its whole content and the rows are
    // simply painted. With the view scrolled back the lower window shows older lines, so no copy
    // is made either.
    const Case cases[] = {
        {"a few lines", 0, 5, 0, 0, 0, {5}},
        {"below an upper window", 3, 5, 0, 0, 0, {5}},
        {"a whole region of lines needs no copy", 3, 21, 0, 0, 0, {}},
        {"more than a screenful", 0, 30, 0, 0, 0, {}},
        // A line's text, a frame after the last paint, brings the lines before it.
        {"a frame every other line", 0, 6, 10, 0, 0, {1, 2, 2, 1}},
        {"a split between the lines", 0, 7, 0, 4, 0, {4, 3}},
        {"the view scrolled back", 0, 5, 0, 0, 2, {}},
    };
    for (const Case& c : cases) {
        test::freshScreen();
        resetScrollback(40);
        output.upperHeight = static_cast<uint16_t>(c.upper);
        selectScrollRegion(1);
        for (int row = 0; row < c.upper; ++row) {
            moveFixedCursor(0, row);
            gridText("UPPER " + std::to_string(row));
        }
        grid.cursor.fixedLayer = 0;
        moveCursor(0, c.upper);
        // Thirty lines bring the cursor to the bottom row and scroll some away. With no upper
        // window 23 new lines reach row 23 and 7 scroll, so each line printed later scrolls once,
        // and there is history for the view to go back to.
        for (int i = 0; i < 30; ++i) {
            gridText("before " + std::to_string(i));
            gridPutChar(codeNewLine);
        }
        if (c.viewBack > 0) scrollView(c.viewBack);
        paintNow();
        testfe::copiedLines.clear();
        grid.paintFrame = testfe::clockMs;   // as after a key
        for (int i = 1; i <= c.lines; ++i) {
            testfe::clockMs += c.msPerLine;
            gridText("line " + std::to_string(i));
            gridPutChar(codeNewLine);
            // A copy moves the rows of one region, so scrolls still waiting must be carried out
            // before the region changes. Four lines go out at the split and the remaining three at
            // the end.
            if (i == c.splitAfter) {
                output.upperHeight = 2;
                selectScrollRegion(1);
            }
        }
        paintNow();
        EXPECT_EQ(testfe::copiedLines, c.wantCopies) << c.name;
        for (int row = 0; row < grid.gridRows; ++row) {
            // With the view scrolled back, lower window rows are compared with the line the view
            // shows, and upper window rows still with the grid.
            bool viewing = scrollback.viewOffset > 0 && row >= lowerWindowTop();
            std::string fresh = viewing ? testfe::lineText(shownLine(row)) : rowText(row);
            EXPECT_EQ(testfe::picture[static_cast<size_t>(row)], fresh) << c.name << ", row " << row;
        }
        viewToBottom();
    }
    test::freshScreen();
    resetScrollback();
}

TEST_F(GridTest, ARegionEndingAboveTheBottomKeepsLowerFixedRows) {
    output.upperHeight = 5;
    // Row 6 lies below region 0, which is rows 0..4. That region ends above the grid's bottom row,
    // so its scroll must leave the fixed rows beneath it where they are, unlike a scroll of the
    // lower window.
    moveFixedCursor(0, 6);
    gridText("STAYS");
    grid.cursor.fixedLayer = 0;
    selectScrollRegion(0);
    moveCursor(0, 4);
    gridText("x");
    gridPutChar(codeNewLine);
    EXPECT_EQ(rowText(3), "x");
    EXPECT_EQ(rowText(6), "STAYS");
    selectScrollRegion(1);
}

TEST_F(GridTest, NewLineInAnEmptyRegionClearsTheRow) {
    output.upperHeight = 0;
    selectScrollRegion(0);   // rows 0..-1: empty
    grid.cursor.fixedLayer = 0;
    moveCursor(0, 5);
    gridText("some text");
    // With no row to move to and nothing to scroll, the new line empties the cursor's row and
    // returns to column 0. The row number stays at 5 and no pixels are copied.
    gridPutChar(codeNewLine);
    EXPECT_EQ(rowText(5), "");
    EXPECT_EQ(grid.cursor.row, 5);
    EXPECT_EQ(grid.cursor.column, 0);
    EXPECT_EQ(testfe::scrollCopies, 0);
    selectScrollRegion(2);
}

TEST_F(GridTest, RegionsStayInsideTheGrid) {
    // The header's rows byte may say far more rows than the grid has.
    output.upperHeight = 300;
    selectScrollRegion(0);
    EXPECT_EQ(grid.scrollBottom, 24);
    // The lower window would begin at row 300 and is held to 24, so its top equals its end and it
    // is empty. New lines then keep the cursor on row 23 instead of taking it past the grid.
    selectScrollRegion(1);
    EXPECT_EQ(grid.scrollTop, 24);
    EXPECT_EQ(grid.scrollBottom, 24);
    gridText("abc\n\n");
    EXPECT_EQ(grid.cursor.row, 23);
    output.upperHeight = 0;
    selectScrollRegion(2);
}

TEST_F(GridTest, EraseFlowCells) {
    struct Case {
        const char* name;
        int usedLength, column, first, end;
        int wantUsed;
        bool repainted;
    };
    // Erasing lowers the used length to the start column: 10 from column 4 gives 4. A length of 3
    // already ends before column 5, so nothing changes and the row is not painted. An untrimmed
    // length of 240 stays as it is, and row limits of -50 and 300 are cut to the grid.
    const Case cases[] = {
        {"untrimmed row keeps 240", 240, 0, 3, 4, 240, true},
        {"from a column", 10, 4, 3, 4, 4, true},
        {"used below the column", 3, 5, 3, 4, 3, false},
        {"empty range", 10, 0, 4, 3, 10, false},
        {"column past the row", 10, 240, 3, 4, 10, false},
        {"rows outside the grid", 10, 0, -50, 300, 0, true},
    };
    for (const Case& c : cases) {
        test::freshScreen();
        moveCursor(0, 3);
        gridText("0123456789");
        // Set by hand, since a row that was only written to would still have its untrimmed length
        // of 240.
        grid.screenLines[3].usedLength = c.usedLength;
        moveCursor(0, 12);   // the cursor's row is always painted at the end
        testfe::paintedRows.clear();
        eraseFlowCells(c.column, c.first, c.end);
        EXPECT_EQ(grid.screenLines[3].usedLength, c.wantUsed) << c.name;
        bool painted = std::find(testfe::paintedRows.begin(), testfe::paintedRows.end(), 3) !=
                       testfe::paintedRows.end();
        EXPECT_EQ(painted, c.repainted) << c.name;
    }
    test::freshScreen();
    moveCursor(0, 3);
    grid.cursor.style = styleBold;
    gridText("0123456789");
    grid.cursor.bg = 4;
    // Erased cells turn roman and take the cursor's present background, 4, while column 3, just
    // before the start, keeps its bold.
    eraseFlowCells(4, 3, 4);
    EXPECT_EQ(rowText(3), "0123");
    EXPECT_EQ(flowCell(3, 4).style, styleRoman);
    EXPECT_EQ(flowCell(3, 4).bg, 4);
    EXPECT_EQ(flowCell(3, 3).style, styleBold);
    // A row the wrap broke, erased whole, leaves no break for the text written there next.
    for (int column : {0, 12}) {
        grid.screenLines[3].flags |= lineJustify | lineBreakSpace;
        eraseFlowCells(column, 3, 4);
        EXPECT_EQ(rowWrapped(grid.screenLines[3].flags), column > 0) << column;
    }
}

TEST_F(GridTest, EraseFixedCellsRecomputesTheFixedMark) {
    moveFixedCursor(0, 2);
    gridText("abcdef");
    // Three letters remain, so the row must stay marked as having fixed text. The mark may go only
    // when the last fixed cell is empty, as after the next erase.
    eraseFixedCells(3, 2, 3);
    EXPECT_EQ(rowText(2), "abc");
    EXPECT_TRUE(grid.screenLines[2].flags & lineHasFixed);
    eraseFixedCells(0, 2, 3);
    EXPECT_EQ(rowText(2), "");
    EXPECT_FALSE(grid.screenLines[2].flags & lineHasFixed);
    // Out-of-range arguments are bounded.
    eraseFixedCells(-4, -10, 500);
    eraseFixedCells(1000, 0, 80);
}

TEST_F(GridTest, EraseToLineEndUsesTheCursorLayer) {
    grid.cursor.fixedLayer = 0;
    moveCursor(0, 7);
    gridText("flowtext");
    moveFixedCursor(0, 7);
    gridText("FIXED");
    moveFixedCursor(2, 7);
    // Clears fixed columns 2 and on, which uncovers the flow text there: "FI" from the fixed
    // layer, then "owtext" from column 2 of "flowtext".
    eraseToLineEnd();
    EXPECT_EQ(rowText(7), "FIowtext");
    grid.cursor.fixedLayer = 0;
    moveCursor(4, 7);
    // Now the flow layer is cut at column 4, leaving "flow", of which the fixed "FI" still covers
    // the first two letters.
    eraseToLineEnd();
    EXPECT_EQ(rowText(7), "FIow");
    EXPECT_EQ(grid.cursor.column, 4);
}

TEST_F(GridTest, ClearRowsEmptiesBothLayersAndThePageFlag) {
    moveFixedCursor(0, 1);
    gridText("fixed");
    grid.cursor.fixedLayer = 0;
    moveCursor(0, 2);
    gridText("flow");
    output.pageHasText = true;
    // Clearing moves nothing: the cursor stays just behind the text it wrote, at row 2, column 4.
    // Callers that want it elsewhere have to move it.
    clearRows(0, 3);
    EXPECT_EQ(rowText(1), "");
    EXPECT_EQ(rowText(2), "");
    EXPECT_FALSE(output.pageHasText);
    EXPECT_EQ(grid.cursor.row, 2);
    EXPECT_EQ(grid.cursor.column, 4);
}

TEST_F(GridTest, TrimRow) {
    struct Case {
        const char* text;
        uint8_t spaceStyle;
        int want;
    };
    // Trailing spaces count as text only when they are both fixed and reverse, because they then
    // show as a coloured bar: 2 letters and 4 such spaces give 6. Reverse alone or fixed alone
    // trims back to 2.
    const Case cases[] = {
        {"ab", styleReverse, 2},
        {"ab", styleRoman, 2},
        {"ab", styleFixed, 2},
        {"ab", styleFixed | styleReverse, 6},
        {"ab", styleFixed | styleReverse | styleBold, 6},
        {"", styleRoman, 0},
    };
    for (const Case& c : cases) {
        test::freshScreen();
        moveCursor(0, 8);
        gridText(c.text);
        grid.cursor.style = c.spaceStyle;
        gridText("    ");
        grid.cursor.style = styleRoman;
        grid.screenLines[8].usedLength = static_cast<int>(std::string(c.text).size()) + 4;
        EXPECT_EQ(trimRow(8), c.want) << c.text << " " << int(c.spaceStyle);
        EXPECT_EQ(grid.screenLines[8].usedLength, c.want);
    }
    grid.screenLines[9].usedLength = 240;
    EXPECT_EQ(trimRow(9), 0);   // a cleared row trims to nothing
    // Rows run from 0 to 79, so -1 and 80 lie just outside and must give 0 without reaching into
    // the array.
    EXPECT_EQ(trimRow(-1), 0);
    EXPECT_EQ(trimRow(80), 0);
}

TEST_F(GridTest, HeldChangesArePaintedOnceBottomRowFirstThenTheCursorRow) {
    moveCursor(0, 3);
    testfe::paintedRows.clear();
    beginHold();
    // Holds nest, so the first endHold paints nothing and only the second, which brings the count
    // to 0, lets the marked rows out.
    beginHold();
    gridText("a");
    moveCursor(0, 10);
    gridText("b");
    moveCursor(0, 6);
    endHold();
    EXPECT_TRUE(testfe::paintedRows.empty());
    endHold();
    // Rows 10, 6 and 3 are the marked ones from the bottom up, and the closing 6 is the cursor's
    // row, painted once more at the end.
    EXPECT_EQ(testfe::paintedRows, (std::vector<int>{10, 6, 3, 6}));
    for (int row = 0; row < 24; ++row) EXPECT_FALSE(grid.screenLines[row].flags & lineDirty) << row;
}

TEST_F(GridTest, UnheldCharacterPaintsItsRow) {
    moveCursor(0, 4);
    testfe::paintedRows.clear();
    gridText("a");
    // The row is painted once because it changed and once more as the cursor's row.
    EXPECT_EQ(testfe::paintedRows, (std::vector<int>{4, 4}));
}

TEST_F(GridTest, TheUpperRegionHoldsPaintingUntilAnotherRegion) {
    output.upperHeight = 3;
    selectScrollRegion(0);
    selectScrollRegion(0);   // raised once only
    moveFixedCursor(0, 1);
    gridText("status");
    EXPECT_TRUE(testfe::paintedRows.empty());
    repaintDirtyRows();   // as a key wait does
    EXPECT_EQ(testfe::paintedRows, (std::vector<int>{23, 1}));   // the cursor left row 23
    EXPECT_TRUE(grid.screenLines[1].flags & lineDirty);   // marked again: still held
    testfe::paintedRows.clear();
    gridText("!");
    // Leaving the upper region gives back the single hold it took, whereupon the waiting rows are
    // painted. Choosing the lower region again must not give back a second one.
    selectScrollRegion(1);
    EXPECT_EQ(grid.holdRedraw, 0);
    EXPECT_FALSE(testfe::paintedRows.empty());
    selectScrollRegion(1);
    EXPECT_EQ(grid.holdRedraw, 0);
}

TEST_F(GridTest, UnbalancedEndHoldDoesNotGoNegative) {
    endHold();
    endHold();
    EXPECT_EQ(grid.holdRedraw, 0);
    // Had the two stray calls pushed the count below 0, this hold would not take effect and the
    // row would be painted at once instead of staying marked.
    beginHold();
    gridText("x");
    EXPECT_TRUE(grid.screenLines[23].flags & lineDirty);
    endHold();
}

TEST_F(GridTest, SavedCursorsAreWholeCopies) {
    moveFixedCursor(12, 40);
    grid.cursor.style = styleReverse;
    grid.cursor.fg = 3;
    grid.cursor.bg = 4;
    saveCursor(1);
    grid.cursor = CursorState{0, 5, 0, styleRoman, 2, 9};
    testfe::paintedRows.clear();
    // Position, layer, style and both colours return together, and restoring paints nothing by
    // itself.
    restoreCursor(1);
    EXPECT_EQ(grid.cursor.column, 12);
    EXPECT_EQ(grid.cursor.row, 40);
    EXPECT_EQ(grid.cursor.fixedLayer, 1);
    EXPECT_EQ(grid.cursor.style, styleReverse);
    EXPECT_EQ(grid.cursor.fg, 3);
    EXPECT_EQ(grid.cursor.bg, 4);
    EXPECT_TRUE(testfe::paintedRows.empty());
    int style = styleRoman;
    // The values change places: the variable receives the cursor's reverse and the cursor becomes
    // roman. A second call with the same variable would put the style back.
    swapStyle(style);
    EXPECT_EQ(style, styleReverse);
    EXPECT_EQ(grid.cursor.style, styleRoman);
}

TEST_F(GridTest, ShowAndHideCursorCountAndRepaint) {
    moveCursor(0, 9);
    testfe::paintedRows.clear();
    showCursor();
    EXPECT_EQ(grid.cursorShown, 1);
    hideCursor();
    EXPECT_EQ(grid.cursorShown, 0);
    // Showing and hiding each paint the cursor's row, which is how the cursor appears on the
    // screen and disappears again.
    EXPECT_EQ(testfe::paintedRows, (std::vector<int>{9, 9}));
}

// Every front end gets this part of a keyboard wait from the library: the dirty rows are
// painted, bottom first, and the cursor shown before the front end is asked for the key.
TEST_F(GridTest, WaitForKeyPaintsAndShowsTheCursorWhileTheFrontEndWaits) {
    moveCursor(3, 9);
    grid.screenLines[2].flags |= lineDirty;
    grid.screenLines[7].flags |= lineDirty;
    testfe::paintedRows.clear();
    // Static so that the hook below can use them without a capture. Statics keep their values if
    // the test runs again in the same process, hence the explicit reset that follows.
    static std::vector<int> paintedBeforeKey;
    static int shownDuringKey;
    paintedBeforeKey.clear();
    shownDuringKey = -1;
    testfe::beforeKey = [] {
        paintedBeforeKey = testfe::paintedRows;
        shownDuringKey = grid.cursorShown;
    };
    testfe::queueKeys("k");
    EXPECT_EQ(waitForKey(), 'k');
    EXPECT_EQ(testfe::waits, 1);
    EXPECT_EQ(shownDuringKey, 1);
    // Row 9 is painted as the row the cursor moved to, then the marked rows 7 and 2, then 9 again
    // with the cursor. The hook sees these four; the fifth paint follows when the cursor is hidden
    // after the key.
    EXPECT_EQ(paintedBeforeKey, (std::vector<int>{9, 7, 2, 9}));
    EXPECT_EQ(grid.cursorShown, 0);
    EXPECT_EQ(testfe::paintedRows, (std::vector<int>{9, 7, 2, 9, 9}));
    EXPECT_FALSE(machine.haltRequested);

    // With no key left the front end ends the run and answers Return.
    EXPECT_EQ(waitForKey(), keyReturn);
    EXPECT_TRUE(machine.haltRequested);
    EXPECT_EQ(grid.cursorShown, 0);
    // The request is a global that the end of the keys has raised, so it is taken back here and
    // not left for what runs next.
    machine.haltRequested = false;
}

}  // namespace
}  // namespace velbrin
