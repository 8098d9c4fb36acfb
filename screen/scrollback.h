// Lines that left the top of the lower window, and the view that shows them again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "screen/grid.h"

namespace velbrin {

struct SavedLine {
    std::vector<ScreenCell> flow;    // trailing blanks dropped
    std::vector<ScreenCell> fixed;   // up to the last cell in use; empty when none
    uint8_t flags = 0;               // lineTextFlags only
};

// Lower-window lines are numbered from the first line the story wrote there: a line keeps
// its number while it scrolls, into the scrollback too, so a selection stays on its text.
struct ScrollbackState {
    std::vector<SavedLine> ring;   // up to `limit` lines, oldest at `first`
    int limit = 0;                 // the saveLines setting; 0 keeps nothing
    int first = 0;
    int count = 0;
    long scrolledOff = 0;          // lines that have left the lower window's top row
    int viewOffset = 0;            // how far the view is scrolled back; 0 shows the live screen
    // Empty lines are not kept while this holds: the page above the first text, and the
    // empty rows an erase left, which scroll off before the text that follows.
    bool skipEmpty = true;
};
extern ScrollbackState scrollback;

// A fresh, empty scrollback that keeps `limit` lines from now on.
void resetScrollback(int limit = 0);
// The first row of the lower window.
int lowerWindowTop();
// Keeps the row that is about to leave the top of the lower window.
void keepScrolledLine(const ScreenLine& line);
// Keeps the lower-window rows firstRow..endRow-1 that an erase is about to clear, down to
// the last with anything on it, as if they had scrolled off: scrolling back reads them.
void keepErasedLines(int firstRow, int endRow);
// Puts the newest kept line back into `line` (whose arrays are full width); false if none.
bool takeBackLine(ScreenLine& line);
// Number of the lower-window line shown on `row` (row at or below lowerWindowTop()).
long lineNumberAt(int row);
// The cells of lower-window line `number`, kept or live, or false when it no longer exists.
bool lineCells(long number, const ScreenCell*& cells, int& length);
// Whether line `number` was broken by the word wrap (the story's text goes on in the next
// line), rather than ended by a new line.
bool lineWrapped(long number);
// Whether that break took the place of a space (false for a word broken at the edge).
bool lineBrokeAtSpace(long number);
// What `row` shows: the live row, or while scrolled back a kept line or a row further up,
// with the marker on the bottom row. Valid until the next call.
const ScreenLine& shownLine(int row);
// Scrolls the view `lines` back (negative: toward the live screen), within what is kept.
void scrollView(int lines);
// Lines a page of the view moves: the lower window's height less one kept for context.
int viewPage();
// The live screen again.
void viewToBottom();
// A new line scrolled the lower window while the view was back: the view stays on its text.
void followScroll();

// Lower-window lines from (fromLine, fromColumn) to (toLine, toColumn) as UTF-8 text: only
// the story's own new lines end lines (a line the wrap broke goes on in the next, after a
// space where the break took one), trailing blanks are dropped and the graphics font's
// characters are their Unicode ones. Lines that no longer exist give nothing.
std::string linesText(long fromLine, int fromColumn, long toLine, int toColumn);
// All there is to read, as UTF-8 lines: the upper window's rows as shown, a blank line,
// then every lower-window line, kept and live, oldest first, to the last with text.
std::string scrollbackText();

}  // namespace velbrin
