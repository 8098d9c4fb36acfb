// The version 6 screen: eight windows placed on a screen of pixels, each with its own
// cursor, margins, attributes, style, colours, font and line count. Text goes where the
// current window's cursor is, broken between its margins; what is drawn stays drawn when a
// window moves. Versions 1 to 5, 7 and 8 keep the grid (screen/grid.h); this model is
// active only for a version 6 story.
#pragma once
#include <cstdint>

namespace velbrin {

struct OperandSet;

constexpr int v6WindowCount = 8;
// A window's background that is no colour: text is drawn without filling behind it and
// erasing does nothing.
constexpr int v6Transparent = -1;

// The attribute bits of window_style and property 14.
enum : uint16_t { v6Wrapping = 1, v6Scrolling = 2, v6Transcript = 4, v6Buffering = 8 };

struct V6Window {
    // Position and size in pixels; the cursor from (1, 1) inside the window.
    int y = 1, x = 1, height = 0, width = 0;
    int cursorY = 1, cursorX = 1;
    int leftMargin = 0, rightMargin = 0;
    uint16_t newlineRoutine = 0;
    int newlineCountdown = 0;
    uint16_t style = 0;
    // 15-bit colours; the background may be v6Transparent.
    int foreground = 0, background = 0x7FFF;
    // The colour numbers the story gave (property 11), 1 for the default.
    uint8_t foregroundNumber = 1, backgroundNumber = 1;
    uint16_t font = 1;
    uint16_t attributes = 0;
    int lineCount = 0;
};

struct V6Screen {
    bool active = false;
    int width = 0, height = 0;   // the screen in pixels
    V6Window windows[v6WindowCount];
    int current = 0;
    bool cursorShown = true;
};
extern V6Screen v6;

// Starts the version 6 screen at the front end's size (v6ScreenSize) for a version 6 story,
// or leaves it off: the windows as every story finds them at its start.
void startV6Screen();
// The front end's screen has a new size: the header says so; window 0 keeps its place.
void resizeV6Screen();
// The header's screen and font fields of version 6, from the front end's metrics.
void writeV6Header();

// Text into the current window (characters only: styles and colours are the window's).
void v6PutChar(uint16_t code);
void v6PutText(const uint16_t* codes, int n);
// The line a read edits, in the current window from where the story left the cursor (less
// the text it printed as typed): begun, drawn again as it changes (zero-terminated ZSCII),
// and finished, which the streams have had: drawn broken between the margins, then the new
// line that ends it.
// The player has seen every window's text: a read or read_char waits (the More prompt
// counts from here).
void v6ResetLineCounts();
void v6BeginInput(const uint8_t* preloaded, int n);
void v6ShowEditedLine(const uint8_t* zscii, int caret = -1);
void v6ShowInput(const uint8_t* zscii, int n);
// Where the cursor is drawn while the story waits, unless set_cursor -1 hid it: in the
// current window at its cursor, or where the line being edited has its caret; in pixels
// from (0, 0), a line of the window's font high and a character of it wide.
bool v6CaretPlace(int& y, int& x, int& height, int& width);
// The width in pixels of the text in a stream-3 table (header word 0x30 when it closes).
int v6CapturedWidth(uint32_t table, uint16_t count);
// Draws the text held for the word wrap: before a wait, a window change, a cursor move.
void v6Flush();

// The opcodes of the version 6 screen.
void v6SplitWindow(uint16_t height);
void v6SetWindow(uint16_t window);
void v6EraseWindow(uint16_t window);
void v6EraseLine(uint16_t pixels);
void v6SetCursor(const OperandSet& args);
void v6GetCursor(uint16_t table);
void v6SetTextStyle(uint16_t style);
void v6SetColour(const OperandSet& args);
void v6SetTrueColour(const OperandSet& args);
uint16_t v6SetFont(const OperandSet& args);
void v6BufferMode(uint16_t flag);
void v6MoveWindow(const OperandSet& args);
void v6WindowSize(const OperandSet& args);
void v6WindowStyle(const OperandSet& args);
uint16_t v6GetWindProp(uint16_t window, uint16_t property);
void v6PutWindProp(uint16_t window, uint16_t property, uint16_t value);
void v6ScrollWindow(uint16_t window, uint16_t pixels);
void v6SetMargins(const OperandSet& args);
void v6DrawPicture(const OperandSet& args);
void v6ErasePicture(const OperandSet& args);
// picture_data: whether to branch.
bool v6PictureData(uint16_t picture, uint16_t table);
void v6PrintForm(uint16_t table);
// print_table in version 6: `height` rows of `width` characters (`skip` bytes left out after
// each), each row from the table's first column a line below the one before, in the window.
void v6PrintTable(uint32_t address, int width, int height, uint32_t skip);
// Whether the header offers pictures: the story has some and the front end draws them.
bool v6PicturesShown();

// Where the echo stands between windows: the window whose text it had last, and whether a
// line of its own begins. An autosave keeps it, so that a resumed run echoes as one would.
struct V6EchoPlace {
    int window = -1;
    bool atLineStart = true;
};
V6EchoPlace v6EchoPlace();
void setV6EchoPlace(const V6EchoPlace& place);

// The newline routine of a window, run as an interrupt while text is printed; defined
// with the instruction loop (loop/loop.cpp).
void callNewlineRoutine(uint16_t routine);

}  // namespace velbrin
