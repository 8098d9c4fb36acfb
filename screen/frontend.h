// The operations a front end provides to the interpreter. Each front end (the X window,
// the headless batch program, the test harness) defines all of them; the linker picks one.
#pragma once
#include <cstdint>
#include <limits>

namespace velbrin {

// Key codes: what every front end delivers and read_char stores. Printable keys are their
// own character; the codes below 32 other than BackSpace, Return and Escape are the control
// keys as typed, which only the line editor acts on.
constexpr uint8_t keyLineStart = 1;      // Ctrl-A; also what Home and Begin deliver
constexpr uint8_t keyBackChar = 2;       // Ctrl-B: one character left
constexpr uint8_t keyDeleteChar = 4;     // Ctrl-D: delete under the cursor
constexpr uint8_t keyLineEnd = 5;        // Ctrl-E; also what End delivers
constexpr uint8_t keyForwardChar = 6;    // Ctrl-F: one character right
constexpr uint8_t keyBackSpace = 8;      // BackSpace, Ctrl-H
constexpr uint8_t keyLineFeed = 10;      // Ctrl-J: Return to read_char
constexpr uint8_t keyKill = 11;          // Ctrl-K: delete to the end of the line
constexpr uint8_t keyReturn = 13;        // Return, Ctrl-M
constexpr uint8_t keyNextLine = 14;      // Ctrl-N: the next history line
constexpr uint8_t keyPreviousLine = 16;  // Ctrl-P: the previous history line
constexpr uint8_t keyErase = 21;         // Ctrl-U: erase the whole line
constexpr uint8_t keyEscape = 27;
constexpr uint8_t keyDelete = 127;       // the Delete key: under the cursor; 8 to read_char
constexpr uint8_t keyUp = 129;
constexpr uint8_t keyDown = 130;
constexpr uint8_t keyLeft = 131;
constexpr uint8_t keyRight = 132;
constexpr uint8_t keyF1 = 133;           // F1 to F12 are 133 to 144
constexpr uint8_t keyF12 = 144;
constexpr uint8_t keyPad0 = 145;         // keypad digits 0 to 9 are 145 to 154
constexpr uint8_t keyPad9 = 154;
// Not a key: the player asked a front end to save the scrollback (saveScrollback in
// screen/files.h). A front end delivers it only while takesCommandKeys() (input/input.h);
// the line editor and read_char do it, and the story never sees it.
constexpr uint8_t keySaveScrollback = 128;
// Not a key: what nextKeyFromUser returns when its time ran out first. No front end
// delivers byte 0 as a key.
constexpr uint8_t keyTimeout = 0;

// Paints one grid row (rows outside 0..gridRows-1 are ignored) and clears its lineDirty.
// It may leave the row dirty when nothing can be painted yet (before the first Expose).
void renderRow(int row);
// Moves the painted pixels of rows scrollTop+lines .. scrollBottom-1 up by `lines` rows;
// the library gives every line that scrolled since the last paint at once, fewer than the
// region's rows (when all of them scrolled, every row is painted afresh instead).
void scrollCopyUp(int lines);
// Width in pixels of one character in the font of cursor.style.
int charPixelWidth(int ch);
// Width of the text area in pixels: the word-wrap line width.
int textAreaWidth();
// The front end's clock in milliseconds, from any start; timed input's deadlines are its
// times. The X program's is the system's monotonic clock; velbrin-batch's moves only by
// the wait characters of its input, so that a run repeats exactly.
int64_t keyClock();
// The deadline of a wait for a key that has no time.
constexpr int64_t noDeadline = std::numeric_limits<int64_t>::max();
// Waits for the next key byte and returns it; meanwhile it handles whatever else its
// window needs (exposure, focus). The library has painted every dirty row and shows the
// cursor while this runs (waitForKey in screen/grid.h). A front end whose input has ended
// sets haltRequested and returns keyReturn; the line editor then takes every key as
// Return, so no wait goes on forever. Once keyClock() has reached the deadline it returns
// keyTimeout, at once if it already has, before any key that is waiting: the story's
// routine is due first, however fast the keys come.
uint8_t nextKeyFromUser(int64_t deadline);
// Rings the display's bell: sound_effect's two bleeps.
void ringBell();
// Whether the front end can draw Unicode character `ch` (check_unicode and print_unicode ask).
bool canShowCharacter(uint16_t ch);
// Every code that reaches the transcript writer, for front ends that mirror the
// story's text (the batch program prints it); the X front end ignores it.
void echoPutChar(uint16_t code);
// echoPutChar for each of a run of characters (codes of 32 and up, no styles or colours).
void echoText(const uint16_t* codes, int n);

// The version 6 screen (screen/v6.h) draws through these: pixels from (0, 0) at the top
// left of the screen, colours as 15-bit true colours (bits 0-4 red, 5-9 green, 10-14 blue),
// a font as the story numbers it (1 normal, 3 the graphics font, 4 fixed pitch).
struct PixelRect {
    int y = 0, x = 0, height = 0, width = 0;
};
// The screen's size in pixels.
void v6ScreenPixels(int& width, int& height);
// A font's line height and the width of its "0", in pixels, in a style (styleFixed and
// styleBold of screen/grid.h).
void v6FontCell(int font, uint16_t style, int& height, int& width);
// The width of a run of characters in a font and style.
int v6TextWidth(const uint16_t* codes, int n, int font, uint16_t style);
// Fills the rectangle.
void v6PaintRect(const PixelRect& area, uint16_t colour);
// Draws a run of characters with its top left at (y, x), inside `clip`; a background of
// -1 leaves what is behind the characters.
void v6PaintText(int y, int x, const uint16_t* codes, int n, int font, uint16_t style, uint16_t foreground,
                 int background, const PixelRect& clip);
// Moves the rectangle's pixels up by `pixels` (down when negative), filling what is
// uncovered with `background` (left as it is when -1).
void v6PaintScroll(const PixelRect& area, int pixels, int background);
// Draws `width` by `height` pixels (0xAARRGGBB, alpha over what is there) with the top left
// at (y, x), inside `clip`.
void v6PaintPixels(int y, int x, int width, int height, const uint32_t* pixels, const PixelRect& clip);
// The colour of the pixel at (y, x).
uint16_t v6PixelColour(int y, int x);
// Whether the front end shows pictures (as pixels, or as the lines that stand for them).
bool v6ShowsPictures();
// The canvas as the autosave keeps it: width by height words, row by row from the top left,
// the X program's pixels as 0xRRGGBB, velbrin-batch's cells as the character in the high half
// and the background in the low. The words stay the front end's; only rows top to bottom - 1
// changed since the last call (drawn on, or all of them at a new size), and those are read
// again. Null for a canvas that cannot be read.
const uint32_t* v6ReadCanvas(int& width, int& height, int& top, int& bottom);
// Puts words read out back at the top left, clipped to the canvas as it is now.
void v6PutCanvas(int width, int height, const uint32_t* words);

}  // namespace velbrin
