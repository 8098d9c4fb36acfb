// The scrollback: a ring of the lines that left the top of the lower window, copied once
// when they leave, and the view that shows them in place of the lower window.
#include "screen/scrollback.h"

#include <algorithm>
#include <cstdio>

#include "chars/charset.h"

#include "screen/output.h"

namespace velbrin {

// Lines leaving the top of the lower window are copied into a ring, and rows of the view are
// composed from that ring and the live grid. One numbering joins the two: `scrolledOff` is the
// number of the top live row, and the `count` numbers just below it are the kept lines, oldest
// first. The text and selection functions look lines up by that number, whichever side holds them.
// Scrolling changes only `viewOffset` and repaints. `resetScrollback` must set a limit above zero
// before anything is kept.
ScrollbackState scrollback;

namespace {

// A bound on the setting: a mistyped resource cannot ask for gigabytes.
constexpr int mostSaveLines = 1000000;

int trimmedLength(const ScreenLine& line) { return trimmedCells(line.flowCells, std::clamp(line.usedLength, 0, flowWidth)); }

// Walks back from the right edge to the last cell whose character is not 0, so a fixed space still
// counts as in use.
int fixedLength(const ScreenLine& line) {
    if (!(line.flags & lineHasFixed)) return 0;
    int n = fixedWidth;
    while (n > 0 && line.fixedCells[n - 1].ch == 0) --n;
    return n;
}

// A kept line's text: without the space a break took, which it keeps for a reflow.
int textLength(const SavedLine& saved) { return trimmedCells(saved.flow.data(), static_cast<int>(saved.flow.size())); }

// Index 0 is the oldest line and `count - 1` the newest. With limit 5 and first 3, index 4 is slot
// (3 + 4) % 5 = 2. A zero limit would divide by zero, but then `count` stays 0 and callers stop
// before coming here.
SavedLine& savedAt(int index) { return scrollback.ring[static_cast<size_t>((scrollback.first + index) % scrollback.limit)]; }

// The row the view shows in place of a live row, composed here.
struct ViewRow {
    ScreenCell flow[flowWidth];
    ScreenCell fixed[fixedWidth];
    ScreenLine line;
};
// One row shared by `shownLine` and `takeBackLine`: composing another row overwrites the one
// returned before.
ViewRow viewRow;

// The lengths must fit `flowWidth` and `fixedWidth`, as nothing is clamped here. Unused flow cells
// become spaces, but unused fixed cells become 0, which lets the flow text under them show.
void fillFrom(const ScreenCell* flow, int flowLength, const ScreenCell* fixed, int fixedCount, uint8_t flags) {
    const ScreenCell blank = makeCell(32, styleRoman, colourDefault, colourDefault);
    const ScreenCell empty = makeCell(0, styleRoman, colourDefault, colourDefault);
    std::copy(flow, flow + flowLength, viewRow.flow);
    std::fill(viewRow.flow + flowLength, viewRow.flow + flowWidth, blank);
    std::copy(fixed, fixed + fixedCount, viewRow.fixed);
    std::fill(viewRow.fixed + fixedCount, viewRow.fixed + fixedWidth, empty);
    viewRow.line.flowCells = viewRow.flow;
    viewRow.line.fixedCells = viewRow.fixed;
    viewRow.line.usedLength = flowLength;
    // `lineHasFixed` is worked out afresh, because kept lines store only their text flags.
    viewRow.line.flags = static_cast<uint8_t>((flags & lineTextFlags) | (fixedCount > 0 ? lineHasFixed : 0));
}

// Says on the bottom row, at its right, that the view is not the live screen.
void addMarker() {
    char text[64];
    int length = std::snprintf(text, sizeof text, " Scrolled back %d line%s ", scrollback.viewOffset,
                               scrollback.viewOffset == 1 ? "" : "s");
    int columns = std::clamp(grid.gridColumns, 1, fixedWidth);
    // " Scrolled back 1 line " is 22 characters, so with 80 columns it fills 58 to 79. A narrower
    // grid keeps the start of the text and loses its end.
    length = std::min(length, columns);
    for (int i = 0; i < length; ++i)
        viewRow.fixed[columns - length + i] =
            makeCell(static_cast<uint8_t>(text[i]), styleFixed | styleReverse, colourDefault, colourDefault);
    viewRow.line.flags |= lineHasFixed;
}

void repaintLowerWindow() {
    beginHold();
    for (int row = lowerWindowTop(); row < grid.gridRows; ++row) repaintRow(row);
    endHold();
    // A view that moves is painted at once, over the lines that scrolled.
    paintNow();
}

}  // namespace

void resetScrollback(int limit) {
    // Also restarts the line numbers at 0, so a number held from before no longer refers to the
    // same text. The limit has to be set after this, which clears it.
    scrollback = {};
    scrollback.limit = std::clamp(limit, 0, mostSaveLines);
}

// May equal `gridRows`, when the upper window takes the whole grid; loops over the lower window
// then do nothing.
int lowerWindowTop() { return std::clamp(static_cast<int>(output.upperHeight), 0, grid.gridRows); }

void keepScrolledLine(const ScreenLine& line) {
    // Counted before the early returns, so the numbers advance even when the line is not kept.
    ++scrollback.scrolledOff;
    if (scrollback.limit == 0) return;
    if (trimmedLength(line) == 0 && fixedLength(line) == 0) {
        if (scrollback.skipEmpty) return;
    } else {
        // The first line with content ends the skipping; blank lines after it are kept as gaps in
        // the text.
        scrollback.skipEmpty = false;
    }
    // The slot after the newest line, found before the counters change. In a full ring it is the
    // oldest line's: with limit 3, first 0 and count 3, slot 0 is overwritten and `first` becomes
    // 1.
    int index = (scrollback.first + scrollback.count) % scrollback.limit;
    if (scrollback.count < scrollback.limit) {
        ++scrollback.count;
    } else {
        scrollback.first = (scrollback.first + 1) % scrollback.limit;
    }
    // The ring grows as slots are first used, so a large limit takes no room in advance. The
    // reference below must come after this, since growing can move the lines.
    if (static_cast<size_t>(index) >= scrollback.ring.size()) scrollback.ring.resize(static_cast<size_t>(index) + 1);
    SavedLine& saved = scrollback.ring[static_cast<size_t>(index)];
    // The space a break took stays after the text, in its own style, for a reflow to put back.
    int n = keptCells(line.flowCells, std::clamp(line.usedLength, 0, flowWidth), line.flags);
    saved.flow.assign(line.flowCells, line.flowCells + n);
    saved.fixed.assign(line.fixedCells, line.fixedCells + fixedLength(line));
    saved.flags = line.flags & lineTextFlags;
}

void keepErasedLines(int firstRow, int endRow) {
    endRow = std::min(endRow, grid.gridRows);
    auto blank = [](const ScreenLine& line) { return trimmedLength(line) == 0 && fixedLength(line) == 0; };
    int last = endRow;
    while (last > firstRow && blank(grid.screenLines[last - 1])) --last;
    for (int r = firstRow; r < last; ++r) keepScrolledLine(grid.screenLines[r]);
    // Set after the loop, because keeping a line with content clears it.
    scrollback.skipEmpty = true;
    // A view scrolled back stays on the text it shows.
    if (scrollback.viewOffset > 0 && last > firstRow) {
        scrollback.viewOffset = std::min(scrollback.viewOffset + (last - firstRow), scrollback.count);
        repaintLowerWindow();
    }
}

bool takeBackLine(ScreenLine& line) {
    if (scrollback.count == 0) return false;
    const SavedLine& saved = savedAt(scrollback.count - 1);
    // Uses the whole stored flow, including the space a break took, unlike `shownLine`, which
    // trims it.
    fillFrom(saved.flow.data(), static_cast<int>(saved.flow.size()), saved.fixed.data(),
             static_cast<int>(saved.fixed.size()), saved.flags);
    std::copy(viewRow.flow, viewRow.flow + flowWidth, line.flowCells);
    std::copy(viewRow.fixed, viewRow.fixed + fixedWidth, line.fixedCells);
    line.usedLength = viewRow.line.usedLength;
    line.flags = static_cast<uint8_t>(viewRow.line.flags | lineDirty);
    --scrollback.count;
    --scrollback.scrolledOff;
    scrollback.viewOffset = std::min(scrollback.viewOffset, scrollback.count);
    return true;
}

namespace {

// The text flags of lower-window line `number`, kept or live; 0 when it no longer exists.
uint8_t lineFlags(long number) {
    if (number >= scrollback.scrolledOff) {
        long row = lowerWindowTop() + (number - scrollback.scrolledOff);
        return row < grid.gridRows ? grid.screenLines[row].flags & lineTextFlags : 0;
    }
    long index = number - (scrollback.scrolledOff - scrollback.count);
    return index >= 0 ? savedAt(static_cast<int>(index)).flags : 0;
}

}  // namespace

bool lineWrapped(long number) { return rowWrapped(lineFlags(number)); }

bool lineBrokeAtSpace(long number) { return lineFlags(number) & lineBreakSpace; }

long lineNumberAt(int row) { return scrollback.scrolledOff - scrollback.viewOffset + (row - lowerWindowTop()); }

// `cells` points into the grid or the ring, not at a copy, so use it before lines are kept or
// changed. On false, both outputs are left as they were.
bool lineCells(long number, const ScreenCell*& cells, int& length) {
    if (number >= scrollback.scrolledOff) {
        long row = lowerWindowTop() + (number - scrollback.scrolledOff);
        if (row >= grid.gridRows) return false;
        const ScreenLine& line = grid.screenLines[row];
        cells = line.flowCells;
        length = trimmedLength(line);
        return true;
    }
    long index = number - (scrollback.scrolledOff - scrollback.count);
    if (index < 0) return false;
    const SavedLine& saved = savedAt(static_cast<int>(index));
    cells = saved.flow.data();
    length = textLength(saved);
    return true;
}

const ScreenLine& shownLine(int row) {
    row = std::clamp(row, 0, maxRows - 1);
    if (scrollback.viewOffset == 0 || row < lowerWindowTop() || row >= grid.gridRows) return grid.screenLines[row];
    long number = lineNumberAt(row);
    if (number >= scrollback.scrolledOff) {
        // A view scrolled back less than the window's height still shows live rows lower down:
        // with an offset of 2, the third row shows the top live line.
        const ScreenLine& live = grid.screenLines[lowerWindowTop() + (number - scrollback.scrolledOff)];
        fillFrom(live.flowCells, trimmedLength(live), live.fixedCells, fixedLength(live), live.flags);
    } else {
        // The index cannot be negative, since `viewOffset` is held to at most `count`.
        const SavedLine& saved = savedAt(static_cast<int>(number - (scrollback.scrolledOff - scrollback.count)));
        fillFrom(saved.flow.data(), textLength(saved), saved.fixed.data(), static_cast<int>(saved.fixed.size()),
                 saved.flags);
    }
    // The marker goes on the composed copy, so the live row's text is untouched.
    if (row == grid.gridRows - 1) addMarker();
    return viewRow.line;
}

void scrollView(int lines) {
    int offset = std::clamp(scrollback.viewOffset + lines, 0, scrollback.count);
    if (offset == scrollback.viewOffset) return;
    scrollback.viewOffset = offset;
    repaintLowerWindow();
}

// With 24 rows and the lower window at row 1 this is 22; it is at least 1, so paging moves even in
// a tiny window.
int viewPage() { return std::max(1, grid.gridRows - lowerWindowTop() - 1); }

void viewToBottom() { scrollView(-scrollback.viewOffset); }

void followScroll() {
    // Does not check that the view is back: from offset 0 it would leave the live screen. Once the
    // offset reaches `count`, it stops growing and the shown text moves on.
    scrollback.viewOffset = std::min(scrollback.viewOffset + 1, scrollback.count);
    repaintLowerWindow();
}

namespace {

// Cells first..end-1 as UTF-8, without the blanks at their end.
void appendCells(std::string& text, const ScreenCell* cells, int first, int end) {
    // Trimming stops here, so a space already added for a wrapped break survives.
    size_t start = text.size();
    for (int c = first; c < end; ++c) {
        char bytes[3];
        text.append(bytes, static_cast<size_t>(encodeUtf8(cells[c].ch ? shownCharacter(cells[c]) : ' ', bytes)));
    }
    while (text.size() > start && text.back() == ' ') text.pop_back();
}

}  // namespace

std::string linesText(long fromLine, int fromColumn, long toLine, int toColumn) {
    std::string text;
    for (long line = fromLine; line <= toLine; ++line) {
        const ScreenCell* cells = nullptr;
        int length = 0;
        // The line before decides what joins the two: "the quick" broken at a space before "brown
        // fox" gives "the quick brown fox" on one line.
        if (line > fromLine && !lineWrapped(line - 1)) text.push_back('\n');
        if (line > fromLine && lineBrokeAtSpace(line - 1)) text.push_back(' ');
        if (!lineCells(line, cells, length)) continue;
        int first = line == fromLine ? std::min(fromColumn, length) : 0;
        int end = line == toLine ? std::min(toColumn, length) : length;
        appendCells(text, cells, first, end);
    }
    return text;
}

std::string scrollbackText() {
    std::string text;
    // The upper window as the player sees it: a fixed cell over the flow cell of its column.
    int top = lowerWindowTop();
    size_t upperEnd = 0;
    for (int row = 0; row < top; ++row) {
        const ScreenLine& line = grid.screenLines[row];
        int columns = std::min(grid.gridColumns, flowWidth);
        ScreenCell shown[flowWidth];
        for (int c = 0; c < columns; ++c) {
            bool fixed = (line.flags & lineHasFixed) && c < fixedWidth && line.fixedCells[c].ch;
            shown[c] = fixed ? line.fixedCells[c] : line.flowCells[c];
        }
        size_t start = text.size();
        appendCells(text, shown, 0, columns);
        // The extra 1 is the new line pushed next. A row "Score" followed by two empty rows leaves
        // `upperEnd` at 6, and the resize drops the rest.
        if (text.size() > start) upperEnd = text.size() + 1;
        text.push_back('\n');
    }
    text.resize(upperEnd);
    long first = scrollback.scrolledOff - scrollback.count;
    long last = scrollback.scrolledOff + (grid.gridRows - top) - 1;
    const ScreenCell* cells = nullptr;
    // The loop below leaves here the length of the last line with text, which then serves as the
    // end column for `linesText`.
    int length = 0;
    while (last >= first && (!lineCells(last, cells, length) || length == 0)) --last;
    if (last < first) return text;
    if (!text.empty()) text.push_back('\n');
    text += linesText(first, 0, last, length);
    text.push_back('\n');
    return text;
}

}  // namespace velbrin
