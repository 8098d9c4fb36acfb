// Window opcodes: split_window, set_window, erase_window, erase_line, set_cursor and
// print_table on top of the two-layer grid.
#include "screen/windows.h"

#include <algorithm>

#include "core/machine.h"
#include "core/story.h"
#include "screen/grid.h"
#include "screen/output.h"

namespace velbrin {

bool lowerCursorSaved = false;

void splitWindow(uint16_t lines) {
    int oldHeight = upperHeight;
    uint16_t h = static_cast<uint16_t>(lines + (storyVersion() <= 3 ? 1 : 0));
    if (h == 0) {
        selectScrollRegion(2);
        splitActive = false;
        upperHeight = 0;
        moreLineCount = 0;
    } else {
        splitActive = true;
        upperHeight = static_cast<uint16_t>(std::min<int>(h, screenRows() - 1));
        if (storyVersion() <= 3) {
            // Slot 0 is left alone: with the upper window selected, taking the lower
            // window's cursor back here would send upper-window text below.
            clearRows(0, upperHeight);
        }
        selectScrollRegion(1);
        if (isVersion5Plus() && cursor.row < upperHeight) moveCursor(0, screenRows() - 1);
    }
    beginHold();
    int last = std::min(oldHeight, maxRows);
    for (int row = upperHeight; row < last; ++row) repaintRow(row);
    endHold();
}

void setWindow(uint16_t window) {
    if (isVersion5Plus()) flushAllOutput();
    currentWindow = window;
    if (window != 0) {
        if (!lowerCursorSaved) {
            saveCursor(0);
            lowerCursorSaved = true;
        }
        selectScrollRegion(0);
        transcriptSuppressed = true;
        moveFixedCursor(0, 0);
    } else {
        selectScrollRegion(1);
        transcriptSuppressed = false;
        if (lowerCursorSaved) {
            restoreCursor(0);
            lowerCursorSaved = false;
        } else if (isVersion5Plus()) {
            moveCursor(0, screenRows() - 1);
        }
        bufferedPutChar(codeStyleBase + styleRoman);
    }
}

void eraseWindow(uint16_t window) {
    switch (window) {
    case 0:
        clearRows(upperHeight, screenRows());
        break;
    case 1:
        clearRows(0, upperHeight);
        break;
    case 0xFFFF:
        splitWindow(0);
        clearRows(0, screenRows());
        if (storyVersion() == 4) moveCursor(0, screenRows() - 1);
        break;
    default:
        break;
    }
}

void eraseLine(uint16_t value) {
    if (value == 1) eraseToLineEnd();
}

void setCursor(uint16_t line, uint16_t column) {
    if (currentWindow == 0) return;
    if (isVersion5Plus()) flushAllOutput();
    moveFixedCursor(column - 1, line - 1);
}

void printTable() {
    uint32_t address = machine.operands.values[0];
    int width = machine.operands.values[1];
    int height = machine.operands.count >= 3 ? machine.operands.values[2] : 1;
    uint8_t layer = cursor.fixedLayer;
    // Held lower-window text belongs before the table; the table itself bypasses the
    // wrap buffer so that its characters land at the placed positions.
    if (!memoryStreamOn && currentWindow == 0) flushWordBuffer(wrapCount);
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
        if (!memoryStreamOn) {
            rows = std::min(height, maxRows - row);
            columns = std::min(width, fixedWidth - column);
        } else if (static_cast<long>(width) * height > 65536L) {
            rows = std::max(1, 65536 / width);
        }
        for (int r = 0; r < rows; ++r) {
            moveFixedCursor(column, row + r);
            uint32_t rowAddress = address + static_cast<uint32_t>(r) * static_cast<uint32_t>(width);
            for (int i = 0; i < columns; ++i) {
                uint16_t ch = readByte(rowAddress + static_cast<uint32_t>(i));
                if (memoryStreamOn)
                    bufferedPutChar(ch);
                else
                    streamPutChar(ch);
            }
        }
    }
    cursor.fixedLayer = layer;
    // Back in the flow layer the position must lie in the visible rows.
    if (!layer) cursor.row = std::min(cursor.row, std::max(gridRows - 1, 0));
    endHold();
}

}  // namespace velbrin
