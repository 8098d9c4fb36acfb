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

// The byte a cell is drawn with: the fonts are ISO 8859-1, anything beyond is '?'.
static inline uint8_t drawnByte(int ch) { return ch >= 0 && ch < 256 ? static_cast<uint8_t>(ch) : '?'; }

static inline int cellWidth(const ScreenCell& cell) { return fontOfStyle(cell.style).charWidth[drawnByte(cell.ch)]; }

static inline Display* display() { return XtDisplay(xstate.drawingWidget); }

static void fillRow(int x, int width, Pixel pixel) {
    if (width <= 0) return;
    XSetForeground(display(), xstate.drawingGC, pixel);
    XFillRectangle(display(), xstate.rowPixmap, xstate.drawingGC, x, 0, static_cast<unsigned>(width),
                   static_cast<unsigned>(xstate.lineHeight));
}

int drawRun(int x, const char* characters, int length, const ScreenCell& attributes) {
    const FontInfo& font = fontOfStyle(attributes.style);
    int width = 0;
    for (int i = 0; i < length; ++i) width += font.charWidth[static_cast<uint8_t>(characters[i])];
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
    XDrawString(d, xstate.rowPixmap, xstate.drawingGC, x, xstate.maxAscent, characters, length);
    return x + width;
}

// Draws cells s .. e - 1 (equal attributes) as one run.
static int drawCells(int x, const ScreenCell* cells, int s, int e) {
    char text[flowWidth];
    for (int i = s; i < e; ++i) text[i - s] = static_cast<char>(drawnByte(cells[i].ch));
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
        char ch = static_cast<char>(drawnByte(cell.ch));
        drawRun(c * xstate.monoWidth, &ch, 1, cell);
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

int charPixelWidth(int ch) { return fontOfStyle(grid.cursor.style).charWidth[drawnByte(ch)]; }

int textAreaWidth() { return xstate.areaWidth; }

bool canShowCharacter(uint16_t ch) { return ch < 256; }

}  // namespace velbrin
