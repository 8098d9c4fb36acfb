// The screen grid: two layers of cells per row, the cursor, the scroll region and the
// batched repaint. Every index that can come from story values is bounded here, so the
// callers (window opcodes, status line, input editor) may pass anything.
#include "screen/grid.h"

#include <algorithm>
#include <cstring>

#include "machine/story.h"
#include "screen/files.h"
#include "screen/frontend.h"
#include "screen/output.h"
#include "screen/scrollback.h"
#include "screen/speech.h"

namespace velbrin {

GridState grid;

namespace {

// State only the grid itself reads.
struct GridPrivate {
    CursorState savedCursors[2] = {};
    int regionType = 2;   // the scroll region selectScrollRegion set last
};

GridPrivate gridPrivate;

constexpr int rowsPerBlock = 8;

// The longest that scrolled lines wait for their paint while output runs on, in keyClock()
// milliseconds: a screen's refresh.
constexpr int64_t paintFrameMs = 16;

// One copy for every line that scrolled since the last: the front end moves the pixels by
// all of them, or by none when the whole region scrolled and every row of it is dirty.
void flushScrollCopy() {
    int lines = grid.pendingScroll;
    grid.pendingScroll = 0;
    if (lines > 0 && lines < grid.scrollBottom - grid.scrollTop) scrollCopyUp(lines);
}

// Clamps a row range to the rows that exist; the caller loops over [first, end).
void clampRowRange(int& firstRow, int& endRow) {
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, maxRows);
}

bool rowExists(int row) { return row >= 0 && row < maxRows; }

// A row's cells from `first` to `last` set to `value`: copied from a row of that value,
// which costs a fraction of storing cell by cell (a new line clears a whole row).
void fillCells(ScreenCell* first, ScreenCell* last, ScreenCell value) {
    static ScreenCell pattern[flowWidth];
    if (std::memcmp(&pattern[0], &value, sizeof value) != 0)
        std::fill(pattern, pattern + flowWidth, value);
    std::memcpy(static_cast<void*>(first), pattern, sizeof(ScreenCell) * static_cast<size_t>(last - first));
}

// A row the wrap broke: whether the break came at a space (the cell before the cursor).
void noteBreakSpace(ScreenLine& line) {
    int c = grid.cursor.column;
    if (rowWrapped(line.flags) && !grid.cursor.fixedLayer && c > 0 && c <= flowWidth && line.flowCells[c - 1].ch == 32)
        line.flags |= lineBreakSpace;
}

void rowsNewLine() {
    if (grid.cursor.fixedLayer || grid.cursor.row + 1 < grid.scrollBottom) {
        if (rowExists(grid.cursor.row)) noteBreakSpace(grid.screenLines[grid.cursor.row]);
        moveCursor(0, grid.cursor.row + 1);
        return;
    }
    if (grid.scrollTop >= grid.scrollBottom) {
        moveCursor(0, grid.cursor.row);
        eraseToLineEnd();
        return;
    }
    int top = grid.scrollTop;
    int bottom = grid.scrollBottom;
    noteBreakSpace(grid.screenLines[grid.cursor.row]);
    if (grid.inputMark.row >= top && grid.inputMark.row < bottom) grid.inputMark.row = grid.inputMark.row > top ? grid.inputMark.row - 1 : -1;
    if (top == lowerWindowTop()) keepScrolledLine(grid.screenLines[top]);

    ScreenCell* topFlow = grid.screenLines[top].flowCells;
    for (int r = top; r < bottom - 1; ++r) {
        ScreenLine& line = grid.screenLines[r];
        const ScreenLine& below = grid.screenLines[r + 1];
        line.flowCells = below.flowCells;
        line.usedLength = below.usedLength;
        line.flags = static_cast<uint8_t>((line.flags & lineHasFixed) | (below.flags & (lineDirty | lineTextFlags)));
    }
    ScreenLine& last = grid.screenLines[bottom - 1];
    last.flowCells = topFlow;
    last.flags &= static_cast<uint8_t>(~lineTextFlags);
    eraseFlowCells(0, bottom - 1, bottom);
    moveCursor(0, bottom - 1);

    // A region reaching the bottom also carries the fixed rows below the visible area.
    int end = bottom == grid.gridRows ? maxRows : bottom;
    ScreenCell* topFixed = grid.screenLines[top].fixedCells;
    uint8_t topHasFixed = grid.screenLines[top].flags & lineHasFixed;
    for (int r = top; r < end - 1; ++r) {
        ScreenLine& line = grid.screenLines[r];
        const ScreenLine& below = grid.screenLines[r + 1];
        line.fixedCells = below.fixedCells;
        line.flags = static_cast<uint8_t>((line.flags & ~lineHasFixed) | (below.flags & lineHasFixed));
    }
    ScreenLine& fixedEnd = grid.screenLines[end - 1];
    fixedEnd.fixedCells = topFixed;
    fixedEnd.flags = static_cast<uint8_t>((fixedEnd.flags & ~lineHasFixed) | topHasFixed);
    eraseFixedCells(0, end - 1, end);

    // A view scrolled back stays on its text: nothing on the screen moves.
    if (scrollback.viewOffset > 0)
        followScroll();
    else
        grid.pendingScroll = std::min(grid.pendingScroll + 1, bottom - top);
}

// The style a character written now takes: the story's, with the pitch it was printed in.
// Held text brings its own pitch; other text takes the pitch in force.
uint8_t cellStyle() {
    int8_t pitch = grid.heldPitch < 0 ? pitchInForce() : grid.heldPitch;
    if (pitch == pitchGraphics && grid.ownText > 0) pitch = pitchFixed;
    uint8_t style = grid.cursor.style;
    if (pitch == pitchGraphics) return style | styleFixed | styleGraphics;
    if (pitch == pitchFixed || grid.cursor.fixedLayer) return style | styleFixed;
    return style;
}

void writeCell(uint16_t ch) {
    int row = std::clamp(grid.cursor.row, 0, maxRows - 1);
    ScreenLine& line = grid.screenLines[row];
    ScreenCell* cell;
    int c;
    if (grid.cursor.fixedLayer) {
        c = std::clamp(grid.cursor.column, 0, fixedWidth - 1);
        cell = &line.fixedCells[c];
        line.flags |= lineHasFixed;
    } else {
        c = std::clamp(grid.cursor.column, 0, flowWidth - 1);
        cell = &line.flowCells[c];
        if (line.usedLength <= c) line.usedLength = c + 1;
    }
    line.flags |= lineDirty;
    *cell = makeCell(ch, cellStyle(), grid.cursor.fg, grid.cursor.bg);
    // Within a hold the cursor's row is already dirty: a step to the right needs no more.
    int lastRow = grid.cursor.fixedLayer ? maxRows - 1 : grid.gridRows - 1;
    if (grid.holdRedraw > 0 && grid.cursor.row == row && row <= lastRow)
        grid.cursor.column = std::min(c + 1, (grid.cursor.fixedLayer ? fixedWidth : flowWidth) - 1);
    else
        moveCursor(c + 1, grid.cursor.row);
}

// What writeCell does for each character of a run in turn, within a hold and with the
// cursor on a row that exists (as writeCell leaves it): the cells from the cursor on,
// the last cell of the row taking every character that reaches it, so the run's last.
void writeRun(const uint16_t* codes, int n) {
    ScreenLine& line = grid.screenLines[grid.cursor.row];
    bool fixed = grid.cursor.fixedLayer;
    int width = fixed ? fixedWidth : flowWidth;
    ScreenCell* cells = fixed ? line.fixedCells : line.flowCells;
    int c = grid.cursor.column;
    ScreenCell cell = makeCell(0, cellStyle(), grid.cursor.fg, grid.cursor.bg);
    int straight = std::min(n, width - 1 - c);
    for (int i = 0; i < straight; ++i) {
        cell.ch = codes[i];
        cells[c + i] = cell;
    }
    int last = c + straight - 1;
    grid.cursor.column = c + straight;
    if (straight < n) {
        last = width - 1;
        cell.ch = codes[n - 1];
        cells[last] = cell;
    }
    if (fixed) {
        line.flags |= lineDirty | lineHasFixed;
    } else {
        line.flags |= lineDirty;
        line.usedLength = std::max(line.usedLength, last + 1);
    }
}

}  // namespace

