// Painting of grid rows: runs, justification, the fixed layer, the cursor; scrolling.
#include "screen/frontend.h"
#include "screen/grid.h"
#include "xfront/xfront.h"

namespace velbrin {

Pixel textPixel(int colour) {
    return xstate.colourAvailable && colour >= 2 && colour <= 9 ? xstate.colourPixels[colour - 2] : xstate.appResources.foreground;
}

Pixel backgroundPixel(int colour) {
    return xstate.colourAvailable && colour >= 2 && colour <= 9 ? xstate.colourPixels[colour - 2] : xstate.appResources.background;
}

static inline bool sameAttributes(const ScreenCell& a, const ScreenCell& b) {
    return a.style == b.style && a.fg == b.fg && a.bg == b.bg;
}

static inline bool isProportionalSpace(const ScreenCell& cell) {
    return cell.ch == ' ' && cell.style != styleFixedReverse;
}

const XCharStruct* glyphOf(const XFontStruct* m, unsigned ch) {
    unsigned index;
    if (m->min_byte1 == 0 && m->max_byte1 == 0) {
        if (ch < m->min_char_or_byte2 || ch > m->max_char_or_byte2) return nullptr;
        index = ch - m->min_char_or_byte2;
    } else {
        unsigned row = ch >> 8, column = ch & 0xFF;
        if (row < m->min_byte1 || row > m->max_byte1 || column < m->min_char_or_byte2 || column > m->max_char_or_byte2)
            return nullptr;
        index = (row - m->min_byte1) * (m->max_char_or_byte2 - m->min_char_or_byte2 + 1) + (column - m->min_char_or_byte2);
    }
    if (!m->per_char) return &m->max_bounds;
    const XCharStruct* glyph = &m->per_char[index];
    // A character the font lacks has all its metrics zero.
    bool missing = glyph->width == 0 && glyph->ascent == 0 && glyph->descent == 0 && glyph->lbearing == 0 && glyph->rbearing == 0;
    return missing ? nullptr : glyph;
}

// The character drawn for `ch`: itself where the font has it, '?' otherwise.
static inline uint16_t drawnChar(const FontInfo& font, unsigned ch) {
    if (ch < 256) return font.hasGlyph[ch] ? static_cast<uint16_t>(ch) : '?';
    return font.wide && glyphOf(font.metrics, ch) ? static_cast<uint16_t>(ch) : '?';
}

static inline int glyphWidth(const FontInfo& font, unsigned ch) {
    uint16_t drawn = drawnChar(font, ch);
    return drawn < 256 ? font.charWidth[drawn] : glyphOf(font.metrics, drawn)->width;
}

static inline int cellWidth(const ScreenCell& cell) { return glyphWidth(fontOfStyle(cell.style), cell.ch); }

static inline Display* display() { return XtDisplay(xstate.drawingWidget); }

static void fillRow(int x, int width, Pixel pixel) {
    if (width <= 0) return;
    XSetForeground(display(), xstate.drawingGC, pixel);
    XFillRectangle(display(), xstate.rowPixmap, xstate.drawingGC, x, 0, static_cast<unsigned>(width),
                   static_cast<unsigned>(xstate.lineHeight));
}

int drawRun(int x, const uint16_t* characters, int length, const ScreenCell& attributes) {
    const FontInfo& font = fontOfStyle(attributes.style);
    int width = 0;
    for (int i = 0; i < length; ++i) width += glyphWidth(font, characters[i]);
    // Runs wholly outside the pixmap only move x (and keep coordinates within X's 16 bits).
    if (x >= xstate.areaWidth || x + width <= 0) return x + width;
    Pixel text = textPixel(attributes.fg);
    Pixel back = backgroundPixel(attributes.bg);
    bool reverse = isReverseStyle(attributes.style);
    Pixel box = reverse ? text : back;
    Pixel ink = reverse ? back : text;
    fillRow(x, width, box);
    Display* d = display();
    XSetForeground(d, xstate.drawingGC, ink);
    XSetBackground(d, xstate.drawingGC, box);
    XSetFont(d, xstate.drawingGC, font.id);
    if (font.wide) {
        XChar2b text[flowWidth];
        int n = length < flowWidth ? length : flowWidth;
        for (int i = 0; i < n; ++i) {
            uint16_t ch = drawnChar(font, characters[i]);
            text[i] = {static_cast<unsigned char>(ch >> 8), static_cast<unsigned char>(ch & 0xFF)};
        }
        XDrawString16(d, xstate.rowPixmap, xstate.drawingGC, x, xstate.maxAscent, text, n);
    } else {
        char text[flowWidth];
        int n = length < flowWidth ? length : flowWidth;
        for (int i = 0; i < n; ++i) text[i] = static_cast<char>(drawnChar(font, characters[i]));
        XDrawString(d, xstate.rowPixmap, xstate.drawingGC, x, xstate.maxAscent, text, n);
    }
    return x + width;
}

// Draws cells s .. e - 1 (equal attributes) as one run.
static int drawCells(int x, const ScreenCell* cells, int s, int e) {
    uint16_t text[flowWidth];
    for (int i = s; i < e; ++i) text[i - s] = cells[i].ch;
    return drawRun(x, text, e - s, cells[s]);
}

static int drawPlain(int row, const ScreenCell* cells, int n, bool allowShift) {
    int x = 0;
    if (allowShift && row == grid.cursor.row && !grid.cursor.fixedLayer) {
        int end = grid.cursor.column < n ? grid.cursor.column : n;
        int width = 0;
        for (int i = 0; i < end; ++i) width += cellWidth(cells[i]);
        if (width > xstate.areaWidth) x = xstate.areaWidth - width;
    }
    for (int s = 0; s < n;) {
        int e = s + 1;
        while (e < n && sameAttributes(cells[e], cells[s])) ++e;
        x = drawCells(x, cells, s, e);
        if (x >= xstate.areaWidth) break;   // nothing further is visible
        s = e;
    }
    return x;
}

static int justifiedRunEnd(const ScreenCell* cells, int s, int n) {
    int e = s + 1;
    while (e < n && sameAttributes(cells[e], cells[s]) && !isProportionalSpace(cells[e])) ++e;
    return e;
}

static int drawJustified(int row, const ScreenCell* cells, int n) {
    int spare = xstate.areaWidth, gaps = 0;
    for (int s = 0; s < n;) {
        int e = justifiedRunEnd(cells, s, n);
        for (int i = s; i < e; ++i) spare -= cellWidth(cells[i]);
        if (e >= n) break;
        int k = 0;
        while (e + k < n && isProportionalSpace(cells[e + k])) ++k;
        if (e + k == n) {
            gaps += n - e;
            break;
        }
        gaps += k;
        s = e + k;
    }
    // Words wider than the area: stretching cannot help, and negative gaps would overlap them.
    if (spare < 0) return drawPlain(row, cells, n, false);
    int x = 0;
    for (int s = 0; s < n;) {
        int e = justifiedRunEnd(cells, s, n);
        x = drawCells(x, cells, s, e);
        if (e >= n) break;
        int t = e;
        for (; t < n && isProportionalSpace(cells[t]); ++t) {
            int share = gaps > 0 ? spare / gaps : 0;
            fillRow(x, share, backgroundPixel(cells[t].bg));
            x += share;
            spare -= share;
            --gaps;
        }
        s = t;
    }
    return x;
}

int cursorPixelX() {
    if (grid.cursor.fixedLayer) {
        int column = grid.cursor.column < 0 ? 0 : grid.cursor.column >= fixedWidth ? fixedWidth - 1 : grid.cursor.column;
        return column * xstate.monoWidth;
    }
    if (grid.cursor.row < 0 || grid.cursor.row >= maxRows || !grid.screenLines[grid.cursor.row].flowCells) return 0;
    const ScreenCell* cells = grid.screenLines[grid.cursor.row].flowCells;
    int end = grid.cursor.column < 0 ? 0 : grid.cursor.column > flowWidth ? flowWidth : grid.cursor.column;
    int x = 0;
    for (int i = 0; i < end && x < xstate.areaWidth; ++i) x += cellWidth(cells[i]);
    return x < xstate.areaWidth ? x : xstate.areaWidth;
}

static void drawCursor() {
    Display* d = display();
    int x = cursorPixelX();
    int width = cursorPixelWidth();
    XSetForeground(d, xstate.drawingGC, xstate.appResources.foreground);
    if (xstate.hasFocus) {
        XSetFunction(d, xstate.drawingGC, GXinvert);
        XFillRectangle(d, xstate.rowPixmap, xstate.drawingGC, x, 0, static_cast<unsigned>(width), static_cast<unsigned>(xstate.lineHeight));
    } else {
        XDrawRectangle(d, xstate.rowPixmap, xstate.drawingGC, x, 0, static_cast<unsigned>(width - 1),
                       static_cast<unsigned>(xstate.lineHeight - 1));
    }
    XSetFunction(d, xstate.drawingGC, GXcopy);
}

void renderRow(int row) {
    if (row < 0 || !xstate.exposedOnce || row >= grid.gridRows || row >= maxRows) return;
    ScreenLine& line = grid.screenLines[row];
    if (!line.flowCells || !line.fixedCells) return;
    int n = trimRow(row);
    if (n < 0) n = 0;
    if (n > flowWidth) n = flowWidth;
    const ScreenCell* cells = line.flowCells;
    int x = 0;
    if (n > 0) x = (line.flags & lineJustify) && xstate.appResources.justify ? drawJustified(row, cells, n)
                                                                      : drawPlain(row, cells, n, true);
    if (x < xstate.areaWidth) {
        if (x < 0) x = 0;
        fillRow(x, xstate.areaWidth - x, backgroundPixel(n > 0 ? cells[n - 1].bg : grid.cursor.bg));
    }
    int columns = grid.gridColumns < fixedWidth ? grid.gridColumns : fixedWidth;
    for (int c = 0; c < columns; ++c) {
        const ScreenCell& cell = line.fixedCells[c];
        if (cell.ch == 0) continue;
        drawRun(c * xstate.monoWidth, &cell.ch, 1, cell);
    }
    line.flags &= static_cast<uint8_t>(~lineDirty);
    if (grid.cursorShown > 0 && row == grid.cursor.row) drawCursor();
    XCopyArea(display(), xstate.rowPixmap, XtWindow(xstate.drawingWidget), xstate.drawingGC, 0, 0, static_cast<unsigned>(xstate.areaWidth),
              static_cast<unsigned>(xstate.lineHeight), xstate.borderWidth, xstate.borderWidth + row * xstate.lineHeight);
}

void scrollCopyUp() {
    // Before the first Expose nothing is on the screen to move; every row is still dirty.
    if (!xstate.exposedOnce || !xstate.drawingWidget) return;
    int top = grid.scrollTop < 0 ? 0 : grid.scrollTop;
    int bottom = grid.scrollBottom > grid.gridRows ? grid.gridRows : grid.scrollBottom;
    int rows = bottom - top - 1;
    if (rows <= 0) return;
    Display* d = display();
    Window window = XtWindow(xstate.drawingWidget);
    // Parts of the source that are covered or off screen come back as GraphicsExpose.
    XSetGraphicsExposures(d, xstate.drawingGC, True);
    XCopyArea(d, window, window, xstate.drawingGC, xstate.borderWidth, xstate.borderWidth + (top + 1) * xstate.lineHeight,
              static_cast<unsigned>(xstate.areaWidth), static_cast<unsigned>(rows * xstate.lineHeight), xstate.borderWidth,
              xstate.borderWidth + top * xstate.lineHeight);
    XSetGraphicsExposures(d, xstate.drawingGC, False);
}

int charPixelWidth(int ch) { return glyphWidth(fontOfStyle(grid.cursor.style), static_cast<unsigned>(ch) & 0xFFFF); }

int textAreaWidth() { return xstate.areaWidth; }

// Shown only if every font in use draws it, so that no style turns it into '?'.
bool canShowCharacter(uint16_t ch) {
    for (const FontInfo& font : xstate.fontTable)
        if (!font.metrics || drawnChar(font, ch) != ch) return false;
    return true;
}

}  // namespace velbrin
