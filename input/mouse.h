// The mouse: clicks that a story of version 5 or later asked for (Flags 2 bit 5) come to
// its read and read_char as keys, their place in the header extension; version 6 also reads
// the mouse and names the window where clicks count.
#pragma once
#include <cstdint>

namespace velbrin {

struct OperandSet;

constexpr uint8_t keyDoubleClick = 253;
constexpr uint8_t keyClick = 254;

struct MouseState {
    // The last click, in the header's units from 1 (version 6: pixels; otherwise cells).
    int x = 0, y = 0;
    uint16_t buttons = 0;    // held now: bit 0 the first, 1 the third (right), 2 the middle
    int window = 1;          // mouse_window's: clicks count inside it; -1 anywhere
    int64_t lastClickTime = 0;
    bool lastWasFirst = false;   // the last click may be doubled by the next
    // The story's read or read_char waits (not a prompt of the interpreter's own inside it).
    bool storyWaits = false;
};
extern MouseState mouse;

// Whether (x, y), in the header's units, lies inside window w, for mouse_window: the version
// 6 window as it stands; while it is null every window is the whole screen.
extern bool (*mouseWindowContains)(int window, int x, int y);

// Whether a click of the first button now goes to the story: its own read or read_char
// waits and it asked for the mouse. Otherwise the front end keeps the click (selection).
bool storyTakesClicks();
// A click of the first button at (x, y) in the header's units, at `time` on a clock of
// milliseconds: the key to give the story, keyClick or, for the second of two clicks
// within `multiClickTime` at the same place, keyDoubleClick; 0 when it is dropped (not
// taken now, or outside the mouse window). A key given has put x and y in the header.
uint8_t mouseClick(int x, int y, int64_t time, int64_t multiClickTime);
// The buttons held, for read_mouse (bits as in MouseState::buttons).
void noteMouseButtons(uint16_t buttons);
// Forgets the clicks and takes the mouse window back to 1 (a story loaded or restarted).
void resetMouse();

void readMouse(const OperandSet& args);     // read_mouse array
void setMouseWindow(const OperandSet& args);   // mouse_window w

}  // namespace velbrin
