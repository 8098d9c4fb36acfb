#include "tests/support/test_frontend.h"

#include "chars/charset.h"
#include "machine/state.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"

namespace velbrin::testfe {

std::deque<uint8_t> keys;
std::vector<int> timeouts;
std::vector<int> paintedRows;
int scrollCopies = 0;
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

void queueTimeouts(int count) { keys.insert(keys.end(), static_cast<size_t>(count), keyTimeout); }

void reset() {
    keys.clear();
    timeouts.clear();
    paintedRows.clear();
    scrollCopies = 0;
    waits = 0;
    areaWidth = 80;
    widthOf = unitWidth;
    echoed.clear();
    showLimit = 0x10000;
    bells = 0;
    beforeKey = nullptr;
}

std::string lineText(const ScreenLine& line) {
    std::string text;
    for (int c = 0; c < flowWidth; ++c) {
        uint16_t ch = line.flowCells[c].ch;
        if (c < fixedWidth && line.fixedCells[c].ch) ch = line.fixedCells[c].ch;
        text.push_back(ch ? static_cast<char>(ch) : ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string rowText(int row) {
    if (row < 0 || row >= maxRows || !grid.screenLines[row].flowCells) return {};
    return lineText(grid.screenLines[row]);
}

}  // namespace velbrin::testfe

namespace velbrin {

void renderRow(int row) {
    if (row < 0 || row >= grid.gridRows) return;
    testfe::paintedRows.push_back(row);
    grid.screenLines[row].flags &= static_cast<uint8_t>(~lineDirty);
}

void scrollCopyUp() { ++testfe::scrollCopies; }

int charPixelWidth(int ch) { return testfe::widthOf(ch & 0xFF, grid.cursor.style); }

int textAreaWidth() { return testfe::areaWidth; }

uint8_t nextKeyFromUser(int timeoutTenths) {
    ++testfe::waits;
    testfe::timeouts.push_back(timeoutTenths);
    if (testfe::beforeKey) testfe::beforeKey();
    while (timeoutTenths == 0 && !testfe::keys.empty() && testfe::keys.front() == keyTimeout) testfe::keys.pop_front();
    if (testfe::keys.empty()) {
        machine.haltRequested = true;
        return keyReturn;
    }
    uint8_t key = testfe::keys.front();
    testfe::keys.pop_front();
    return key;
}

void ringBell() { ++testfe::bells; }

void echoPutChar(uint16_t code) {
    if (!isCharacterCode(code)) return;
    char bytes[3];
    testfe::echoed.append(bytes, static_cast<size_t>(encodeUtf8(code, bytes)));
}

void echoText(const uint16_t* codes, int n) {
    for (int i = 0; i < n; ++i) echoPutChar(codes[i]);
}

bool canShowCharacter(uint16_t ch) { return ch < testfe::showLimit; }

}  // namespace velbrin
