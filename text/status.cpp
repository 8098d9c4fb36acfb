// The status line of versions 1 to 3.
#include "text/status.h"

#include <algorithm>
#include <iterator>

#include "machine/state.h"
#include "machine/story.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "text/text.h"

namespace velbrin {

namespace {

constexpr int statusCapacity = fixedWidth;
constexpr int rightCapacity = 32;

// Where statusSink stores: the row buffer for the name, a side buffer for the
// right-hand part (so that its length is known before it is placed).
struct StatusComposeState {
    uint16_t* statusTarget = nullptr;
    int statusLimit = 0;
    int statusWritePos = 0;
};

StatusComposeState compose;

void statusSink(uint16_t code) {
    if (compose.statusWritePos >= compose.statusLimit) return;
    // A control code would move the grid's cursor off the status row.
    compose.statusTarget[compose.statusWritePos++] = code < 32 || !isCharacterCode(code) ? 32 : code;
}

void statusText(const char* text) {
    for (const char* p = text; *p; ++p) statusSink(static_cast<uint8_t>(*p));
}

// The right-hand part into `out`; returns its length.
int composeRightPart(uint16_t* out, bool timeGame, uint16_t first, uint16_t second) {
    compose.statusTarget = out;
    compose.statusLimit = rightCapacity;
    compose.statusWritePos = 0;
    if (timeGame) {
        statusText("Time: ");
        uint16_t hours = first;
        printNumber(hours == 0 ? 12 : hours <= 12 ? hours : static_cast<uint16_t>(hours - 12));
        statusSink(':');
        statusSink(static_cast<uint16_t>(48 + second / 10));
        statusSink(static_cast<uint16_t>(48 + second % 10));
        statusText(hours >= 12 ? " PM" : " AM");
    } else {
        statusText("Score: ");
        printNumber(first);
        statusSink('/');
        printNumber(second);
    }
    return compose.statusWritePos;
}

}  // namespace

void showStatus() {
    bool suppressed = output.transcriptSuppressed;
    CharRoutine sink = output.charSink;
    // The status line is the program's, not the story's text: a capture never takes it.
    bool capturing = output.memoryStreamOn;
    output.memoryStreamOn = false;
    uint16_t location = peekVariable(16);
    uint16_t first = peekVariable(17);
    uint16_t second = peekVariable(18);

    uint16_t statusLine[statusCapacity];
    uint16_t rightPart[rightCapacity];
    std::fill(std::begin(statusLine), std::end(statusLine), ' ');
    output.transcriptSuppressed = true;
    output.charSink = statusSink;

    compose.statusTarget = statusLine;
    compose.statusLimit = statusCapacity;
    compose.statusWritePos = 1;
    printObjectName(location);
    int nameEnd = compose.statusWritePos;

    // A header width above the buffer (the story may rewrite the byte) is held to it.
    int width = std::clamp(screenColumns(), 0, statusCapacity);
    bool timeGame = flags1() & 2;
    int rightLength = composeRightPart(rightPart, timeGame, first, second);
    int pos = std::max(nameEnd, width - (timeGame ? 16 : 20));
    if (pos + rightLength > width) {
        // Too long a name is cut, keeping a space before the right-hand part.
        pos = std::max(1, width - rightLength);
        if (pos - 1 >= 1 && nameEnd > pos) statusLine[pos - 1] = ' ';
    }
    std::fill(statusLine + std::min(nameEnd, pos), std::end(statusLine), ' ');
    int copy = std::min(rightLength, statusCapacity - pos);
    std::copy(rightPart, rightPart + std::max(copy, 0), statusLine + pos);

    beginHold();
    saveCursor(1);
    moveFixedCursor(0, 0);
    // Reverse video alone; the fixed layer makes it fixed pitch.
    streamPutChar(codeStyleBase);
    streamPutChar(codeStyleBase + styleReverse);
    for (int i = 0; i < width; ++i) streamPutChar(statusLine[i]);
    eraseToLineEnd();
    restoreCursor(1);
    endHold();

    output.transcriptSuppressed = suppressed;
    output.charSink = sink;
    output.memoryStreamOn = capturing;
}

void resizeScreen(int rows, int columns) {
    resizeGrid(rows, columns);
    // The status line of versions 1 to 3 is the interpreter's own: at the new width at once.
    if (storyVersion() <= 3 && (grid.screenLines[0].flags & lineHasFixed)) showStatus();
}

}  // namespace velbrin
