// Window opcodes: split_window, set_window, erase_window, erase_line, set_cursor,
// get_cursor, set_font and print_table on top of the two-layer grid.
#include "screen/windows.h"

#include <algorithm>

#include "chars/charset.h"
#include "machine/state.h"
#include "machine/story.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/scrollback.h"
#include "screen/v6.h"

namespace velbrin {

namespace {

struct WindowState {
    bool lowerCursorSaved = false;   // slot 0 holds the lower window's cursor
};

WindowState windows;

// The lower window's cursor: the cursor itself while the lower window is selected, else
// the copy that slot 0 keeps for it.
CursorState& lowerCursor() { return output.currentWindow == 0 ? grid.cursor : savedCursor(0); }

// The lower window's cursor to the start of a row: `top` the window's first, else its last.
void placeLowerCursor(bool top) {
    const int bottom = std::max(grid.gridRows - 1, 0);
    const int row = top ? std::min<int>(output.upperHeight, bottom) : bottom;
    CursorState& cursor = lowerCursor();
    if (&cursor == &grid.cursor) {
        grid.cursor.fixedLayer = 0;
        moveCursor(0, row);
    } else {
        cursor.fixedLayer = 0;
        cursor.column = 0;
        cursor.row = row;
    }
}

// Where erasing puts it: the window's top left from version 5, its bottom left in version
// 4, whose text always comes in at the bottom.
void placeErasedLowerCursor() { placeLowerCursor(storyVersion() != 4); }

// The upper window's cursor to its top left. Only the selected upper window has one: the
// next selection puts it there anyway.
void homeUpperCursor() {
    if (output.currentWindow != 0) moveFixedCursor(0, 0);
}

}  // namespace

void resetWindows() { windows = {}; }

bool lowerCursorIsSaved() { return windows.lowerCursorSaved; }

void setLowerCursorSaved(bool saved) { windows.lowerCursorSaved = saved; }

void startWindows(bool clearScreen) {
    // The lower window is selected again: it takes back its own cursor, in its own layer.
    if (windows.lowerCursorSaved) {
        restoreCursor(0);
        windows.lowerCursorSaved = false;
    }
    grid.cursor.fixedLayer = 0;
    if (clearScreen) eraseWindow(0xFFFF);
    else splitWindow(0);
    // A restored version 6 story finds its windows as they were and redraws what it needs.
    if (clearScreen || !v6.active || storyVersion() != 6) startV6Screen();
    else writeV6Header();
}

void splitWindow(uint16_t lines) {
    int oldHeight = output.upperHeight;
    uint16_t h = static_cast<uint16_t>(lines + (storyVersion() <= 3 ? 1 : 0));
    if (h == 0) {
        selectScrollRegion(2);
        output.splitActive = false;
        output.upperHeight = 0;
        output.moreLineCount = 0;
    } else {
        output.splitActive = true;
        output.upperHeight = static_cast<uint16_t>(std::min<int>(h, screenRows() - 1));
        if (storyVersion() <= 3) {
            // Slot 0 is left alone: with the upper window selected, taking the lower
            // window's cursor back here would send upper-window text below.
            clearRows(0, output.upperHeight);
        }
        selectScrollRegion(1);
        // A lower-window cursor that the upper window has taken goes to the row below it.
        CursorState& lower = lowerCursor();
        if (isVersion4Plus() && !lower.fixedLayer && lower.row < output.upperHeight) placeLowerCursor(true);
    }
    beginHold();
    int last = std::min(oldHeight, maxRows);
    for (int row = output.upperHeight; row < last; ++row) repaintRow(row);
    endHold();
}

void setWindow(uint16_t window) {
    if (isVersion5Plus()) flushAllOutput();
    output.currentWindow = window;
    if (window != 0) {
        if (!windows.lowerCursorSaved) {
            saveCursor(0);
            windows.lowerCursorSaved = true;
        }
        selectScrollRegion(0);
        output.transcriptSuppressed = true;
        moveFixedCursor(0, 0);
    } else {
        selectScrollRegion(1);
        output.transcriptSuppressed = false;
        if (windows.lowerCursorSaved) {
            restoreCursor(0);
            windows.lowerCursorSaved = false;
        }
        bufferedPutChar(codeStyleBase + styleRoman);
    }
}

void eraseWindow(uint16_t window) {
    const int16_t which = static_cast<int16_t>(window);
    // Held lower-window text was printed before the erase: it goes out first. The More
    // count starts again with the erased lines.
    if (which == 0 || which == -1 || which == -2) flushAllOutput();
    switch (which) {
    case 0:
        keepErasedLines(lowerWindowTop(), grid.gridRows);
        clearRows(output.upperHeight, maxRows);
        placeErasedLowerCursor();
        break;
    case 1:
        clearRows(0, output.upperHeight);
        homeUpperCursor();
        break;
    case -1:
        // The whole screen, unsplit, with the lower window selected.
        keepErasedLines(lowerWindowTop(), grid.gridRows);
        if (output.currentWindow != 0) setWindow(0);
        splitWindow(0);
        clearRows(0, maxRows);
        placeErasedLowerCursor();
        break;
    case -2:
        // The whole screen, still split: each window's cursor as its own erase puts it.
        keepErasedLines(lowerWindowTop(), grid.gridRows);
        clearRows(0, maxRows);
        homeUpperCursor();
        placeErasedLowerCursor();
        break;
    default:
        break;
    }
}

void eraseLine(uint16_t value) {
    if (value == 1) eraseToLineEnd();
}

void setCursor(uint16_t line, uint16_t column) {
    if (output.currentWindow == 0) return;
    if (isVersion5Plus()) flushAllOutput();
    moveFixedCursor(column - 1, line - 1);
}

void storeCursor(uint16_t table) {
    // Held lower-window text is on the row already, as far as the story can tell.
    if (!output.memoryStreamOn && output.currentWindow == 0) flushWordBuffer(output.wrapCount);
    int column, row;
    getCursor(column, row);
    if (output.currentWindow == 0) row = std::max(row - static_cast<int>(output.upperHeight), 0);
    writeWord(table, static_cast<uint16_t>(row + 1));
    writeWord(static_cast<uint16_t>(table + 2), static_cast<uint16_t>(column + 1));
}

uint16_t setFont(uint16_t font) {
    uint8_t& current = output.windowFonts[output.currentWindow != 0];
    if (font == 0) return current;
    // The normal font, the character graphics and the fixed-pitch one; no picture font (2).
    if (font != 1 && font != 3 && font != 4) return 0;
    uint8_t previous = current;
    current = static_cast<uint8_t>(font);
    return previous;
}

void soundEffect(uint16_t number) {
    if (number == 1 || number == 2) ringBell();
}

void printTable(const OperandSet& args) {
    uint32_t address = args.values[0];
    int width = args.values[1];
    int height = args.count >= 3 ? args.values[2] : 1;
    // Bytes left out after each row: a window onto a wider table.
    uint32_t skip = args.count >= 4 ? args.values[3] : 0;
    if (v6.active && !output.memoryStreamOn) return v6PrintTable(address, width, height, skip);
    uint8_t layer = grid.cursor.fixedLayer;
    // Held lower-window text belongs before the table; the table itself bypasses the
    // wrap buffer so that its characters land at the placed positions.
    if (!output.memoryStreamOn && output.currentWindow == 0) flushWordBuffer(output.wrapCount);
    beginHold();
    int column, row;
    getCursor(column, row);
    column = std::min(column, fixedWidth - 1);
    row = std::min(row, maxRows - 1);
    if (width != 0 && height != 0) {
        // On the screen, cells past the fixed layer's last row and column are clipped
        // (a 65535 x 65535 table must not take billions of steps). A capture into
        // memory keeps every byte up to the 16-bit count it can record.
        int rows = height, columns = width;
        if (!output.memoryStreamOn) {
            rows = std::min(height, maxRows - row);
            columns = std::min(width, fixedWidth - column);
        } else if (static_cast<long>(width) * height > 65536L) {
            rows = std::max(1, 65536 / width);
        }
        for (int r = 0; r < rows; ++r) {
            // The transcript has no cursor to place: each row is a line of its own there.
            if (r > 0 && !output.memoryStreamOn) newLineBesideTheGrid();
            moveFixedCursor(column, row + r);
            uint32_t rowAddress = address + static_cast<uint32_t>(r) * (static_cast<uint32_t>(width) + skip);
            for (int i = 0; i < columns; ++i) {
                uint16_t ch = readByte(rowAddress + static_cast<uint32_t>(i));
                if (ch >= 128) ch = unicodeFromZscii(ch);
                if (output.memoryStreamOn)
                    bufferedPutChar(ch);
                else
                    streamPutChar(ch);
            }
        }
    }
    grid.cursor.fixedLayer = layer;
    // Back in the flow layer the position must lie in the visible rows.
    if (!layer) grid.cursor.row = std::min(grid.cursor.row, std::max(grid.gridRows - 1, 0));
    endHold();
}

}  // namespace velbrin
