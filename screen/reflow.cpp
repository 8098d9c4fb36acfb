// Wrapping the lower window's text again when its width or its fonts change. The rows the
// word wrap broke, kept or live, join into the story's paragraphs, which are broken again
// by the rule the word wrap follows as it prints; the bottom of the text stays in view.
#include <algorithm>
#include <utility>
#include <vector>

#include "screen/grid.h"
#include "screen/output.h"
#include "screen/scrollback.h"

namespace velbrin {

namespace {

// A place in the lower window's text: a line of the list being laid out and a cell in it.
struct TextPlace {
    int line = -1;
    int column = 0;
};

// A live row as a line of the list: its text without trailing blanks, but as far as `keep`
// (the cursor's column on its row), whose blanks are text the player sees before it.
SavedLine lineOfRow(const ScreenLine& row, int keep) {
    SavedLine line;
    int n = std::max(keptCells(row.flowCells, std::clamp(row.usedLength, 0, flowWidth), row.flags), std::min(keep, flowWidth));
    line.flow.assign(row.flowCells, row.flowCells + n);
    if (row.flags & lineHasFixed) {
        int f = fixedWidth;
        while (f > 0 && row.fixedCells[f - 1].ch == 0) --f;
        line.fixed.assign(row.fixedCells, row.fixedCells + f);
    }
    line.flags = row.flags & lineTextFlags;
    return line;
}

// Breaks one paragraph into lines at `width`, as the word wrap does: once a line's text
// reaches the width it ends after its last space, or, with no space, after the character
// that reached it.
void wrapParagraph(const std::vector<ScreenCell>& text, int width, std::vector<SavedLine>& out,
                   std::vector<int>& starts) {
    int begin = 0, measured = 0, space = -1;
    auto emit = [&](int end, uint8_t flags) {
        SavedLine line;
        line.flow.assign(text.begin() + begin, text.begin() + end);
        line.flags = flags;
        starts.push_back(begin);
        out.push_back(std::move(line));
        begin = end;
    };
    for (int k = 0; k < static_cast<int>(text.size()); ++k) {
        measured += cellPixelWidth(text[static_cast<size_t>(k)]);
        if (text[static_cast<size_t>(k)].ch == 32) space = k;
        if (measured < width) continue;
        if (space >= begin) {
            emit(space + 1, lineJustify | lineBreakSpace);
        } else {
            emit(k + 1, lineJustify);
        }
        measured = 0;
        for (int i = begin; i <= k; ++i) measured += cellPixelWidth(text[static_cast<size_t>(i)]);
        space = -1;
    }
    emit(static_cast<int>(text.size()), 0);
}

// Lays the list out again at `width`; the places given move with their text.
std::vector<SavedLine> rewrap(std::vector<SavedLine>& lines, int width, std::vector<TextPlace*> places) {
    std::vector<SavedLine> out;
    std::vector<ScreenCell> text;
    std::vector<int> lineStarts, newStarts;
    for (size_t i = 0; i < lines.size();) {
        // A row with fixed-pitch cells over it (an upper window's, left behind) stays as it is.
        if (!lines[i].fixed.empty()) {
            for (TextPlace* place : places)
                if (place->line == static_cast<int>(i)) place->line = static_cast<int>(out.size());
            out.push_back(std::move(lines[i]));
            ++i;
            continue;
        }
        text.clear();
        lineStarts.clear();
        size_t j = i;
        for (;; ++j) {
            lineStarts.push_back(static_cast<int>(text.size()));
            const SavedLine& line = lines[j];
            bool joins = rowWrapped(line.flags) && j + 1 < lines.size() && lines[j + 1].fixed.empty();
            // A line that goes on ends in its text, the space the break took put back below.
            int n = joins ? trimmedCells(line.flow.data(), static_cast<int>(line.flow.size()))
                          : static_cast<int>(line.flow.size());
            text.insert(text.end(), line.flow.begin(), line.flow.begin() + n);
            if (!joins) break;
            if (line.flags & lineBreakSpace) {
                // The space itself where the line kept it, else one in the style of its text.
                size_t at = static_cast<size_t>(n);
                ScreenCell space = at < line.flow.size()  ? line.flow[at]
                                   : line.flow.empty()    ? makeCell(32, styleRoman, colourDefault, colourDefault)
                                                          : line.flow.back();
                space.ch = 32;
                space.style &= static_cast<uint8_t>(~styleGraphics);
                text.push_back(space);
            }
        }
        size_t first = out.size();
        newStarts.clear();
        wrapParagraph(text, width, out, newStarts);
        for (TextPlace* place : places) {
            if (place->line < static_cast<int>(i) || place->line > static_cast<int>(j)) continue;
            int offset = lineStarts[static_cast<size_t>(place->line) - i] + place->column;
            // The last new line that begins at or before it: a place at a break goes on the next.
            size_t k = newStarts.size() - 1;
            while (k > 0 && newStarts[k] > offset) --k;
            place->line = static_cast<int>(first + k);
            place->column = offset - newStarts[k];
        }
        i = j + 1;
    }
    return out;
}

}  // namespace

void reflowLowerWindow() {
    if (!grid.gridSized) return;
    int width = textAreaWidth();
    grid.laidOutWidth = width;
    if (width <= 0) return;
    viewToBottom();
    int top = lowerWindowTop();
    int bottom = grid.gridRows;
    if (top >= bottom) return;
    CursorState& cursor = lowerWindowCursor();
    bool cursorHere = !cursor.fixedLayer && cursor.row >= top && cursor.row < bottom;
    bool markHere = grid.inputMark.row >= top && grid.inputMark.row < bottom;

    auto blankRow = [](const ScreenLine& row) {
        return !(row.flags & lineHasFixed) && trimmedCells(row.flowCells, std::clamp(row.usedLength, 0, flowWidth)) == 0;
    };
    // The lowest row that shows anything, or the cursor's: the rows below it are page.
    int last = cursorHere ? cursor.row : top - 1;
    for (int r = bottom - 1; r > last; --r) {
        if (!blankRow(grid.screenLines[r])) {
            last = r;
            break;
        }
    }
    bool reachedBottom = last == bottom - 1;
    // Text kept at the bottom: the page above its first line is no text of its own, and the
    // scrollback would not keep it either.
    int first = top;
    if (reachedBottom && (scrollback.skipEmpty || scrollback.count == 0))
        while (first < last && blankRow(grid.screenLines[first]) && !(cursorHere && first == cursor.row)) ++first;

    // Every line of the lower window's text: the kept ones, oldest first, then the live rows.
    std::vector<SavedLine> lines;
    int keptCount = scrollback.count;
    long dropped = scrollback.scrolledOff - scrollback.count;
    lines.reserve(static_cast<size_t>(keptCount + last - first + 1));
    for (int k = 0; k < keptCount; ++k) {
        lines.push_back(std::move(scrollback.ring[static_cast<size_t>((scrollback.first + k) % scrollback.limit)]));
    }
    for (int r = first; r <= last; ++r) {
        int keep = 0;
        if (cursorHere && r == cursor.row) keep = cursor.column;
        if (markHere && r == grid.inputMark.row) keep = std::max(keep, grid.inputMark.column);
        lines.push_back(lineOfRow(grid.screenLines[r], keep));
    }
    TextPlace cursorPlace, markPlace, firstLive, pageStart;
    if (cursorHere) cursorPlace = {keptCount + cursor.row - first, cursor.column};
    // The More prompt's page began on the row the cursor has come down from since.
    int pageIndex = keptCount + cursor.row - output.moreLineCount - first;
    if (cursorHere && output.moreLineCount > 0 && pageIndex >= 0) pageStart = {pageIndex, 0};
    if (markHere && grid.inputMark.row >= first) markPlace = {keptCount + grid.inputMark.row - first, grid.inputMark.column};
    if (last >= first) firstLive = {keptCount, 0};
    std::vector<SavedLine> laid = rewrap(lines, width, {&cursorPlace, &markPlace, &firstLive, &pageStart});
    // The lines the page holds now: what the next More prompt counts from.
    if (pageStart.line >= 0) output.moreLineCount = std::max(cursorPlace.line - pageStart.line, 0);

    // What the window shows: from the first live line's text on while the text has not yet
    // reached the bottom; else, or when that no longer fits, the last lines, the cursor's too.
    int count = static_cast<int>(laid.size());
    int rows = bottom - top;
    int end = std::max(count, cursorPlace.line + 1);
    // The window's top row shows line shownFrom, which is negative for text kept at the
    // bottom that no longer reaches the top.
    int shownFrom = firstLive.line >= 0 ? firstLive.line : count;
    if (reachedBottom || end - shownFrom > rows) shownFrom = end - rows;

    // The lines above go back into the scrollback, the oldest beyond its limit dropped.
    int above = std::max(shownFrom, 0);
    int keep = std::min(above, scrollback.limit);
    scrollback.ring.clear();
    scrollback.ring.reserve(static_cast<size_t>(keep));
    for (int k = above - keep; k < above; ++k) {
        SavedLine& line = laid[static_cast<size_t>(k)];
        line.flow.resize(static_cast<size_t>(keptCells(line.flow.data(), static_cast<int>(line.flow.size()), line.flags)));
        scrollback.ring.push_back(std::move(line));
    }
    scrollback.first = 0;
    scrollback.count = keep;
    scrollback.scrolledOff = dropped + above;
    scrollback.viewOffset = 0;

    beginHold();
    grid.pendingScroll = 0;
    // The rows are cleared to the lower window's page colour, whichever window is selected.
    std::swap(grid.cursor.bg, cursor.bg);
    eraseFixedCells(0, top, bottom);
    eraseFlowCells(0, top, bottom);
    std::swap(grid.cursor.bg, cursor.bg);
    for (int k = above; k < count && k - shownFrom < rows; ++k) {
        ScreenLine& row = grid.screenLines[top + k - shownFrom];
        const SavedLine& line = laid[static_cast<size_t>(k)];
        int n = std::min(static_cast<int>(line.flow.size()), flowWidth);
        std::copy(line.flow.begin(), line.flow.begin() + n, row.flowCells);
        int f = std::min(static_cast<int>(line.fixed.size()), fixedWidth);
        std::copy(line.fixed.begin(), line.fixed.begin() + f, row.fixedCells);
        row.usedLength = std::max(row.usedLength, n);
        row.flags = static_cast<uint8_t>((row.flags & ~(lineTextFlags | lineHasFixed)) | line.flags | lineDirty |
                                         (f > 0 ? lineHasFixed : 0));
    }
    for (int r = top; r < bottom; ++r) {
        ScreenLine& row = grid.screenLines[r];
        if (r < top + (above - shownFrom) || r >= top + (count - shownFrom)) row.flags &= static_cast<uint8_t>(~lineTextFlags);
        row.flags |= lineDirty;
    }
    if (cursorHere) {
        cursor.row = std::clamp(top + cursorPlace.line - shownFrom, top, bottom - 1);
        cursor.column = std::clamp(cursorPlace.column, 0, flowWidth - 1);
    }
    if (markHere) {
        grid.inputMark.row = std::clamp(top + markPlace.line - shownFrom, top, bottom - 1);
        grid.inputMark.column = std::clamp(markPlace.column, 0, flowWidth - 1);
    }
    ++grid.reflows;
    endHold();
}

}  // namespace velbrin
