// The screen grid: two layers of cells per row, cursor, scroll region, batched repaint.
#pragma once
#include <cstdint>

#include "screen/frontend.h"

namespace velbrin {

constexpr int maxRows = 80;
constexpr int flowWidth = 240;
constexpr int fixedWidth = 160;

enum : uint8_t {
    styleRoman = 1,
    styleReverse = 2,
    styleBold = 3,
    styleItalic = 4,
    styleFixed = 5,
    styleFixedReverse = 6,
};

enum : uint8_t { lineDirty = 1, lineJustify = 2, lineHasFixed = 4 };

// A cell colour: the front end's default text or page colour (set_colour 1), or the
// Z-machine colours 2 to 9.
constexpr uint8_t colourDefault = 1;

// Four bytes a cell: colours are numbered below 16, so they share one.
struct ScreenCell {
    uint16_t ch;   // Unicode; 0 for none
    uint8_t style;
    uint8_t fg : 4;
    uint8_t bg : 4;
};
static_assert(sizeof(ScreenCell) == 4);

struct ScreenLine {
    uint8_t flags;
    int usedLength;
    ScreenCell* fixedCells;   // fixedWidth cells
    ScreenCell* flowCells;    // flowWidth cells
};

struct CursorState {
    int column;
    int row;
    uint8_t fixedLayer;
    uint8_t style;
    uint8_t fg;
    uint8_t bg;
};

// The grid's whole shared state. The cell arrays belong to the rows from allocateGrid on.
struct GridState {
    ScreenLine screenLines[maxRows] = {};
    CursorState cursor = {};
    int gridColumns = 0;
    int gridRows = 0;
    int scrollTop = 0;
    int scrollBottom = 0;
    int holdRedraw = 0;
    int cursorShown = 0;   // the cursor is drawn on cursor.row while this is above zero
    bool gridSized = false;   // sizeGrid has run: the screen exists
    // While held text is written out: 1 when the character was printed in fixed pitch, 0
    // when not; -1 for text written as it is printed, whose pitch is the one in force.
    int8_t heldPitch = -1;
    uint32_t flowWrites = 0;   // codes written to the flow layer: did anything print below?
};
extern GridState grid;

void allocateGrid();
// Back to the state allocateGrid leaves: cells zero, no size, cursor and slots cleared;
// the cell arrays are kept.
void resetGrid();
void sizeGrid(int rows, int columns);
// A new size while the story runs: the lower window keeps the text it shows, at its
// bottom, trading rows with the scrollback; the upper window keeps its rows.
void resizeGrid(int rows, int columns);
void gridPutChar(uint16_t code);
// gridPutChar for each of a run of characters (codes of 32 and up, no styles or colours).
void gridPutText(const uint16_t* codes, int n);
void moveCursor(int column, int row);
void moveFixedCursor(int column, int row);
void getCursor(int& column, int& row);
void saveCursor(int slot);
void restoreCursor(int slot);
CursorState& savedCursor(int slot);
void swapStyle(int& style);
void eraseFlowCells(int column, int firstRow, int endRow);
void eraseFixedCells(int column, int firstRow, int endRow);
void eraseToLineEnd();
void clearRows(int firstRow, int endRow);
void selectScrollRegion(int type);
int trimRow(int row);
void beginHold();
void endHold();
void repaintRow(int row);
void repaintDirtyRows();
void showCursor();
void hideCursor();
void repaintCursorRow();
// Every keyboard wait: paints every dirty row, shows the cursor while the front end's
// nextKeyFromUser waits, and returns that key (or keyTimeout at the deadline, a time of
// keyClock()).
uint8_t waitForKey(int64_t deadline = noDeadline);

}  // namespace velbrin
