// The line editor with its history, and single-key input.
#include "input/input.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "chars/charset.h"
#include "machine/state.h"
#include "machine/story.h"
#include "screen/files.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"

namespace velbrin {

namespace {

// Earlier lines, oldest first, each ended by a zero byte.
struct HistoryState {
    uint8_t historyBuffer[historyCapacity] = {};
    int historyLength = 0;
    bool editing = false;   // getline is reading a line
};

HistoryState history;

// The line a resumed game had typed, for its first read.
struct PendingLine {
    uint8_t text[256] = {};
    int length = -1;   // none
    int cursor = 0;
};
PendingLine pendingLine;

constexpr int longestKeptLine = 254;

// A front end whose input has ended sets haltRequested; from then on every key is Return,
// so no wait can go on forever.
uint8_t nextKey(int64_t deadline = noDeadline) {
    uint8_t k = waitForKey(deadline);
    return machine.haltRequested ? keyReturn : k;
}

// When timed input's routine is due: every interval from the start of the wait, however
// many keys come between, so that the story's clock runs while the player types.
class TimedSchedule {
public:
    explicit TimedSchedule(int tenths)
        : interval(int64_t{tenths} * 100), due(tenths > 0 ? keyClock() + interval : noDeadline) {}
    int64_t deadline() const { return due; }
    // After a call. Calls that fell due while a call came more than an interval late (the
    // process stopped, a More prompt inside the routine) are dropped, not made one after
    // another; the later ones keep to the schedule.
    void advance() {
        due += interval;
        int64_t now = keyClock();
        if (due <= now) due += ((now - due) / interval + 1) * interval;
    }

private:
    int64_t interval;
    int64_t due;
};

// A replayed command line ends with its file, should the last one lack its new line.
uint8_t replayedLineKey() {
    int k = replayedKey();
    return k < 0 ? keyReturn : static_cast<uint8_t>(k);
}

// read_char's keys: the replayed commands while they last, then the keyboard.
uint8_t commandKey(int64_t deadline) {
    int k = replayedKey();
    return k < 0 ? nextKey(deadline) : static_cast<uint8_t>(k);
}

// Runs the timed-input routine; true when it ends the input. Its text is on the screen
// when it returns, and counts for no More prompt of the input.
bool timedRoutineEnds(uint16_t routine) {
    bool ends = callInterrupt(routine) != 0;
    flushAllOutput();
    output.moreLineCount = 0;
    return ends || machine.haltRequested;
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

// An offered line, drawn in reverse video to show that typing replaces it.
void showSelected(int startColumn, const uint8_t* text, int length) {
    int style = styleReverse;
    swapStyle(style);
    redisplayInput(startColumn, text, length, false);
    swapStyle(style);
}

}  // namespace

void resetInput() {
    history = {};
    pendingLine = {};
}

InputWait inputWait;
void (*inputWaitStarts)() = nullptr;

void setPendingLine(const uint8_t* text, int length, int cursor) {
    pendingLine.length = std::clamp(length, 0, 255);
    std::memcpy(pendingLine.text, text, static_cast<size_t>(pendingLine.length));
    pendingLine.cursor = std::clamp(cursor, 0, pendingLine.length);
}

bool editingLine() { return history.editing; }

const uint8_t* historyLines(int& length) {
    length = history.historyLength;
    return history.historyBuffer;
}

void setHistoryLines(const uint8_t* lines, int length) {
    length = std::clamp(length, 0, historyCapacity - 1);
    std::memcpy(history.historyBuffer, lines, static_cast<size_t>(length));
    // The last line ends with its zero byte, whatever the bytes given.
    if (length > 0) history.historyBuffer[length - 1] = 0;
    history.historyLength = length;
}

namespace {

// Return, Escape, the printable keys and the cursor, function and keypad keys stand for
// themselves; Delete is BackSpace and Ctrl-J Return. The other control keys are not taken.
constexpr std::array<uint8_t, 256> makeSingleKeyTable() {
    std::array<uint8_t, 256> table{};
    for (int c = 32; c < 127; ++c) table[c] = static_cast<uint8_t>(c);
    for (int c = keyUp; c <= keyPad9; ++c) table[c] = static_cast<uint8_t>(c);
    table[keyBackSpace] = table[keyDelete] = keyBackSpace;
    table[keyReturn] = table[keyLineFeed] = keyReturn;
    table[keyEscape] = keyEscape;
    return table;
}

constexpr std::array<uint8_t, 256> singleKeyTable = makeSingleKeyTable();

constexpr int allTerminators = 255;
constexpr int longestTerminatorTable = 256;   // a table without its zero is not read on for ever

bool canTerminate(int code) { return (code >= keyUp && code <= keyPad9) || (code >= 252 && code <= 254); }

}  // namespace

KeySet terminatingKeysAt(uint32_t table) {
    KeySet keys;
    if (table == 0) return keys;
    for (uint32_t i = 0; i < longestTerminatorTable; ++i) {
        int code = readByte(table + i);
        if (code == 0) break;
        if (code == allTerminators) {
            for (int c = 0; c < 256; ++c)
                if (canTerminate(c)) keys.set(static_cast<size_t>(c));
        } else if (canTerminate(code)) {
            keys.set(static_cast<size_t>(code));
        }
    }
    return keys;
}

namespace {

// Only the story's own reads resume: not a read inside a timed routine, whose return the
// resumed game could not make.
bool beginInputWait(bool line) {
    if (machine.interruptDepth > 0) return false;
    inputWait = {};
    inputWait.line = line;
    if (inputWaitStarts) inputWaitStarts();
    inputWait.active = true;
    return true;
}

}  // namespace

int getline(const char* prompt, uint8_t* buffer, int max) {
    LineRequest plain;
    return getline(prompt, buffer, max, plain);
}

int getline(const char* prompt, uint8_t* buffer, int max, LineRequest& request) {
    // The story's time runs from here, the start of the read.
    TimedSchedule schedule(request.routine ? request.interval : 0);
    // With no room even for the terminator, edit into a scratch byte: the caller's buffer
    // is never written and the line read is empty.
    uint8_t scratch[1];
    if (max < 1) {
        buffer = scratch;
        max = 1;
    }
    // Text the story printed as typed is already on the screen, before the cursor.
    uint8_t preloadedText[256];
    int preloaded = std::clamp(request.preloaded, 0, std::min(max - 1, 255));
    std::memcpy(preloadedText, buffer, static_cast<size_t>(preloaded));
    int historyPos = history.historyLength;
    // Before the prompt, so that a failed write is reported above the line being edited.
    flushTranscript(true);
    repaintDirtyRows();
    showCursor();

    beginHold();
    ++grid.ownText;
    for (const char* c = prompt ? prompt : ""; *c; ++c) gridPutChar(static_cast<uint8_t>(*c));
    --grid.ownText;
    endHold();

    int storyStyle = styleRoman;
    swapStyle(storyStyle);

    int startColumn = 0, row = 0;
    getCursor(startColumn, row);
    startColumn = std::max(0, startColumn - preloaded);
    bool selected = request.offered && preloaded == 0 && buffer[0] != 0;
    int len = selected ? static_cast<int>(strnlen(reinterpret_cast<const char*>(buffer), static_cast<size_t>(max - 1))) : preloaded;
    buffer[len] = 0;
    int p = len;
    const bool resumed = inputWait.line && pendingLine.length >= 0;
    if (resumed) {
        selected = false;
        len = std::min(pendingLine.length, max - 1);
        std::memcpy(buffer, pendingLine.text, static_cast<size_t>(len));
        buffer[len] = 0;
        p = std::min(pendingLine.cursor, len);
        pendingLine.length = -1;
        redisplayInput(startColumn, buffer, p, false);
    } else if (selected) {
        showSelected(startColumn, buffer, len);
    } else if (preloaded == 0) {
        redisplayInput(startColumn, buffer, 0, false);
    }

    bool retyped = false;   // the line was drawn again after the routine's text
    history.editing = true;
    for (;;) {
        if (inputWait.line) inputWait = {true, true, buffer, len, p, startColumn + preloaded, grid.cursor.row};
        uint8_t k = request.key ? request.key() : nextKey(schedule.deadline());
        if (k == keyTimeout && request.routine) {
            // The routine prints after the whole line typed so far, as the story prints
            // elsewhere: in its own style, without the editor's cursor. If it printed any
            // text below, the line is drawn again where that text ended.
            // The line's row, which a resize of the window may have moved.
            row = grid.cursor.row;
            moveCursor(startColumn + len, row);
            swapStyle(storyStyle);
            hideCursor();
            uint32_t writes = grid.flowWrites;
            bool ends = timedRoutineEnds(request.routine);
            schedule.advance();
            showCursor();
            swapStyle(storyStyle);
            if (grid.flowWrites != writes) {
                getCursor(startColumn, row);
                retyped = true;
            }
            if (ends) {
                request.terminator = 0;
                break;
            }
            redisplayInput(startColumn, buffer, p, false);
            continue;
        }
        if (k == keyReturn || request.terminators.test(k)) {
            request.terminator = k;
            break;
        }
        if (selected) {
            selected = false;
            bool erases = k == keyBackSpace || k == keyDelete || k == keyDeleteChar;
            if (erases || isTypedCharacter(k)) len = p = buffer[0] = 0;
            if (erases) k = 0;
        }
        switch (k) {
            case keyLineStart: p = 0; break;
            case keyBackChar:
            case keyLeft:
                if (p > 0) --p;
                break;
            case keyDeleteChar:
            case keyDelete:
                if (p < len) {
                    std::memmove(buffer + p, buffer + p + 1, static_cast<size_t>(len - p));
                    --len;
                }
                break;
            case keyLineEnd: p = len; break;
            case keyForwardChar:
            case keyRight:
                if (p < len) ++p;
                break;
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
            case keyNextLine:
            case keyDown:
            case keyPreviousLine:
            case keyUp:
                if (history.historyLength > 0) {
                    bool next = k == keyNextLine || k == keyDown;
                    historyPos = next ? nextHistoryLine(historyPos) : previousHistoryLine(historyPos);
                    len = p = recallHistoryLine(historyPos, buffer, max);
                }
                break;
            default:
                // Keypad digits (Num Lock on) are digits in a line unless they end it.
                if (k >= keyPad0 && k <= keyPad9) k = static_cast<uint8_t>('0' + (k - keyPad0));
                if (isTypedCharacter(k) && len + 1 < max) {
                    std::memmove(buffer + p + 1, buffer + p, static_cast<size_t>(len - p + 1));
                    buffer[p++] = k;
                    ++len;
                }
                break;
        }
        redisplayInput(startColumn, buffer, p, false);
    }

    history.editing = false;
    // What is still as the story printed it has reached the streams already.
    int shown = 0;
    while (!retyped && shown < preloaded && shown < len && buffer[shown] == preloadedText[shown]) ++shown;
    redisplayInput(startColumn, buffer, len, true, shown);
    hideCursor();
    streamPutChar(codeNewLine);
    swapStyle(storyStyle);
    addToHistory(buffer, len);
    return len;
}

int readCommandLine(uint8_t* buffer, int max, LineRequest& request) {
    // A replayed line is shown and echoed as if it had been typed.
    if (replayPending()) request.key = replayedLineKey;
    bool waits = beginInputWait(true);
    int len = getline("", buffer, max, request);
    if (waits) inputWait = {};
    recordCommandLine(buffer, len);
    return len;
}

void redisplayInput(int startColumn, const uint8_t* text, int cursorIndex, bool final, int shown) {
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
    ++grid.ownText;   // the player's typing, in letters whatever the story's font
    int i = 0;
    for (; text[i]; ++i) {
        if (final && i >= shown) streamPutChar(unicodeFromZscii(text[i]));
        else if (i < room) gridPutChar(unicodeFromZscii(text[i]));
    }
    if (final && i > room && room > 0) {
        moveCursor(startColumn + room - 1, row);
        gridPutChar(unicodeFromZscii(text[room - 1]));
    }
    --grid.ownText;
    endHold();
    moveCursor(startColumn + cursorIndex, row);
    endHold();
}

void readChar(const OperandSet& args) {
    // Held words belong on the screen while the player is asked for a key.
    flushAllOutput();
    if (args.count < 1 || args.values[0] != 1) {
        storeResult(0);
        return;
    }
    LineRequest timer;
    takeTimedInput(args, 1, timer);
    TimedSchedule schedule(timer.routine ? timer.interval : 0);
    bool waits = beginInputWait(false);
    uint8_t value = 0;
    while (value == 0) {
        uint8_t k = commandKey(schedule.deadline());
        if (k == keyTimeout && timer.routine) {
            if (timedRoutineEnds(timer.routine)) break;
            schedule.advance();
            continue;
        }
        value = isTypedCharacter(k) ? k : singleKeyTable[k];
    }
    if (waits) inputWait = {};
    storeResult(value);
}

void takeTimedInput(const OperandSet& args, int first, LineRequest& request) {
    if (!isVersion4Plus() || args.count < first + 2) return;
    uint16_t interval = args.values[first], routine = args.values[first + 1];
    if (interval == 0 || routine == 0) return;
    request.interval = interval;
    request.routine = routine;
}

}  // namespace velbrin
