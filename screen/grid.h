// The screen grid: two layers of cells per row, cursor, scroll region, batched repaint.
#pragma once
#include <cstdint>

#include "chars/font3.h"
#include "screen/frontend.h"

namespace velbrin {

constexpr int maxRows = 80;
constexpr int flowWidth = 240;
constexpr int fixedWidth = 160;

// A cell's style: set_text_style's bits as the story combined them, with the fixed bit
// also for text that is fixed pitch for another reason (font 4, the header bit, the upper
// window), and the graphics bit for text in font 3, which is always fixed pitch too.
enum : uint8_t {
    styleRoman = 0,
    styleReverse = 1,
    styleBold = 2,
    styleItalic = 4,
    styleFixed = 8,
    styleGraphics = 16,
};
constexpr uint8_t styleStoryBits = styleReverse | styleBold | styleItalic | styleFixed;
// A blank that shows: reverse video in fixed pitch (the status line's spaces). Other
// spaces are page, which the word wrap and justification may trim or stretch.
constexpr bool isShownSpaceStyle(uint8_t style) {
    return (style & (styleReverse | styleFixed)) == (styleReverse | styleFixed);
}

// A row's flags. lineJustify: the story's word wrap broke the row, its text goes on in the
// next row, and it is drawn justified. lineContinues: another break (the typed line where
// it reached the edge) that is never justified. lineBreakSpace: the break took the place of
// a space, which joining the rows again puts back.
enum : uint8_t { lineDirty = 1, lineJustify = 2, lineHasFixed = 4, lineContinues = 8, lineBreakSpace = 16 };
// The flags that travel with a row's text when it scrolls or is kept.
constexpr uint8_t lineTextFlags = lineJustify | lineContinues | lineBreakSpace;
constexpr bool rowWrapped(uint8_t flags) { return flags & (lineJustify | lineContinues); }

// A cell colour: 0 for the front end's default text or page colour, else trueColour with
// a 15-bit colour (red in bits 0 to 4, green 5 to 9, blue 10 to 14).
constexpr uint16_t colourDefault = 0;
constexpr uint16_t trueColour = 0x8000;
constexpr uint16_t colourRgb(uint16_t colour) { return colour & 0x7FFF; }

// Eight bytes a cell: every cell keeps the exact colours its text was printed in.
struct ScreenCell {
    uint16_t ch;   // Unicode; 0 for none
    uint8_t style;
    uint8_t unused;
    uint16_t fg;
    uint16_t bg;
};
static_assert(sizeof(ScreenCell) == 8);
constexpr ScreenCell makeCell(uint16_t ch, uint8_t style, uint16_t fg, uint16_t bg) { return {ch, style, 0, fg, bg}; }
// The character a cell shows as text (copied, dumped): for the graphics font the Unicode
// character nearest to its drawing.
inline uint16_t shownCharacter(const ScreenCell& cell) {
    return (cell.style & styleGraphics) ? graphicsUnicode(cell.ch) : cell.ch;
}

struct ScreenLine {
    uint8_t flags;
    int usedLength;
    ScreenCell* fixedCells;   // fixedWidth cells
    ScreenCell* flowCells;    // flowWidth cells
};

struct CursorState {
    int column;
    int row;
    uint8_t fixedLayer;
    uint8_t style;   // the story's bits (styleStoryBits)
    uint16_t fg;
    uint16_t bg;
};

// The grid's whole shared state. The cell arrays belong to the rows from allocateGrid on.
struct GridState {
    ScreenLine screenLines[maxRows] = {};
    CursorState cursor = {};
    int gridColumns = 0;
    int gridRows = 0;
    int scrollTop = 0;
    int scrollBottom = 0;
    int holdRedraw = 0;
    // Lines of the scroll region that scrolled since the pixels last moved: one copy a
    // frame moves them all. paintFrame is the keyClock() time that frame began.
    int pendingScroll = 0;
    int64_t paintFrame = 0;
    int cursorShown = 0;   // the cursor is drawn on cursor.row while this is above zero
    bool gridSized = false;   // sizeGrid has run: the screen exists
    // While held text is written out: the pitch it was printed in (screen/output.h); -1
    // for text written as it is printed, whose pitch is the one in force.
    int8_t heldPitch = -1;
    int pendingColour = -1;   // a colour code's first half (chars/codes.h), until its second
    // Above zero while the interpreter writes its own text or the player's typing: that is
    // never in the graphics font, which becomes the fixed-pitch face there.
    int ownText = 0;
    uint32_t flowWrites = 0;   // codes written to the flow layer: did anything print below?
    // The width the lower window's text was last wrapped at (textAreaWidth()); 0 before any.
    int laidOutWidth = 0;
    // Where the line being typed begins (row -1: no line): a reflow keeps it on its text.
    struct {
        int row = -1, column = 0;
    } inputMark;
    uint32_t reflows = 0;   // reflows so far: a line editor's rows may have moved
};
extern GridState grid;

void allocateGrid();
// Back to the state allocateGrid leaves: cells zero, no size, cursor and slots cleared;
// the cell arrays are kept.
void resetGrid();
void sizeGrid(int rows, int columns);
// The lower window's cursor: the cursor itself while the lower window is selected, else
// the copy that saved slot 0 keeps for it.
CursorState& lowerWindowCursor();
// A new size while the story runs: the lower window keeps the text it shows, at its
// bottom, trading rows with the scrollback; the upper window keeps its rows.
void resizeGrid(int rows, int columns);
// Wraps the lower window's text and the scrollback again at the current textAreaWidth and
// character widths (after a resize or a change of the fonts): paragraphs are the rows the
// wrap joined; the bottom of the text stays in view.
void reflowLowerWindow();
// The first `length` cells up to the last that shows: empty cells and page spaces at the end
// dropped.
int trimmedCells(const ScreenCell* cells, int length);
// As a line is kept (the scrollback, a reflow): trimmed, but with the space its break took
// (lineBreakSpace in `flags`) where it has it, for joining the line to the next again.
int keptCells(const ScreenCell* cells, int length, uint8_t flags);
// The width in pixels of a cell, in the face of its own style (charPixelWidth).
int cellPixelWidth(const ScreenCell& cell);
// The width of the flow cells of `row` before `column`: where text written there begins.
int flowWidthBefore(int row, int column);
void gridPutChar(uint16_t code);
// gridPutChar for each of a run of characters (codes of 32 and up, no styles or colours).
void gridPutText(const uint16_t* codes, int n);
void moveCursor(int column, int row);
void moveFixedCursor(int column, int row);
void getCursor(int& column, int& row);
void saveCursor(int slot);
void restoreCursor(int slot);
CursorState& savedCursor(int slot);
void swapStyle(int& style);
void eraseFlowCells(int column, int firstRow, int endRow);
void eraseFixedCells(int column, int firstRow, int endRow);
void eraseToLineEnd();
void clearRows(int firstRow, int endRow);
void selectScrollRegion(int type);
int scrollRegionType();   // the type selectScrollRegion set last
int trimRow(int row);
void beginHold();
void endHold();
void repaintRow(int row);
// Paints the dirty rows, unless lines have scrolled within the current frame: output that
// runs on is painted once a frame.
void repaintDirtyRows();
// Moves the pixels of the lines that scrolled now and, outside a hold, paints every dirty
// row: what the front end's events are handled over.
void paintNow();
void showCursor();
void hideCursor();
void repaintCursorRow();
// Every keyboard wait: paints every dirty row, shows the cursor while the front end's
// nextKeyFromUser waits, and returns that key (or keyTimeout at the deadline, a time of
// keyClock()).
uint8_t waitForKey(int64_t deadline = noDeadline);

}  // namespace velbrin