void allocateGrid() {
    if (grid.screenLines[0].flowCells) return;
    for (int first = 0; first < maxRows; first += rowsPerBlock) {
        auto* flow = static_cast<ScreenCell*>(
            allocateZeroedOrExit(sizeof(ScreenCell) * flowWidth * rowsPerBlock));
        auto* fixed = static_cast<ScreenCell*>(
            allocateZeroedOrExit(sizeof(ScreenCell) * fixedWidth * rowsPerBlock));
        for (int i = 0; i < rowsPerBlock && first + i < maxRows; ++i) {
            grid.screenLines[first + i].flowCells = flow + i * flowWidth;
            grid.screenLines[first + i].fixedCells = fixed + i * fixedWidth;
        }
    }
    resetGrid();
}

void resetGrid() {
    ScreenLine lines[maxRows];
    std::copy(grid.screenLines, grid.screenLines + maxRows, lines);
    grid = {};
    gridPrivate = {};
    resetScrollback();
    for (int r = 0; r < maxRows; ++r) {
        ScreenLine& line = grid.screenLines[r];
        line = lines[r];
        line.flags = 0;
        line.usedLength = flowWidth;
        // An empty cell is all zero bytes.
        if (line.flowCells) std::memset(static_cast<void*>(line.flowCells), 0, sizeof(ScreenCell) * flowWidth);
        if (line.fixedCells) std::memset(static_cast<void*>(line.fixedCells), 0, sizeof(ScreenCell) * fixedWidth);
    }
}

