// The line editor with its history, and single-key input.
#include "input/input.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "chars/charset.h"
#include "input/mouse.h"
#include "machine/state.h"
#include "machine/story.h"
#include "screen/files.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/v6.h"
#include "sound/sound.h"

namespace velbrin {

namespace {

// Earlier lines, oldest first, each ended by a zero byte.
struct HistoryState {
    uint8_t historyBuffer[historyCapacity] = {};
    int historyLength = 0;
    int editing = 0;          // getline is reading a line, inside another for a nested prompt
    bool readingChar = false;   // read_char waits for a key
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

// The line being edited as it was last drawn: the rows it took and the row of the cursor,
// counted from its first row (the prompt's). The cursor's row gives the first row back
// whatever moved the rows since (the window scrolled, or was resized).
struct LineView {
    int rows = 1;
    int cursorRow = 0;
};

// The innermost getline's line, for redisplayEditedLine.
struct EditedLine {
    uint8_t* buffer = nullptr;
    int startColumn = 0;
    int cursor = 0;
    bool retyped = false;   // drawn again after text printed while it was edited
    LineView view;
};

EditedLine* editedLine = nullptr;
LineView looseView;   // for a line drawn outside getline

LineView& currentView() { return editedLine ? editedLine->view : looseView; }

// Where a line's characters go in the flow layer: each row from the first character in
// `starts`, the rows broken like the story's word wrap, at the last space that fits (the
// space staying at the row's end, past the edge if it must) or, in a word longer than a
// row, at the edge. The first row begins after the prompt.
struct LineLayout {
    std::vector<int> starts{0};
    int endWidth = 0;    // pixels of the last row, the prompt's included on the first
    int endColumn = 0;   // the column after the last character
};

LineLayout layOut(const uint8_t* text, int len, int startColumn, int promptWidth) {
    LineLayout layout;
    int area = textAreaWidth();
    uint8_t style = ownTextStyle();
    int x = promptWidth, column = startColumn, space = -1;
    for (int i = 0; i < len;) {
        uint16_t ch = unicodeFromZscii(text[i]);
        int width = charWidthInStyle(ch, style);
        // A row holds its cursor after its last cell; one with nothing on it takes a
        // character however wide.
        bool cellLeft = column < flowWidth - 1;
        bool emptyRow = i == layout.starts.back() && (layout.starts.size() > 1 || startColumn == 0);
        if (cellLeft && (x + width <= area || emptyRow)) {
            if (ch == ' ') space = i;
            x += width;
            ++column;
            ++i;
            continue;
        }
        int next = space >= layout.starts.back() ? space + 1 : i;
        if (ch == ' ' && cellLeft) {
            x += width;
            ++column;
            if (++i == len) break;
            next = i;
        }
        layout.starts.push_back(next);
        i = next;
        x = column = 0;
        space = -1;
    }
    layout.endWidth = x;
    layout.endColumn = column;
    return layout;
}

enum class Drawing {
    edit,      // the cursor at its character, or after the line on a row of its own when
               // the last row has no room left for it
    lineEnd,   // the cursor after the last character, where text printed next follows
    finished,  // the line goes to the streams too; the cursor after it
};

// The line in the upper window's fixed layer, on its row: characters past the row's last
// cell are not drawn, since the grid would pile them into that cell. The finished line
// still goes out whole (transcript and echo), after which the last cell gets back the
// character that belongs there.
void drawFixedLine(int startColumn, const uint8_t* text, int cursorIndex, bool finished, int shown) {
    int row = grid.cursor.row;
    moveCursor(startColumn, row);
    eraseToLineEnd();
    int room = fixedWidth - startColumn;
    int i = 0;
    for (; text[i]; ++i) {
        if (finished && i >= shown) streamPutChar(unicodeFromZscii(text[i]));
        else if (i < room) gridPutChar(unicodeFromZscii(text[i]));
    }
    if (finished && i > room && room > 0) {
        moveCursor(startColumn + room - 1, row);
        gridPutChar(unicodeFromZscii(text[room - 1]));
    }
    moveCursor(startColumn + cursorIndex, row);
    currentView() = {};
}

void setRowFlags(int row, uint8_t flags) {
    if (row < 0 || row >= maxRows) return;
    ScreenLine& line = grid.screenLines[row];
    line.flags = static_cast<uint8_t>((line.flags & ~lineTextFlags) | flags | lineDirty);
}

// Draws the line from its first row on, over as many rows as it takes (the window
// scrolling through the grid's new line as printed text does, which counts for no More
// prompt), and clears the rows a longer line took before. The first `shown` characters
// of a finished line the story printed itself: they are on the streams already.
void drawLine(int startColumn, const uint8_t* text, int cursorIndex, Drawing drawing, int shown) {
    bool finished = drawing == Drawing::finished;
    if (!output.screenStreamOn || !grid.gridSized) {
        // Nothing shows: the finished line still goes to the transcript.
        for (int i = shown; finished && text[i]; ++i) streamPutChar(unicodeFromZscii(text[i]));
        return;
    }
    if (grid.cursor.fixedLayer) return drawFixedLine(startColumn, text, cursorIndex, finished, shown);
    LineView& view = currentView();
    int len = static_cast<int>(std::strlen(reinterpret_cast<const char*>(text)));
    int top = grid.cursor.row - view.cursorRow;
    LineLayout layout = layOut(text, len, startColumn, rowPixelWidth(top, startColumn));
    grid.laidOutWidth = textAreaWidth();
    int rows = static_cast<int>(layout.starts.size());
    int cursorRow = rows - 1, cursorColumn = layout.endColumn;
    if (cursorIndex < len) {
        cursorRow = static_cast<int>(std::upper_bound(layout.starts.begin(), layout.starts.end(), cursorIndex) - layout.starts.begin()) - 1;
        cursorColumn = (cursorRow == 0 ? startColumn : 0) + cursorIndex - layout.starts[static_cast<size_t>(cursorRow)];
    } else if (drawing == Drawing::edit &&
               (layout.endColumn >= flowWidth - 1 || layout.endWidth + charWidthInStyle(' ', ownTextStyle()) > textAreaWidth())) {
        cursorRow = rows;
        cursorColumn = 0;
    }
    int drawn = std::max(rows, cursorRow + 1);
    // Rows of a line longer than the window that have scrolled away stay as they went.
    int first = std::clamp(grid.scrollTop - top, 0, drawn - 1);
    moveCursor(first == 0 ? startColumn : 0, top + first);
    for (int r = first; r < drawn; ++r) {
        if (r > first) {
            // The break is the editor's, not the story's: the rows join again into one line.
            setRowFlags(grid.cursor.row, lineContinues);
            gridPutChar(codeNewLine);
        }
        setRowFlags(grid.cursor.row, 0);
        eraseToLineEnd();
        int begin = r < rows ? layout.starts[static_cast<size_t>(r)] : len;
        int end = r + 1 < rows ? layout.starts[static_cast<size_t>(r) + 1] : len;
        for (int i = begin; i < end; ++i) {
            if (finished && i >= shown) streamPutChar(unicodeFromZscii(text[i]));
            else gridPutChar(unicodeFromZscii(text[i]));
        }
    }
    int newTop = grid.cursor.row - (drawn - 1);
    for (int r = std::max(newTop + drawn, 0); r < top + view.rows && r < grid.scrollBottom; ++r) {
        setRowFlags(r, 0);
        eraseFlowCells(0, r, r + 1);
    }
    moveCursor(cursorColumn, newTop + cursorRow);
    view = {drawn, cursorRow};
    // Where the line begins, which a reflow of the window keeps on its text.
    grid.inputMark.row = newTop;
    grid.inputMark.column = startColumn;
}

// Whether the line being edited, drawn now, would take its first row alone with the cursor
// on it, as the drawing last made did: measured as layOut measures, with room for the
// cursor after it. The next drawing then writes that whole row again, so this one can wait
// while another key follows at once.
bool staysOnFirstRow(const LineView& view, int startColumn, const uint8_t* text) {
    if (view.rows != 1 || view.cursorRow != 0 || !output.screenStreamOn || !grid.gridSized || grid.cursor.fixedLayer)
        return false;
    int len = static_cast<int>(std::strlen(reinterpret_cast<const char*>(text)));
    if (startColumn + len >= flowWidth - 1) return false;
    ++grid.ownText;
    uint8_t style = ownTextStyle();
    int x = rowPixelWidth(grid.cursor.row, startColumn) + charWidthInStyle(' ', style);
    for (int i = 0; i < len; ++i) x += charWidthInStyle(unicodeFromZscii(text[i]), style);
    --grid.ownText;
    return x <= textAreaWidth();
}

void drawInput(int startColumn, const uint8_t* text, int cursorIndex, Drawing drawing, int shown = 0) {
    beginHold();
    ++grid.ownText;   // the player's typing, in letters whatever the story's font
    drawLine(startColumn, text, cursorIndex, drawing, shown);
    --grid.ownText;
    endHold();
}

// The lines of the prompt and the message count for no More prompt of the wait.
void saveScrollbackAsked() {
    saveScrollback();
    output.moreLineCount = 0;
}

// While `line` is edited: the prompt for the name and the outcome go below the whole line,
// then the story's prompt (the cells of the line's first row before it) is drawn again
// below them, where the line goes on.
void saveScrollbackBelowLine(EditedLine& line, int length) {
    int top = std::clamp(grid.cursor.row - line.view.cursorRow, 0, maxRows - 1);
    const ScreenCell* cells = grid.screenLines[top].flowCells;
    std::vector<ScreenCell> storyPrompt(cells, cells + std::min(line.startColumn, flowWidth));
    drawInput(line.startColumn, line.buffer, length, Drawing::lineEnd);
    saveScrollbackAsked();
    int column = 0, row = 0;
    getCursor(column, row);
    ScreenLine& shown = grid.screenLines[row];
    int count = std::min(static_cast<int>(storyPrompt.size()), flowWidth - column);
    std::copy(storyPrompt.begin(), storyPrompt.begin() + count, shown.flowCells + column);
    shown.usedLength = std::max(shown.usedLength, column + count);
    shown.flags |= lineDirty;
    line.startColumn = column + count;
    line.view = {};
    line.retyped = true;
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
    resetMouse();
}

InputWait inputWait;
void (*inputWaitStarts)() = nullptr;
bool (*typedKeyWaiting)() = nullptr;

void setPendingLine(const uint8_t* text, int length, int cursor) {
    pendingLine.length = std::clamp(length, 0, 255);
    std::memcpy(pendingLine.text, text, static_cast<size_t>(pendingLine.length));
    pendingLine.cursor = std::clamp(cursor, 0, pendingLine.length);
}

bool editingLine() { return history.editing > 0; }

// Not in the upper window either, where the prompt and the message would overwrite its rows.
bool takesCommandKeys() {
    return history.editing == (history.readingChar ? 0 : 1) && output.currentWindow == 0;
}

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

