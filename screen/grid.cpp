// Placeholder until the screen grid lands.
#include "screen/grid.h"
namespace velbrin {
ScreenLine screenLines[maxRows];
CursorState cursor;
CursorState savedCursors[2];
int gridColumns = 0;
int gridRows = 0;
int scrollTop = 0;
int scrollBottom = 0;
int holdRedraw = 0;
int cursorShown = 0;
bool gridSized = false;
void allocateGrid() {}
void sizeGrid(int, int) {}
void gridPutChar(uint16_t) {}
void moveCursor(int, int) {}
void moveFixedCursor(int, int) {}
void getCursor(int& column, int& row) { column = cursor.column; row = cursor.row; }
void saveCursor(int) {}
void restoreCursor(int) {}
void swapStyle(int&) {}
void eraseFlowCells(int, int, int) {}
void eraseFixedCells(int, int, int) {}
void eraseToLineEnd() {}
void clearRows(int, int) {}
void selectScrollRegion(int) {}
int trimRow(int) { return 0; }
void beginHold() {}
void endHold() {}
void repaintRow(int) {}
void repaintDirtyRows() {}
void showCursor() {}
void hideCursor() {}
void repaintCursorRow() {}
}  // namespace velbrin
