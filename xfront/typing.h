// Typing: key presses through the X input method (compose sequences, dead keys, input
// method servers), keysyms as Unicode characters, and those characters as the story's ZSCII.
#pragma once
#include <X11/Xlib.h>

#include <cstdint>

namespace velbrin {

// The Unicode character a keysym types, 0 for a keysym that types none.
uint32_t unicodeOfKeysym(unsigned long keysym);
// Opens the input method for the realised drawing window; without one, keys are read by
// their keysyms.
void openInputMethod();
bool hasInputMethod();
// Tells the input method whether the window has the keyboard focus.
void followInputFocus(bool focused);
// The characters (up to `capacity`) that a key press types, and its keysym (NoSymbol for
// none, as for a composed character).
int lookUpKey(XKeyEvent& event, KeySym& keysym, uint32_t* characters, int capacity);
// The ZSCII keys of typed characters: ASCII and the control codes as they are, others
// through the story's translation table. Those the table lacks are left out and counted
// in `refused`. Returns the count written to `keys`, which has room for `count`.
int zsciiKeysOf(const uint32_t* characters, int count, uint8_t* keys, int& refused);

}  // namespace velbrin
