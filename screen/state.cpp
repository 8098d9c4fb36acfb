// The screen as bytes. Cells go as runs of one style and colour pair with their
// characters, a row's trailing empty cells left out: most of a screen is a few runs.
#include "screen/state.h"

#include <algorithm>
#include <cstring>

#include "screen/grid.h"
#include "screen/output.h"
#include "screen/scrollback.h"
#include "screen/windows.h"

namespace velbrin {

namespace {

// Turns the screen into bytes and back. saveScreenState writes the grid, the cursors, the stream
// state and the scrollback in one fixed order, and loadScreenState reads them in that same order,
// so a field added to one must be added at the same place in the other. Loading has two halves:
// first everything is read and range-checked into the staging variables here, then, once the whole
// input has proved good, it is copied over the live globals. The pairs putCells and takeCells,
// putCursor and takeCursor share their layouts in the same way.
bool sameLook(const ScreenCell& a, const ScreenCell& b) { return a.style == b.style && a.fg == b.fg && a.bg == b.bg; }

// Built in a buffer of the longest a row can take and appended at once: a full scrollback
// is a few hundred thousand cells a move.
void putCells(StateWriter& w, const ScreenCell* cells, int count) {
    // A cell counts as empty only when character, style and both colours are zero, so a coloured
    // blank at the end of a row is kept. takeCells restores the dropped cells by clearing the rest
    // of its row.
    while (count > 0 && cells[count - 1].ch == 0 && cells[count - 1].style == 0 && cells[count - 1].fg == 0 &&
           cells[count - 1].bg == 0)
        --count;
    count = std::min(count, flowWidth);
    // The worst case is a run for each cell: six bytes of run length, style and colours, then two
    // of character, so eight a cell after the two-byte count. A longer run header or wider
    // character needs this size raised with it.
    uint8_t buffer[2 + flowWidth * 8];
    uint8_t* p = buffer;
    *p++ = static_cast<uint8_t>(count >> 8);
    *p++ = static_cast<uint8_t>(count);
    for (int i = 0; i < count;) {
        // The run length is stored in one byte, so a run stops at 255. For example, 300 cells
        // alike go out as runs of 255 and 45.
        int end = i + 1;
        while (end < count && end - i < 255 && sameLook(cells[end], cells[i])) ++end;
        *p++ = static_cast<uint8_t>(end - i);
        *p++ = cells[i].style;
        *p++ = static_cast<uint8_t>(cells[i].fg >> 8);
        *p++ = static_cast<uint8_t>(cells[i].fg);
        *p++ = static_cast<uint8_t>(cells[i].bg >> 8);
        *p++ = static_cast<uint8_t>(cells[i].bg);
        for (int k = i; k < end; ++k) {
            *p++ = static_cast<uint8_t>(cells[k].ch >> 8);
            *p++ = static_cast<uint8_t>(cells[k].ch);
        }
        i = end;
    }
    w.bytes(buffer, static_cast<size_t>(p - buffer));
}

// Reads cells written by putCells into out (room cells), the rest cleared; the count read.
int takeCells(StateReader& r, ScreenCell* out, int room) {
    // A count above room fails the reader, and within then returns 0, so the loop is not entered
    // and nothing is written past out.
    int count = r.within(static_cast<int>(r.word()), 0, room);
    int i = 0;
    while (i < count && !r.failed) {
        // The low bound of 1 keeps the loop moving, as a run of 0 would never advance i. The high
        // bound keeps a run from passing the count: with 10 cells announced and 8 read, a run of 3
        // fails.
        int run = r.within(static_cast<int>(r.byte()), 1, count - i);
        uint8_t style = static_cast<uint8_t>(r.byte());
        uint16_t fg = static_cast<uint16_t>(r.word());
        uint16_t bg = static_cast<uint16_t>(r.word());
        for (int k = 0; k < run && !r.failed; ++k) out[i++] = makeCell(static_cast<uint16_t>(r.word()), style, fg, bg);
    }
    // On failure out may be partly overwritten, so callers must test r.failed before they use the
    // cells.
    if (r.failed) return 0;
    std::fill(out + count, out + room, ScreenCell{});
    return count;
}

void putCursor(StateWriter& w, const CursorState& c) {
    w.word(static_cast<uint32_t>(c.column));
    w.word(static_cast<uint32_t>(c.row));
    w.byte(c.fixedLayer);
    w.byte(c.style);
    w.word(c.fg);
    w.word(c.bg);
}

CursorState takeCursor(StateReader& r) {
    CursorState c{};
    // The column may equal flowWidth, one past the last cell, while the row must be a real one.
    c.column = r.within(static_cast<int>(r.word()), 0, flowWidth);
    c.row = r.within(static_cast<int>(r.word()), 0, maxRows - 1);
    c.fixedLayer = static_cast<uint8_t>(r.within(static_cast<int>(r.byte()), 0, 1));
    c.style = static_cast<uint8_t>(r.byte());
    c.fg = static_cast<uint16_t>(r.word());
    c.bg = static_cast<uint16_t>(r.word());
    return c;
}

// Everything read into these before any of it is put in place.
struct LoadedScreen {
    int rows = 0, columns = 0, scrollTop = 0, scrollBottom = 0, regionType = 2, laidOutWidth = 0;
    int markRow = -1, markColumn = 0, pendingColour = -1;
    CursorState cursor{}, saved[2]{};
    OutputState out{};
    bool lowerSaved = false;
    ScrollbackState back{};
};

// Staging for the grid's rows. Their contents count only after a load has passed its last check; a
// failed load leaves leftovers here that the next one overwrites.
ScreenCell rowFlow[maxRows][flowWidth];
ScreenCell rowFixed[maxRows][fixedWidth];
uint8_t rowFlags[maxRows];
int rowUsed[maxRows];

}  // namespace

void saveScreenState(std::string& out, const CursorState* cursor) {
    StateWriter w{out};
    w.word(static_cast<uint32_t>(grid.gridRows));
    w.word(static_cast<uint32_t>(grid.gridColumns));
    w.word(static_cast<uint32_t>(grid.scrollTop));
    w.word(static_cast<uint32_t>(grid.scrollBottom));
    w.byte(static_cast<uint32_t>(scrollRegionType()));
    w.word(static_cast<uint32_t>(grid.laidOutWidth));
    // Stored plus one, since the reader's range check starts at 0: a row of -1 is written as 0,
    // and loading takes the one off again. pendingColour is shifted likewise.
    w.word(static_cast<uint32_t>(grid.inputMark.row + 1));
    w.word(static_cast<uint32_t>(grid.inputMark.column));
    w.word(static_cast<uint32_t>(grid.pendingColour + 1));
    putCursor(w, cursor ? *cursor : grid.cursor);
    putCursor(w, savedCursor(0));
    putCursor(w, savedCursor(1));
    for (int r = 0; r < maxRows; ++r) {
        const ScreenLine& line = grid.screenLines[r];
        // The dirty bit says what is still to be painted, not what the row holds, so it is left
        // out; loading sets it on every row.
        w.byte(line.flags & static_cast<uint8_t>(~lineDirty));
        // Clamped to the range the reader accepts, or a length outside it would make the whole
        // save unreadable.
        w.word(static_cast<uint32_t>(std::clamp(line.usedLength, 0, flowWidth)));
        putCells(w, line.flowCells, flowWidth);
        putCells(w, line.fixedCells, fixedWidth);
    }
    const OutputState& o = output;
    w.byte(o.screenStreamOn);
    w.byte(o.bufferMode);
    w.word(o.currentWindow);
    w.byte(o.splitActive);
    w.word(o.upperHeight);
    w.byte(o.transcriptSuppressed);
    w.byte(o.memoryStreamOn);
    w.word(o.memoryStreamTable);
    w.word(o.memoryStreamCount);
    w.byte(static_cast<uint32_t>(o.memoryStreamOuterCount));
    w.word(static_cast<uint32_t>(o.memoryStreamRefused));
    // Every slot is written, whatever the outer count says, so the fields after it stay at fixed
    // distances.
    for (const auto& outer : o.memoryStreamOuter) {
        w.word(outer.table);
        w.word(outer.count);
    }
    w.word(static_cast<uint32_t>(o.moreLineCount));
    w.byte(o.pageHasText);
    // Widened with its sign before it is written, so a negative value comes back the same through
    // the int64_t cast in the loader.
    w.number(static_cast<uint64_t>(static_cast<int64_t>(o.moreKeptBackground)));
    w.byte(o.windowFonts[0]);
    w.byte(o.windowFonts[1]);
    w.byte(lowerCursorIsSaved());
    // The scrollback, oldest line first.
    w.number(static_cast<uint64_t>(scrollback.scrolledOff));
    w.byte(scrollback.skipEmpty);
    w.number(static_cast<uint64_t>(scrollback.count));
    for (int i = 0; i < scrollback.count; ++i) {
        // The ring may have wrapped, so the position is taken modulo its limit: with a limit of
        // 100 and first at 98, the third line is at index 0. With no lines the division is not
        // reached, so a limit of 0 does no harm.
        const SavedLine& line = scrollback.ring[static_cast<size_t>((scrollback.first + i) % scrollback.limit)];
        w.byte(line.flags);
        putCells(w, line.flow.data(), static_cast<int>(line.flow.size()));
        putCells(w, line.fixed.data(), static_cast<int>(line.fixed.size()));
    }
}

bool loadScreenState(const uint8_t* data, size_t length) {
    StateReader r{data, length};
    static LoadedScreen s;
    // The object is static, so what an earlier load left in it has to be cleared first.
    s = {};
    s.rows = r.within(static_cast<int>(r.word()), 1, maxRows);
    s.columns = r.within(static_cast<int>(r.word()), 1, fixedWidth);
    s.scrollTop = r.within(static_cast<int>(r.word()), 0, maxRows);
    s.scrollBottom = r.within(static_cast<int>(r.word()), 0, maxRows);
    s.regionType = r.within(static_cast<int>(r.byte()), 0, 2);
    s.laidOutWidth = static_cast<int>(r.word());
    s.markRow = r.within(static_cast<int>(r.word()), 0, maxRows) - 1;
    s.markColumn = r.within(static_cast<int>(r.word()), 0, flowWidth);
    s.pendingColour = static_cast<int>(r.word()) - 1;
    s.cursor = takeCursor(r);
    s.saved[0] = takeCursor(r);
    s.saved[1] = takeCursor(r);
    for (int row = 0; row < maxRows && !r.failed; ++row) {
        rowFlags[row] = static_cast<uint8_t>(r.byte());
        rowUsed[row] = r.within(static_cast<int>(r.word()), 0, flowWidth);
        takeCells(r, rowFlow[row], flowWidth);
        takeCells(r, rowFixed[row], fixedWidth);
    }
    OutputState& o = s.out;
    o.screenStreamOn = r.byte() != 0;
    o.bufferMode = r.byte() != 0;
    o.currentWindow = static_cast<uint16_t>(r.within(static_cast<int>(r.word()), 0, 1));
    o.splitActive = r.byte() != 0;
    o.upperHeight = static_cast<uint16_t>(r.word());
    o.transcriptSuppressed = r.byte() != 0;
    o.memoryStreamOn = r.byte() != 0;
    o.memoryStreamTable = static_cast<uint16_t>(r.word());
    o.memoryStreamCount = static_cast<uint16_t>(r.word());
    o.memoryStreamOuterCount = r.within(static_cast<int>(r.byte()), 0, memoryStreamDepth - 1);
    o.memoryStreamRefused = static_cast<int>(r.word());
    for (auto& outer : o.memoryStreamOuter) {
        outer.table = static_cast<uint16_t>(r.word());
        outer.count = static_cast<uint16_t>(r.word());
    }
    o.moreLineCount = static_cast<int>(r.word());
    o.pageHasText = r.byte() != 0;
    o.moreKeptBackground = static_cast<int>(static_cast<int64_t>(r.number()));
    o.windowFonts[0] = static_cast<uint8_t>(r.byte());
    o.windowFonts[1] = static_cast<uint8_t>(r.byte());
    s.lowerSaved = r.byte() != 0;
    s.back.limit = scrollback.limit;   // the setting in force now, not the saved one
    s.back.scrolledOff = static_cast<long>(r.number());
    s.back.skipEmpty = r.byte() != 0;
    uint64_t lines = r.number();
    if (lines > length) r.failed = true;   // each line takes bytes of its own
    std::vector<SavedLine> kept;
    ScreenCell flow[flowWidth], fixed[fixedWidth];
    for (uint64_t i = 0; i < lines && !r.failed; ++i) {
        SavedLine line;
        // Masked to the text flags, so a saved byte can't bring other bits into the scrollback.
        line.flags = static_cast<uint8_t>(r.byte()) & lineTextFlags;
        int n = takeCells(r, flow, flowWidth);
        line.flow.assign(flow, flow + n);
        n = takeCells(r, fixed, fixedWidth);
        line.fixed.assign(fixed, fixed + n);
        kept.push_back(std::move(line));
    }
    // Bytes left over are refused as well as missing ones. This is the last way out with false,
    // and no live state has been touched before it; checks that can fail belong above this line.
    if (r.failed || r.at != length) return false;

    // A smaller scrollback setting keeps the newest lines.
    size_t keep = std::min(kept.size(), static_cast<size_t>(std::max(s.back.limit, 0)));
    // With 500 saved lines and a limit of 200, keep is 200 and the last 200 are moved into the
    // ring, oldest at index 0, which is why first becomes 0.
    s.back.ring.assign(std::make_move_iterator(kept.end() - static_cast<long>(keep)), std::make_move_iterator(kept.end()));
    s.back.count = static_cast<int>(keep);
    s.back.first = 0;
    scrollback = std::move(s.back);

    grid.gridRows = s.rows;
    grid.gridColumns = s.columns;
    grid.gridSized = true;
    // The two were checked only against maxRows, so here they are fitted to the saved height and
    // to each other: with 24 rows, a top of 30 and a bottom of 10 both become 24.
    grid.scrollTop = std::min(s.scrollTop, s.rows);
    grid.scrollBottom = std::clamp(s.scrollBottom, grid.scrollTop, s.rows);
    grid.laidOutWidth = s.laidOutWidth;
    grid.inputMark.row = s.markRow;
    grid.inputMark.column = s.markColumn;
    grid.pendingColour = s.pendingColour;
    grid.pendingScroll = 0;
    grid.cursor = s.cursor;
    savedCursor(0) = s.saved[0];
    savedCursor(1) = s.saved[1];
    for (int row = 0; row < maxRows; ++row) {
        ScreenLine& line = grid.screenLines[row];
        std::copy(rowFlow[row], rowFlow[row] + flowWidth, line.flowCells);
        std::copy(rowFixed[row], rowFixed[row] + fixedWidth, line.fixedCells);
        line.usedLength = rowUsed[row];
        line.flags = static_cast<uint8_t>(rowFlags[row] | lineDirty);
    }
    // The sink is not among the saved bytes, and assigning s.out would replace it with a default,
    // so the running one is carried across.
    CharRoutine sink = output.charSink;
    output = s.out;
    output.charSink = sink;
    output.wrapCount = 0;
    setLowerCursorSaved(s.lowerSaved);
    // Selected as the story did: type 0 holds the repaint while it is in force.
    int top = grid.scrollTop, bottom = grid.scrollBottom;
    // Top and bottom are put back after this call, so the loaded values stand whatever selecting a
    // region does to them.
    selectScrollRegion(s.regionType);
    grid.scrollTop = top;
    grid.scrollBottom = bottom;
    return true;
}

}  // namespace velbrin