CursorState& lowerWindowCursor() { return output.currentWindow == 0 ? grid.cursor : gridPrivate.savedCursors[0]; }

void sizeGrid(int rows, int columns) {
    allocateGrid();
    grid.gridColumns = std::clamp(columns, 1, fixedWidth);
    grid.gridRows = std::clamp(rows, 1, maxRows);
    grid.scrollBottom = grid.gridRows;
    grid.scrollTop = std::min(grid.scrollTop, grid.scrollBottom);
    setScreenSize(grid.gridRows, grid.gridColumns);
    grid.gridSized = true;
    grid.pendingScroll = 0;   // every row is repainted
    clearRows(0, maxRows);
    grid.cursor.row = grid.gridRows - 1;
}

namespace {


bool rowHasText(const ScreenLine& line) {
    if (line.flags & lineHasFixed) return true;
    for (int c = std::min(line.usedLength, flowWidth) - 1; c >= 0; --c)
        if (line.flowCells[c].ch != 0 && line.flowCells[c].ch != 32) return true;
    return false;
}

// The lowest row of the lower window that holds text or its cursor.
int lastLiveRow(int top) {
    int last = lowerWindowCursor().fixedLayer ? top - 1 : lowerWindowCursor().row;
    for (int r = grid.gridRows - 1; r > last && r >= top; --r)
        if (rowHasText(grid.screenLines[r])) return r;
    return last;
}

void moveLowerCursor(int top, int by) {
    CursorState& cursor = lowerWindowCursor();
    if (cursor.row >= top) cursor.row = std::max(cursor.row + by, top);
    // The typed line's start moves with its row; one moved above the window is gone.
    if (grid.inputMark.row >= top) grid.inputMark.row = grid.inputMark.row + by >= top ? grid.inputMark.row + by : -1;
}

}  // namespace