    // The line as it is edited, for a redisplay asked for from outside (redisplayEditedLine);
    // a line edited inside this one (a prompt of the front end's) gives it back at its end.
    EditedLine line;
    line.buffer = buffer;
    EditedLine* outerLine = editedLine;
    editedLine = &line;
    auto outerMark = grid.inputMark;
    int& startColumn = line.startColumn;
    startColumn = std::max(0, grid.cursor.column - preloaded);
    if (v6.active) v6BeginInput(preloadedText, preloaded);
    bool selected = request.offered && preloaded == 0 && buffer[0] != 0;
    int len = selected ? static_cast<int>(strnlen(reinterpret_cast<const char*>(buffer), static_cast<size_t>(max - 1))) : preloaded;
    buffer[len] = 0;
    int& p = line.cursor;
    p = len;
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

    bool& retyped = line.retyped;   // the line was drawn again after the routine's text
    ++history.editing;
    // Clicks are the story's keys in its own read only, not in a prompt of the interpreter's.
    const bool outerStoryWaits = mouse.storyWaits;
    mouse.storyWaits = request.sounds;
    for (;;) {
        // Where the line begins, its first row, for the autosave.
        if (inputWait.line) inputWait = {true, true, buffer, len, p, startColumn + preloaded, grid.cursor.row - line.view.cursorRow};
        uint8_t k = request.key ? request.key() : nextKey(std::min(schedule.deadline(), request.sounds ? nextSoundEvent() : noDeadline));
        // A sound's routine runs as the timed one does; a wait it ended goes on after it.
        uint16_t soundRoutine = 0;
        if (k == keyTimeout && request.sounds && !request.key) {
            soundRoutine = dueSoundRoutine();
            if (!soundRoutine && !(request.routine && keyClock() >= schedule.deadline())) continue;
        }
        if (k == keyTimeout && (request.routine || soundRoutine)) {
            // The routine prints after the whole line typed so far, as the story prints
            // elsewhere: in its own style, without the editor's cursor. If it printed any
            // text below, the line is drawn again where that text ended.
            drawInput(startColumn, buffer, len, Drawing::lineEnd);
            swapStyle(storyStyle);
            hideCursor();
            uint32_t writes = grid.flowWrites;
            bool ends = soundRoutine ? timedRoutineEnds(soundRoutine) && machine.haltRequested : timedRoutineEnds(request.routine);
            if (!soundRoutine) schedule.advance();
            showCursor();
            swapStyle(storyStyle);
            if (grid.flowWrites != writes) {
                startColumn = grid.cursor.column;
                line.view = {};
                retyped = true;
            }
            if (ends) {
                request.terminator = 0;
                break;
            }
            redisplayInput(startColumn, buffer, p, false);
            continue;
        }
        if (k == keySaveScrollback) {
            if (!takesCommandKeys()) continue;
            saveScrollbackBelowLine(line, len);
            if (selected) showSelected(startColumn, buffer, len);
            else redisplayInput(startColumn, buffer, p, false);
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
        bool later = !request.key && !v6.active && typedKeyWaiting && typedKeyWaiting() &&
                     staysOnFirstRow(line.view, startColumn, buffer);
        if (!later) redisplayInput(startColumn, buffer, p, false);
    }

    --history.editing;
    mouse.storyWaits = outerStoryWaits;
    // What is still as the story printed it has reached the streams already.
    int shown = 0;
    while (!retyped && shown < preloaded && shown < len && buffer[shown] == preloadedText[shown]) ++shown;
    redisplayInput(startColumn, buffer, len, true, shown);
    hideCursor();
    if (v6.active) v6ShowInput(buffer, len);
    streamPutChar(codeNewLine);
    // The rows the line was broken on belong to the page the story's answer begins.
    if (output.screenStreamOn && output.currentWindow == 0) output.moreLineCount += line.view.rows - 1;
    editedLine = outerLine;
    grid.inputMark = outerMark;
    swapStyle(storyStyle);
    addToHistory(buffer, len);
    return len;
}

int readCommandLine(uint8_t* buffer, int max, LineRequest& request) {
    // A replayed line is shown and echoed as if it had been typed.
    if (replayPending()) request.key = replayedLineKey;
    request.sounds = true;
    bool waits = beginInputWait(true);
    int len = getline("", buffer, max, request);
    if (waits) inputWait = {};
    noteKeyboardInput();
    recordCommandLine(buffer, len);
    return len;
}

void redisplayInput(int startColumn, const uint8_t* text, int cursorIndex, bool final, int shown) {
    if (v6.active && !final) v6ShowEditedLine(text, cursorIndex);
    drawInput(startColumn, text, cursorIndex, final ? Drawing::finished : Drawing::edit, shown);
}

void redisplayEditedLine() {
    if (!editedLine) return;
    EditedLine& line = *editedLine;
    line.startColumn = grid.cursor.column;
    line.view = {};
    line.retyped = true;
    drawInput(line.startColumn, line.buffer, line.cursor, Drawing::edit);
}

void redrawLineAfterReflow() {
    if (!editedLine || grid.inputMark.row < 0 || grid.cursor.fixedLayer) return;
    EditedLine& line = *editedLine;
    line.startColumn = grid.inputMark.column;
    // The rows from its first on are the line's: the reflow laid it out, this lays it out
    // as the editor does.
    line.view = {std::max(grid.scrollBottom - grid.inputMark.row, 1), std::max(grid.cursor.row - grid.inputMark.row, 0)};
    drawInput(line.startColumn, line.buffer, line.cursor, Drawing::edit);
}

void readChar(const OperandSet& args) {
    // Held words belong on the screen while the player is asked for a key.
    flushAllOutput();
    if (v6.active) v6ResetLineCounts();
    if (args.count < 1 || args.values[0] != 1) {
        storeResult(0);
        return;
    }
    LineRequest timer;
    takeTimedInput(args, 1, timer);
    TimedSchedule schedule(timer.routine ? timer.interval : 0);
    bool waits = beginInputWait(false);
    uint8_t value = 0;
    bool outerReading = history.readingChar;   // a read_char in the timed routine of another
    history.readingChar = true;
    const bool outerStoryWaits = mouse.storyWaits;
    mouse.storyWaits = true;
    while (value == 0) {
        uint8_t k = commandKey(std::min(schedule.deadline(), nextSoundEvent()));
        if (k == keySaveScrollback) {
            if (takesCommandKeys()) saveScrollbackAsked();
            continue;
        }
        if (k == keyTimeout) {
            if (uint16_t routine = dueSoundRoutine()) {
                timedRoutineEnds(routine);
                continue;
            }
            if (keyClock() < schedule.deadline()) continue;
        }
        if (k == keyTimeout && timer.routine) {
            if (timedRoutineEnds(timer.routine)) break;
            schedule.advance();
            continue;
        }
        bool click = (k == keyClick || k == keyDoubleClick) && storyTakesClicks();
        value = isTypedCharacter(k) || click ? k : singleKeyTable[k];
    }
    history.readingChar = outerReading;
    mouse.storyWaits = outerStoryWaits;
    if (waits) inputWait = {};
    noteKeyboardInput();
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
