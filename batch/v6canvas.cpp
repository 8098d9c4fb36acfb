// velbrin-batch's version 6 screen: cells of a character and two colours, one a pixel.
#include "batch/v6canvas.h"

#include <algorithm>
#include <vector>

#include "chars/charset.h"
#include "chars/font3.h"
#include "screen/frontend.h"
#include "screen/grid.h"

namespace velbrin {

namespace {

// Only the page colour is kept with the character; an ink colour reaches a cell only when reverse
// video makes it the page.
struct Cell {
    uint16_t ch = ' ';
    uint16_t bg = 0x7FFF;
};
// Row by row: row y, column x is at y * canvasWidth + x, so the vector and both sizes must change
// together, as fitCanvas does.
std::vector<Cell> cells;
int canvasWidth = 0, canvasHeight = 0;
// The rows drawn on since the autosave last read the canvas.
int changedTop = 0, changedBottom = 0;

// Widens the one range of rows, bottom exclusive, to take in these; equal ends mean none. Marking
// row 2 and then row 10 gives 2 to 11, so the rows between count as changed too.
void changed(int y, int height) {
    int bottom = std::min(y + height, canvasHeight);
    y = std::max(y, 0);
    if (bottom <= y) return;
    bool none = changedBottom <= changedTop;
    changedTop = none ? y : std::min(changedTop, y);
    changedBottom = none ? bottom : std::max(changedBottom, bottom);
}

// The canvas takes the grid's size: columns by rows.
void fitCanvas() {
    if (canvasWidth == grid.gridColumns && canvasHeight == grid.gridRows) return;
    // A new width moves every row's start, so cells are copied by row and column: going from 80 to
    // 100 columns, the start of row 1 moves from index 80 to 100. Cells beyond the old size stay
    // blank.
    std::vector<Cell> resized(static_cast<size_t>(grid.gridColumns) * static_cast<size_t>(grid.gridRows));
    for (int y = 0; y < std::min(canvasHeight, grid.gridRows); ++y)
        for (int x = 0; x < std::min(canvasWidth, grid.gridColumns); ++x)
            resized[static_cast<size_t>(y * grid.gridColumns + x)] = cells[static_cast<size_t>(y * canvasWidth + x)];
    cells.swap(resized);
    canvasWidth = grid.gridColumns;
    canvasHeight = grid.gridRows;
    // After the new height is set, because changed() cuts its rows off at canvasHeight.
    changed(0, canvasHeight);
}

// Null outside the canvas. The pointer holds only until a change of grid size makes fitCanvas
// replace the vector.
Cell* cellAt(int y, int x) {
    fitCanvas();
    if (y < 0 || x < 0 || y >= canvasHeight || x >= canvasWidth) return nullptr;
    return &cells[static_cast<size_t>(y * canvasWidth + x)];
}

bool inside(int y, int x, const PixelRect& r) { return y >= r.y && y < r.y + r.height && x >= r.x && x < r.x + r.width; }

}  // namespace

void v6ScreenPixels(int& width, int& height) {
    width = grid.gridColumns;
    height = grid.gridRows;
}

void v6FontCell(int, uint16_t, int& height, int& width) { height = width = 1; }

int v6TextWidth(const uint16_t*, int n, int, uint16_t) { return n; }

void v6PaintRect(const PixelRect& area, uint16_t colour) {
    fitCanvas();
    changed(area.y, area.height);
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            if (Cell* c = cellAt(y, x)) *c = {' ', colour};
}

// A cell's colour is its page's: in reverse video the ink's, as the X program's pixels are.
void v6PaintText(int y, int x, const uint16_t* codes, int n, int font, uint16_t style, uint16_t foreground, int background,
                 const PixelRect& clip) {
    fitCanvas();
    changed(y, 1);
    const bool reverse = style & styleReverse;
    for (int i = 0; i < n; ++i) {
        if (!inside(y, x + i, clip)) continue;
        if (Cell* c = cellAt(y, x + i)) {
            // The cell does not remember its font, so font 3 codes become Unicode here and
            // printV6Screen can write them as they are.
            c->ch = font == 3 ? graphicsUnicode(codes[i]) : codes[i];
            if (reverse) c->bg = foreground;
            else if (background >= 0) c->bg = static_cast<uint16_t>(background);
        }
    }
}

// Positive pixels move the text up. With area.y 4, height 10 and pixels 2, row 4 takes row 6,
// while rows 12 and 13 have no source and are blanked, or left alone when background is negative.
void v6PaintScroll(const PixelRect& area, int pixels, int background) {
    fitCanvas();
    changed(area.y, area.height);
    auto row = [&](int y) { return y - area.y; };
    std::vector<Cell> copy;
    // The whole area is copied first, so either direction can overwrite rows still to be read;
    // places off the canvas go in as blanks to keep the index regular.
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x) copy.push_back(cellAt(y, x) ? *cellAt(y, x) : Cell{});
    for (int y = area.y; y < area.y + area.height; ++y) {
        int from = row(y) + pixels;
        for (int x = area.x; x < area.x + area.width; ++x) {
            Cell* c = cellAt(y, x);
            if (!c) continue;
            if (from >= 0 && from < area.height)
                *c = copy[static_cast<size_t>(from * area.width + (x - area.x))];
            else if (background >= 0)
                *c = {' ', static_cast<uint16_t>(background)};
        }
    }
}