void resizeGrid(int rows, int columns) {
    if (!grid.gridSized) return sizeGrid(rows, columns);
    int top = lowerWindowTop();
    // The lower window keeps a row, below the window's edge if it must: text that does not
    // fit is hidden, not lost, until the window grows again.
    rows = std::clamp(std::max(rows, top + 1), 1, maxRows);
    columns = std::clamp(columns, 1, fixedWidth);
    viewToBottom();
    beginHold();
    // Every row is repainted at the new size: the pixels of scrolled lines need not move.
    grid.pendingScroll = 0;
    ScreenLine* lines = grid.screenLines;
    if (rows < grid.gridRows) {
        // The rows at the bottom stay in view; those above them go into the scrollback.
        int shift = std::clamp(lastLiveRow(top) + 1 - rows, 0, grid.gridRows - top);
        for (int r = top; r < top + shift; ++r) keepScrolledLine(lines[r]);
        std::rotate(lines + top, lines + top + shift, lines + maxRows);
        eraseFixedCells(0, maxRows - shift, maxRows);
        eraseFlowCells(0, maxRows - shift, maxRows);
        moveLowerCursor(top, -shift);
    } else if (rows > grid.gridRows && lastLiveRow(top) == grid.gridRows - 1) {
        // A full lower window grows at its top, with the lines it last gave to the scrollback.
        int shift = std::min(rows - grid.gridRows, scrollback.count);
        std::rotate(lines + top, lines + maxRows - shift, lines + maxRows);
        for (int r = top + shift - 1; r >= top; --r) takeBackLine(lines[r]);
        moveLowerCursor(top, shift);
    }
    grid.gridRows = rows;
    grid.gridColumns = columns;
    setScreenSize(rows, columns);
    selectScrollRegion(gridPrivate.regionType);
    for (CursorState* cursor : {&grid.cursor, &gridPrivate.savedCursors[0], &gridPrivate.savedCursors[1]})
        if (!cursor->fixedLayer) cursor->row = std::min(cursor->row, rows - 1);
    for (int r = 0; r < rows; ++r) lines[r].flags |= lineDirty;
    // Text wrapped at another width is wrapped again at this one.
    if (grid.laidOutWidth > 0 && textAreaWidth() != grid.laidOutWidth) reflowLowerWindow();
    endHold();
}

int trimmedCells(const ScreenCell* cells, int length) {
    while (length > 0 && (cells[length - 1].ch == 0 || (cells[length - 1].ch == 32 && !isShownSpaceStyle(cells[length - 1].style))))
        --length;
    return length;
}

int keptCells(const ScreenCell* cells, int length, uint8_t flags) {
    int n = trimmedCells(cells, length);
    return (flags & lineBreakSpace) && n < length && cells[n].ch == 32 ? n + 1 : n;
}

int cellPixelWidth(const ScreenCell& cell) {
    uint8_t style = grid.cursor.style;
    grid.cursor.style = cell.style;
    int width = charPixelWidth(cell.ch);
    grid.cursor.style = style;
    return width;
}

int flowWidthBefore(int row, int column) {
    if (!rowExists(row) || !grid.screenLines[row].flowCells) return 0;
    const ScreenCell* cells = grid.screenLines[row].flowCells;
    int width = 0;
    for (int c = 0; c < std::min(column, flowWidth); ++c) width += cellPixelWidth(cells[c]);
    return width;
}

// A style or colour code: the attributes of the characters that follow.
static void gridControl(uint16_t code) {
    if (code >= codeColourLow && code < codeColourLow + 0x100) {
        int first = grid.pendingColour;
        grid.pendingColour = -1;
        if (first < 0) return;
        auto colour = static_cast<uint16_t>((first & 0xFF) << 8 | (code & 0xFF));
        if (colour != colourDefault && !(colour & trueColour)) return;
        (first >> 8 ? grid.cursor.bg : grid.cursor.fg) = colour;
        return;
    }
    grid.pendingColour = -1;
    if (code >= codeColourHigh && code < codeColourHigh + 0x200) {
        grid.pendingColour = code - codeColourHigh;
        return;
    }
    // Roman clears the styles; any other adds its bits to those in force.
    if (code >= codeStyleBase && code <= codeStyleBase + styleStoryBits) {
        auto bits = static_cast<uint8_t>(code - codeStyleBase);
        grid.cursor.style = bits ? static_cast<uint8_t>(grid.cursor.style | bits) : uint8_t{styleRoman};
    }
}

