// Clicks as the story's keys, and version 6's read_mouse and mouse_window.
#include "input/mouse.h"

#include "machine/state.h"
#include "machine/story.h"
#include "screen/v6.h"

namespace velbrin {

namespace {

// Inside version 6's window w as it stands now (a window of another number: the screen).
bool insideV6Window(int window, int x, int y) {
    if (window < 0 || window >= v6WindowCount) return true;
    const V6Window& w = v6.windows[window];
    return y >= w.y && y < w.y + w.height && x >= w.x && x < w.x + w.width;
}

}  // namespace

MouseState mouse;
bool (*mouseWindowContains)(int window, int x, int y) = insideV6Window;

namespace {

constexpr uint8_t wantsMouseBit = 0x20;   // of Flags 2's low byte

}  // namespace

bool storyTakesClicks() {
    return mouse.storyWaits && mouseAvailable && isVersion5Plus() && (loaded.storyImage[header::flags2Low] & wantsMouseBit);
}

uint8_t mouseClick(int x, int y, int64_t time, int64_t multiClickTime) {
    bool inside = storyVersion() != 6 || mouse.window == -1 || !mouseWindowContains ||
                  mouseWindowContains(mouse.window, x, y);
    if (!storyTakesClicks() || !inside) {
        mouse.lastWasFirst = false;
        return 0;
    }
    // The first click of a double is a click of its own already given: the second says
    // it was doubled, and a third begins again.
    bool doubled = mouse.lastWasFirst && time - mouse.lastClickTime <= multiClickTime && x == mouse.x && y == mouse.y;
    mouse.lastWasFirst = !doubled;
    mouse.lastClickTime = time;
    mouse.x = x;
    mouse.y = y;
    writeHeaderExtensionWord(headerExtension::mouseX, static_cast<uint16_t>(x));
    writeHeaderExtensionWord(headerExtension::mouseY, static_cast<uint16_t>(y));
    return doubled ? keyDoubleClick : keyClick;
}

void noteMouseButtons(uint16_t buttons) { mouse.buttons = buttons; }

void resetMouse() {
    bool waits = mouse.storyWaits;
    mouse = {};
    mouse.storyWaits = waits;
}

void readMouse(const OperandSet& args) {
    if (args.count < 1) return;
    const uint32_t array = args.values[0];
    const uint16_t words[] = {static_cast<uint16_t>(mouse.y), static_cast<uint16_t>(mouse.x), mouse.buttons, 0};
    for (uint32_t i = 0; i < 4; ++i) writeWord(array + 2 * i, words[i]);
}

void setMouseWindow(const OperandSet& args) {
    if (args.count < 1) return;
    int w = static_cast<int16_t>(args.values[0]);
    if (w == -1 || (w >= 0 && w <= 7)) mouse.window = w;
}

}  // namespace velbrin