// Pictures are the lines that stand for them in the text; the cells keep what they show.
void v6PaintPixels(int, int, int, int, const uint32_t*, const PixelRect&) {}

uint16_t v6PixelColour(int y, int x) {
    const Cell* c = cellAt(y, x);
    return c ? c->bg : 0x7FFF;
}

// The header offers pictures: a story then draws them, and its lines say where.
bool v6ShowsPictures() { return true; }

// Hands over the changed rows and empties the range, so the next call reports only later changes.
// The words persist between calls, and rows outside the range keep their earlier values.
const uint32_t* v6ReadCanvas(int& width, int& height, int& top, int& bottom) {
    fitCanvas();
    static std::vector<uint32_t> words;
    // A change of shape with an equal cell count, such as 80 by 32 to 64 by 40, passes this test,
    // but fitCanvas has then marked every row.
    if (words.size() != cells.size()) {
        words.assign(cells.size(), 0);
        changed(0, canvasHeight);
    }
    width = canvasWidth;
    height = canvasHeight;
    top = changedTop;
    bottom = changedBottom;
    changedTop = changedBottom = 0;
    // Character in the high half, page colour in the low: 'A' on 0x7FFF is 0x00417FFF.
    for (size_t i = static_cast<size_t>(top * canvasWidth); i < static_cast<size_t>(bottom * canvasWidth); ++i)
        words[i] = static_cast<uint32_t>(cells[i].ch) << 16 | cells[i].bg;
    return words.data();
}

// The reverse of v6ReadCanvas's packing. Rows are stepped by the given width, so a picture of
// another size fills the part both share and the other cells stay.
void v6PutCanvas(int width, int height, const uint32_t* words) {
    fitCanvas();
    changed(0, std::min(height, canvasHeight));
    for (int y = 0; y < std::min(height, canvasHeight); ++y)
        for (int x = 0; x < std::min(width, canvasWidth); ++x) {
            uint32_t word = words[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            cells[static_cast<size_t>(y * canvasWidth + x)] = {static_cast<uint16_t>(word >> 16), static_cast<uint16_t>(word)};
        }
}

void printV6Screen(void (*putRow)(const char* text, int length)) {
    fitCanvas();
    // A 16-bit code takes at most three bytes in UTF-8.
    std::vector<char> text(static_cast<size_t>(3 * canvasWidth + 1));
    for (int y = 0; y < canvasHeight; ++y) {
        int used = 0, length = 0;
        for (int x = 0; x < canvasWidth; ++x) {
            uint16_t ch = cells[static_cast<size_t>(y * canvasWidth + x)].ch;
            used += encodeUtf8(ch >= 32 ? ch : ' ', text.data() + used);
            // Marks the end of the last visible character, which drops trailing blanks but keeps
            // inner ones; a blank row is passed on with length 0.
            if (ch > 32) length = used;
        }
        putRow(text.data(), length);
    }
}

}  // namespace velbrin
