/*
 * Stands in for the screen and keyboard: it defines the front end functions the interpreter calls,
 * on top of plain globals that the tests set and read. A test calls reset(), queues keys and
 * timeouts, runs a story, and then looks at the logs and at `picture`. Time is simulated: the
 * waits here move clockMs, so timed input runs without real delay and gives the same result each
 * time. The globals are shared by the whole process, so what one test leaves in them reaches the
 * next unless it is reset.
 */
#include "tests/support/test_frontend.h"

#include <algorithm>

#include "chars/charset.h"
#include "machine/state.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/scrollback.h"

namespace velbrin::testfe {

std::deque<uint8_t> keys;
std::vector<int64_t> timeLeft;
int64_t clockMs = 0;
int keyGap = 0;
static int64_t nextKeyAt = -1;   // when the key at the front comes; -1: not yet known
std::vector<int> paintedRows;
int scrollCopies = 0;
std::vector<int> copiedLines;
std::vector<std::string> picture(maxRows);
int waits = 0;
int areaWidth = 80;
static int unitWidth(int, int) { return 1; }
int (*widthOf)(int ch, int style) = unitWidth;
std::string echoed;
uint32_t showLimit = 0x10000;
int bells = 0;
void (*beforeKey)() = nullptr;

void queueKeys(std::string_view bytes) {
    for (char c : bytes) keys.push_back(static_cast<uint8_t>(c));
}

// The entries go behind what is already queued: queueTimeouts(2) and then queueKeys("a") let two
// timed waits run out before the 'a' comes.
void queueTimeouts(int count) { keys.insert(keys.end(), static_cast<size_t>(count), keyTimeout); }

void reset() {
    keys.clear();
    timeLeft.clear();
    clockMs = 0;
    keyGap = 0;
    nextKeyAt = -1;
    paintedRows.clear();
    scrollCopies = 0;
    copiedLines.clear();
    picture.assign(maxRows, std::string());
    waits = 0;
    areaWidth = 80;
    widthOf = unitWidth;
    echoed.clear();
    showLimit = 0x10000;
    bells = 0;
    beforeKey = nullptr;
    v6Painted.clear();
    v6Width = 80;
    v6Height = 24;
}

std::string lineText(const ScreenLine& line) {
    std::string text;
    for (int c = 0; c < flowWidth; ++c) {
        uint16_t ch = line.flowCells[c].ch;
        // A fixed cell covers the flow cell in its column unless it is 0. The text keeps one byte
        // per column, so a code above 255 shows as its low byte.
        if (c < fixedWidth && line.fixedCells[c].ch) ch = line.fixedCells[c].ch;
        text.push_back(ch ? static_cast<char>(ch) : ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string rowText(int row) {
    // A row outside the grid's array, or one whose cells are not allocated yet, reads as empty
    // text.
    if (row < 0 || row >= maxRows || !grid.screenLines[row].flowCells) return {};
    return lineText(grid.screenLines[row]);
}

}  // namespace velbrin::testfe

namespace velbrin {

void renderRow(int row) {
    if (row < 0 || row >= grid.gridRows) return;
    testfe::paintedRows.push_back(row);
    // While the user looks back through the scrollback, the rows of the lower window show older
    // lines; the rows above it still show the grid.
    bool viewing = scrollback.viewOffset > 0 && row >= lowerWindowTop();
    testfe::picture[static_cast<size_t>(row)] = viewing ? testfe::lineText(shownLine(row)) : testfe::rowText(row);
    // Painting clears the row's dirty mark, also when a scrollback line was shown in its place.
    grid.screenLines[row].flags &= static_cast<uint8_t>(~lineDirty);
}

void scrollCopyUp(int lines) {
    ++testfe::scrollCopies;
    testfe::copiedLines.push_back(lines);
    // As XCopyArea: the rows the copy leaves keep what they showed.
    auto first = testfe::picture.begin() + grid.scrollTop;
    // With rows 1 to 4 scrolling (scrollTop 1, scrollBottom 5) and one line, rows 2 to 4 move to 1
    // to 3 and row 4 keeps its text until it is painted. `lines` must not exceed the height of the
    // region.
    std::copy(first + lines, testfe::picture.begin() + grid.scrollBottom, first);
}

int charPixelWidth(int ch) { return testfe::widthOf(ch & 0xFF, grid.cursor.style); }

int textAreaWidth() { return testfe::areaWidth; }

int64_t keyClock() { return testfe::clockMs; }

uint8_t nextKeyFromUser(int64_t deadline) {
    using namespace testfe;
    ++waits;
    timeLeft.push_back(deadline == noDeadline ? noDeadline : deadline - clockMs);
    // Runs before the clock and the queue are looked at, so the hook can still add a key or move
    // the clock for this same call.
    if (beforeKey) beforeKey();
    if (clockMs >= deadline) return keyTimeout;
    while (deadline == noDeadline && !keys.empty() && keys.front() == keyTimeout) keys.pop_front();
    if (keys.empty()) {
        // With no key left the machine is halted, so a story that asks for more input than the
        // test queued ends instead of waiting forever.
        machine.haltRequested = true;
        return keyReturn;
    }
    if (keys.front() == keyTimeout) {
        keys.pop_front();
        clockMs = deadline;
        return keyTimeout;
    }
    // The arrival time is fixed once and kept over timeouts. With a gap of 300 from clock 0, waits
    // until 100 and 200 both run out, and a wait until 400 gets the key at 300.
    if (nextKeyAt < 0) nextKeyAt = clockMs + keyGap;
    // A key due exactly at the deadline is too late for this wait; it stays in the queue.
    if (nextKeyAt >= deadline) {
        clockMs = deadline;
        return keyTimeout;
    }
    clockMs = nextKeyAt;
    nextKeyAt = -1;
    uint8_t key = keys.front();
    keys.pop_front();
    return key;
}

void ringBell() { ++testfe::bells; }

void echoPutChar(uint16_t code) {
    if (!isCharacterCode(code)) return;
    // Three bytes are enough in UTF-8 for any 16-bit code.
    char bytes[3];
    testfe::echoed.append(bytes, static_cast<size_t>(encodeUtf8(code, bytes)));
}

void echoText(const uint16_t* codes, int n) {
    for (int i = 0; i < n; ++i) echoPutChar(codes[i]);
}

bool canShowCharacter(uint16_t ch) { return ch < testfe::showLimit; }

}  // namespace velbrin

// The version 6 screen's operations, each recorded as a line of text.
namespace velbrin::testfe {
std::vector<std::string> v6Painted;
int v6Width = 80, v6Height = 24;
std::vector<uint32_t> v6Canvas;
int v6CanvasWidth = 0, v6CanvasHeight = 0;
int v6CanvasChangedTop = 0, v6CanvasChangedBottom = 0;
}  // namespace velbrin::testfe

namespace velbrin {

void v6ScreenPixels(int& width, int& height) {
    width = testfe::v6Width;
    height = testfe::v6Height;
}
void v6FontCell(int, uint16_t, int& height, int& width) { height = width = 1; }
int v6TextWidth(const uint16_t*, int n, int, uint16_t) { return n; }
// Written as y,x and then height x width: a rectangle at y 2, x 3, 4 high and 5 wide gives "2,3
// 4x5".
static std::string rectText(const PixelRect& r) {
    return std::to_string(r.y) + "," + std::to_string(r.x) + " " + std::to_string(r.height) + "x" + std::to_string(r.width);
}
void v6PaintRect(const PixelRect& area, uint16_t colour) {
    testfe::v6Painted.push_back("fill " + rectText(area) + " " + std::to_string(colour));
}
void v6PaintText(int y, int x, const uint16_t* codes, int n, int, uint16_t, uint16_t, int, const PixelRect&) {
    std::string text;
    // Codes from 128 up are logged as '?', so a test can't tell them apart here.
    for (int i = 0; i < n; ++i) text += static_cast<char>(codes[i] < 128 ? codes[i] : '?');
    testfe::v6Painted.push_back("text " + std::to_string(y) + "," + std::to_string(x) + " " + text);
}
void v6PaintScroll(const PixelRect& area, int pixels, int) {
    testfe::v6Painted.push_back("scroll " + rectText(area) + " by " + std::to_string(pixels));
}
void v6PaintPixels(int y, int x, int width, int height, const uint32_t*, const PixelRect&) {
    testfe::v6Painted.push_back("pixels " + rectText({y, x, height, width}));
}
uint16_t v6PixelColour(int, int) { return 0x7FFF; }
bool v6ShowsPictures() { return true; }
// A canvas of words that only v6PutCanvas writes, for the autosave's tests.
const uint32_t* v6ReadCanvas(int& width, int& height, int& top, int& bottom) {
    width = testfe::v6CanvasWidth;
    height = testfe::v6CanvasHeight;
    top = std::min(testfe::v6CanvasChangedTop, height);
    bottom = std::min(testfe::v6CanvasChangedBottom, height);
    // Reading uses up the change: a second read without a v6PutCanvas between them reports rows 0
    // to 0.
    testfe::v6CanvasChangedTop = testfe::v6CanvasChangedBottom = 0;
    return testfe::v6Canvas.data();
}
void v6PutCanvas(int width, int height, const uint32_t* words) {
    testfe::v6Painted.push_back("canvas " + std::to_string(height) + "x" + std::to_string(width));
    // `words` must hold width times height words and must not point into v6Canvas, which is
    // overwritten here.
    testfe::v6Canvas.assign(words, words + static_cast<size_t>(width) * static_cast<size_t>(height));
    testfe::v6CanvasWidth = width;
    testfe::v6CanvasHeight = height;
    testfe::v6CanvasChangedTop = 0;
    testfe::v6CanvasChangedBottom = height;
}

}  // namespace velbrin