void gridPutChar(uint16_t code) {
    if (!output.screenStreamOn || !grid.gridSized) return;
    if (!isCharacterCode(code)) {
        gridControl(code);
        return;
    }
    if (!grid.cursor.fixedLayer) ++grid.flowWrites;
    beginHold();
    switch (code) {
    case codeNewLine:
        rowsNewLine();
        break;
    case codeWrapMark:
        if (rowExists(grid.cursor.row)) {
            grid.screenLines[grid.cursor.row].flags |= lineDirty | lineJustify;
        }
        break;
    case codeCarriageReturn:
        moveCursor(0, grid.cursor.row);
        break;
    case 0:
        writeCell(32);
        break;
    default:
        if (code >= 32) writeCell(code);
        break;
    }
    endHold();
}

void gridPutText(const uint16_t* codes, int n) {
    if (n <= 0 || !output.screenStreamOn || !grid.gridSized) return;
    if (!grid.cursor.fixedLayer) grid.flowWrites += static_cast<uint32_t>(n);
    beginHold();
    writeCell(codes[0]);   // brings the cursor onto a row that exists
    if (n > 1) writeRun(codes + 1, n - 1);
    endHold();
}

void moveCursor(int column, int row) {
    hideCursor();
    column = std::max(column, 0);
    row = std::max(row, 0);
    if (grid.cursor.fixedLayer) {
        column = std::min(column, fixedWidth - 1);
        row = std::min(row, maxRows - 1);
    } else {
        column = std::min(column, flowWidth - 1);
        row = std::min(row, std::max(grid.gridRows - 1, 0));
    }
    grid.cursor.column = column;
    grid.cursor.row = row;
    showCursor();
}

void moveFixedCursor(int column, int row) {
    grid.cursor.fixedLayer = 1;
    moveCursor(column, row);
}

void getCursor(int& column, int& row) {
    column = grid.cursor.column;
    row = grid.cursor.row;
}

void saveCursor(int slot) { gridPrivate.savedCursors[slot & 1] = grid.cursor; }

void restoreCursor(int slot) { grid.cursor = gridPrivate.savedCursors[slot & 1]; }

CursorState& savedCursor(int slot) { return gridPrivate.savedCursors[slot & 1]; }

void swapStyle(int& style) {
    int previous = grid.cursor.style;
    grid.cursor.style = static_cast<uint8_t>(style);
    style = previous;
}

void eraseFlowCells(int column, int firstRow, int endRow) {
    clampRowRange(firstRow, endRow);
    column = std::max(column, 0);
    if (firstRow >= endRow || column >= flowWidth) return;
    beginHold();
    const ScreenCell blank = makeCell(32, styleRoman, grid.cursor.fg, grid.cursor.bg);
    for (int r = firstRow; r < endRow; ++r) {
        ScreenLine& line = grid.screenLines[r];
        fillCells(line.flowCells + column, line.flowCells + flowWidth, blank);
        // A row erased whole no longer ends where a break left it.
        if (column == 0) line.flags &= static_cast<uint8_t>(~lineTextFlags);
        if (line.usedLength >= column) {
            repaintRow(r);
            if (line.usedLength < flowWidth) line.usedLength = column;
        }
    }
    endHold();
}

void eraseFixedCells(int column, int firstRow, int endRow) {
    beginHold();
    clampRowRange(firstRow, endRow);
    column = std::clamp(column, 0, fixedWidth);
    const ScreenCell empty = makeCell(0, styleRoman, grid.cursor.fg, grid.cursor.bg);
    for (int r = firstRow; r < endRow; ++r) {
        ScreenLine& line = grid.screenLines[r];
        if (!(line.flags & lineHasFixed)) continue;
        fillCells(line.fixedCells + column, line.fixedCells + fixedWidth, empty);
        line.flags &= static_cast<uint8_t>(~lineHasFixed);
        for (int c = 0; c < column; ++c) {
            if (line.fixedCells[c].ch) {
                line.flags |= lineHasFixed;
                break;
            }
        }
        repaintRow(r);
    }
    endHold();
}

