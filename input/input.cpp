// The line editor with its history, and single-key input.
#include "input/input.h"

#include <cstring>

#include "core/machine.h"
#include "core/story.h"
#include "persist/persist.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"

namespace velbrin {

namespace {

// Earlier lines, oldest first, each ended by a zero byte.
struct HistoryState {
    uint8_t historyBuffer[historyCapacity] = {};
    int historyLength = 0;
};

HistoryState history;

constexpr int longestKeptLine = 254;

// A front end whose input has ended sets haltRequested; from then on every key is Return,
// so no wait can go on forever.
uint8_t nextKey() {
    uint8_t k = waitForKey();
    return machine.haltRequested ? keyReturn : k;
}

// A replayed command line ends with its file, should the last one lack its new line.
uint8_t replayedLineKey() {
    int k = replayedKey();
    return k < 0 ? keyReturn : static_cast<uint8_t>(k);
}

// read_char's keys: the replayed commands while they last, then the keyboard.
uint8_t commandKey() {
    int k = replayedKey();
    return k < 0 ? nextKey() : static_cast<uint8_t>(k);
}

int lineLengthAt(int position) {
    int n = 0;
    while (position + n < history.historyLength && history.historyBuffer[position + n] != 0) ++n;
    return n;
}

void addToHistory(const uint8_t* line, int len) {
    if (len < 1 || len > longestKeptLine) return;
    int drop = 0;
    while (history.historyLength - drop + len > historyCapacity - 1) drop += lineLengthAt(drop) + 1;
    if (drop > 0) {
        std::memmove(history.historyBuffer, history.historyBuffer + drop, static_cast<size_t>(history.historyLength - drop));
        history.historyLength -= drop;
    }
    std::memcpy(history.historyBuffer + history.historyLength, line, static_cast<size_t>(len));
    history.historyBuffer[history.historyLength + len] = 0;
    history.historyLength += len + 1;
}

int previousHistoryLine(int position) {
    int q = position == 0 ? history.historyLength : position;
    int i = q - 2;
    while (i >= 0 && history.historyBuffer[i] != 0) --i;
    return i + 1;
}

int nextHistoryLine(int position) {
    if (position >= history.historyLength) return 0;
    position += lineLengthAt(position) + 1;
    return position >= history.historyLength ? 0 : position;
}

// Copies the history line into the edit buffer, cut to max - 1 characters; returns its length.
int recallHistoryLine(int position, uint8_t* buffer, int max) {
    int n = lineLengthAt(position);
    if (n > max - 1) n = max - 1;
    std::memcpy(buffer, history.historyBuffer + position, static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
}

}  // namespace

void resetInput() { history = {}; }

// Arrows (and Ctrl-B, Ctrl-F, Ctrl-N, Ctrl-P) give 2, 6, 14, 16; Ctrl-J and Return give 13.
const uint8_t singleKeyTable[256] = {
    0, 0, 45, 0, 0, 0, 43, 7, 8, 0, 13, 11, 0, 13, 32, 0, 92,
};

namespace {

int editLine(const char* prompt, uint8_t* buffer, int max, uint8_t (*key)()) {
    // With no room even for the terminator, edit into a scratch byte: the caller's buffer
    // is never written and the line read is empty.
    uint8_t scratch[1];
    if (max < 1) {
        buffer = scratch;
        max = 1;
    }
    int historyPos = history.historyLength;
    repaintDirtyRows();
    showCursor();

    beginHold();
    for (const char* c = prompt ? prompt : ""; *c; ++c) gridPutChar(static_cast<uint8_t>(*c));
    endHold();

    int storyStyle = styleRoman;
    swapStyle(storyStyle);

    int startColumn = 0, row = 0;
    getCursor(startColumn, row);
    buffer[0] = 0;
    int len = 0;
    int p = 0;
    redisplayInput(startColumn, buffer, 0, false);

    for (;;) {
        uint8_t k = key();
        if (k == keyReturn) break;
        switch (k) {
            case keyBegin: p = 0; break;
            case keyLeft: if (p > 0) --p; break;
            case keyDelete:
                if (p < len) {
                    std::memmove(buffer + p, buffer + p + 1, static_cast<size_t>(len - p));
                    --len;
                }
                break;
            case keyEnd: p = len; break;
            case keyRight: if (p < len) ++p; break;
            case keyBackSpace:
                if (p > 0) {
                    std::memmove(buffer + p - 1, buffer + p, static_cast<size_t>(len - p + 1));
                    --len;
                    --p;
                }
                break;
            case keyKill:
                len = p;
                buffer[len] = 0;
                break;
            case keyErase:
                len = p = 0;
                buffer[0] = 0;
                break;
            case keyNext:
            case keyPrevious:
                if (history.historyLength > 0) {
                    historyPos = k == keyNext ? nextHistoryLine(historyPos) : previousHistoryLine(historyPos);
                    len = p = recallHistoryLine(historyPos, buffer, max);
                }
                break;
            default:
                if (k >= 32 && k <= 127 && len + 1 < max) {
                    std::memmove(buffer + p + 1, buffer + p, static_cast<size_t>(len - p + 1));
                    buffer[p++] = k;
                    ++len;
                }
                break;
        }
        redisplayInput(startColumn, buffer, p, false);
    }

    redisplayInput(startColumn, buffer, len, true);
    hideCursor();
    streamPutChar(codeNewLine);
    swapStyle(storyStyle);
    addToHistory(buffer, len);
    return len;
}

}  // namespace

int getline(const char* prompt, uint8_t* buffer, int max) { return editLine(prompt, buffer, max, nextKey); }

int readCommandLine(uint8_t* buffer, int max) {
    // A replayed line is shown and echoed as if it had been typed.
    int len = editLine("", buffer, max, replayPending() ? replayedLineKey : nextKey);
    recordCommandLine(buffer, len);
    return len;
}

void redisplayInput(int startColumn, const uint8_t* text, int cursorIndex, bool final) {
    int column = 0, row = 0;
    getCursor(column, row);
    beginHold();
    moveCursor(startColumn, row);
    eraseToLineEnd();
    // Characters past the row's last cell are not drawn: the grid would pile them into that
    // cell. The finished line still goes out whole (transcript and echo), after which the
    // last cell gets back the character that belongs there.
    int room = (grid.cursor.fixedLayer ? fixedWidth : flowWidth) - startColumn;
    beginHold();
    int i = 0;
    for (; text[i]; ++i) {
        if (final) streamPutChar(text[i]);
        else if (i < room) gridPutChar(text[i]);
    }
    if (final && i > room && room > 0) {
        moveCursor(startColumn + room - 1, row);
        gridPutChar(text[room - 1]);
    }
    endHold();
    moveCursor(startColumn + cursorIndex, row);
    endHold();
}

void readChar(const OperandSet& args) {
    if (isVersion5Plus()) flushAllOutput();
    output.moreLineCount = 0;
    if (args.count < 1 || args.values[0] != 1) {
        storeResult(0);
        return;
    }
    uint8_t value = 0;
    while (value == 0) {
        uint8_t k = commandKey();
        if (singleKeyTable[k]) value = singleKeyTable[k];
        else if (k >= 32 && k <= 127) value = k;
    }
    storeResult(value);
}

}  // namespace velbrin
