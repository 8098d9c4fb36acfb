// The operations a front end provides to the interpreter. Each front end (the X window,
// the headless batch program, the test harness) defines all of them; the linker picks one.
#pragma once
#include <cstdint>

namespace velbrin {

// Paints one grid row (rows outside 0..gridRows-1 are ignored) and clears its lineDirty.
// It may leave the row dirty when nothing can be painted yet (before the first Expose).
void renderRow(int row);
// Moves the painted pixels of rows scrollTop+1 .. scrollBottom-1 up by one row.
void scrollCopyUp();
// Width in pixels of one character in the font of cursor.style.
int charPixelWidth(int ch);
// Width of the text area in pixels: the word-wrap line width.
int textAreaWidth();
// Paints every dirty row, shows the cursor while it waits, returns the next key byte.
// A front end whose input has ended sets haltRequested and returns 13.
uint8_t waitForKey();
// Every code that reaches the transcript writer, for front ends that mirror the
// story's text (the batch program prints it); the X front end ignores it.
void echoPutChar(uint16_t code);

}  // namespace velbrin