void eraseToLineEnd() {
    if (grid.cursor.fixedLayer)
        eraseFixedCells(grid.cursor.column, grid.cursor.row, grid.cursor.row + 1);
    else
        eraseFlowCells(grid.cursor.column, grid.cursor.row, grid.cursor.row + 1);
}

void clearRows(int firstRow, int endRow) {
    beginHold();
    eraseFixedCells(0, firstRow, endRow);
    eraseFlowCells(0, firstRow, endRow);
    output.pageHasText = false;
    endHold();
}

int scrollRegionType() { return gridPrivate.regionType; }

void selectScrollRegion(int type) {
    if (type == 0 && gridPrivate.regionType != 0) beginHold();
    if (type != 0 && gridPrivate.regionType == 0) endHold();
    // upperHeight follows the header's row count, which the story may have raised past
    // the grid; the region never leaves the grid's rows.
    int upper = std::clamp(static_cast<int>(output.upperHeight), 0, grid.gridRows);
    int top = grid.scrollTop, bottom = grid.scrollBottom;
    if (type == 0) {
        top = 0;
        bottom = upper;
    } else if (type == 1) {
        top = upper;
        bottom = grid.gridRows;
    } else if (type == 2) {
        top = 0;
        bottom = grid.gridRows;
    }
    // Lines that scrolled in the old region move its pixels before the region changes.
    if (top != grid.scrollTop || bottom != grid.scrollBottom) flushScrollCopy();
    grid.scrollTop = top;
    grid.scrollBottom = bottom;
    gridPrivate.regionType = type;
}

int trimRow(int row) {
    if (!rowExists(row)) return 0;
    ScreenLine& line = grid.screenLines[row];
    int n = std::clamp(line.usedLength, 0, flowWidth);
    while (n > 0 && line.flowCells[n - 1].ch == 32 && !isShownSpaceStyle(line.flowCells[n - 1].style)) --n;
    line.usedLength = n;
    return n;
}

void beginHold() { ++grid.holdRedraw; }

void endHold() {
    int before = grid.holdRedraw;
    // An unbalanced end must not leave the counter negative: batching would stop working.
    if (grid.holdRedraw > 0) --grid.holdRedraw;
    if (before <= 1) repaintDirtyRows();
}

void repaintRow(int row) {
    if (!rowExists(row)) return;
    // Painted now, a row would land where the pixels of scrolled lines are still to move from.
    if (grid.holdRedraw > 0 || grid.pendingScroll > 0)
        grid.screenLines[row].flags |= lineDirty;
    else
        renderRow(row);
}

void repaintDirtyRows() {
    if (grid.pendingScroll > 0) {
        int64_t now = keyClock();
        if (now - grid.paintFrame < paintFrameMs) return;
        grid.paintFrame = now;
        flushScrollCopy();
    }
    for (int row = std::min(grid.gridRows, maxRows) - 1; row >= 0; --row) {
        if (grid.screenLines[row].flags & lineDirty) renderRow(row);
    }
    repaintCursorRow();
}

void paintNow() {
    flushScrollCopy();
    if (grid.holdRedraw == 0) repaintDirtyRows();
}

void showCursor() {
    ++grid.cursorShown;
    repaintRow(grid.cursor.row);
}

void hideCursor() {
    --grid.cursorShown;
    repaintRow(grid.cursor.row);
}

void repaintCursorRow() { repaintRow(grid.cursor.row); }

uint8_t waitForKey(int64_t deadline) {
    // What the transcript holds must be on disk while the player is away.
    flushTranscript();
    speechAtWait();
    showCursor();
    flushScrollCopy();
    repaintDirtyRows();
    uint8_t key = nextKeyFromUser(deadline);
    // What the story prints in answer begins a frame: it is painted by the next wait if
    // that comes within the frame, in one copy.
    grid.paintFrame = keyClock();
    // A key for the story brings the live screen back before the story sees it.
    if (key != keyTimeout && scrollback.viewOffset > 0) viewToBottom();
    hideCursor();
    return key;
}

}  // namespace velbrin
