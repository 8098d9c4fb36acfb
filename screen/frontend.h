// The operations a front end provides to the interpreter. Each front end (the X window,
// the headless batch program, the test harness) defines all of them; the linker picks one.
#pragma once
#include <cstdint>

namespace velbrin {

// Key bytes: what front ends deliver for the editing keys, and the control keys the line
// editor acts on. Printable keys are their own character.
constexpr uint8_t keyBegin = 1;       // Ctrl-A, Begin
constexpr uint8_t keyLeft = 2;        // Ctrl-B, Left
constexpr uint8_t keyDelete = 4;      // Ctrl-D, Delete
constexpr uint8_t keyEnd = 5;         // Ctrl-E, End
constexpr uint8_t keyRight = 6;       // Ctrl-F, Right
constexpr uint8_t keyBackSpace = 8;   // Ctrl-H, BackSpace
constexpr uint8_t keyLineFeed = 10;   // Ctrl-J: Return to read_char
constexpr uint8_t keyKill = 11;       // Ctrl-K: delete to the end of the line
constexpr uint8_t keyReturn = 13;     // Ctrl-M, Return
constexpr uint8_t keyNext = 14;       // Ctrl-N, Down: the next history line
constexpr uint8_t keyPrevious = 16;   // Ctrl-P, Up: the previous history line
constexpr uint8_t keyErase = 21;      // Ctrl-U: erase the whole line

// Paints one grid row (rows outside 0..gridRows-1 are ignored) and clears its lineDirty.
// It may leave the row dirty when nothing can be painted yet (before the first Expose).
void renderRow(int row);
// Moves the painted pixels of rows scrollTop+1 .. scrollBottom-1 up by one row.
void scrollCopyUp();
// Width in pixels of one character in the font of cursor.style.
int charPixelWidth(int ch);
// Width of the text area in pixels: the word-wrap line width.
int textAreaWidth();
// Waits for the next key byte and returns it; meanwhile it handles whatever else its
// window needs (exposure, focus). The library has painted every dirty row and shows the
// cursor while this runs (waitForKey in screen/grid.h). A front end whose input has ended
// sets haltRequested and returns keyReturn; the line editor then takes every key as
// Return, so no wait goes on forever.
uint8_t nextKeyFromUser();
// Rings the display's bell: sound_effect's two bleeps.
void ringBell();
// Every code that reaches the transcript writer, for front ends that mirror the
// story's text (the batch program prints it); the X front end ignores it.
void echoPutChar(uint16_t code);

}  // namespace velbrin
