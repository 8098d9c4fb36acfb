// Painting of grid rows: runs, justification, the fixed layer, the character graphics, the
// cursor; scrolling.
#include <utility>
#include <vector>

#include "chars/font3.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/scrollback.h"
#include "screen/v6.h"
#include "xfront/xfront.h"

namespace velbrin {

static inline bool sameAttributes(const ScreenCell& a, const ScreenCell& b) {
    return a.style == b.style && a.fg == b.fg && a.bg == b.bg;
}

static inline bool isProportionalSpace(const ScreenCell& cell) {
    return cell.ch == ' ' && !isShownSpaceStyle(cell.style);
}

// Returns null for a character outside the font's range as well as for one with an empty entry, so
// callers must test the result before reading metrics.
const XCharStruct* glyphOf(const XFontStruct* m, unsigned ch) {
    unsigned index;
    if (m->min_byte1 == 0 && m->max_byte1 == 0) {
        if (ch < m->min_char_or_byte2 || ch > m->max_char_or_byte2) return nullptr;
        index = ch - m->min_char_or_byte2;
    } else {
        unsigned row = ch >> 8, column = ch & 0xFF;
        if (row < m->min_byte1 || row > m->max_byte1 || column < m->min_char_or_byte2 || column > m->max_char_or_byte2)
            return nullptr;
        // The table is stored row by row. With columns 0 to 255 and first row 0, character 0x0141
        // is row 1, column 65, so its index is 1 * 256 + 65 = 321.
        index = (row - m->min_byte1) * (m->max_char_or_byte2 - m->min_char_or_byte2 + 1) + (column - m->min_char_or_byte2);
    }
    // A font without a per-character table has the same metrics for every glyph, and max_bounds
    // holds them.
    if (!m->per_char) return &m->max_bounds;
    const XCharStruct* glyph = &m->per_char[index];
    // A character the font lacks has all its metrics zero.
    bool missing = glyph->width == 0 && glyph->ascent == 0 && glyph->descent == 0 && glyph->lbearing == 0 && glyph->rbearing == 0;
    return missing ? nullptr : glyph;
}

// The character drawn for `ch`: itself where the font has it, '?' otherwise.
static inline uint16_t drawnChar(const FontInfo& font, unsigned ch) {
    return (glyphEntry(font, ch) & glyphPresent) ? static_cast<uint16_t>(ch) : '?';
}

static inline int cellWidth(const ScreenCell& cell) { return glyphWidth(fontOfStyle(cell.style), cell.ch); }

static inline Display* display() { return XtDisplay(xstate.drawingWidget); }

// The Xft colour of a pixel, with its red, green and blue; the few pixels in use are looked
// up once each.
static const XftColor& xftColourOf(Pixel pixel) {
    for (int i = 0; i < xstate.xftColourCount; ++i)
        if (xstate.xftColours[i].pixel == pixel) return xstate.xftColours[i].colour;
    constexpr int capacity = sizeof xstate.xftColours / sizeof xstate.xftColours[0];
    // Once the table is full, each new pixel overwrites the last slot, so a returned reference may
    // change at a later call and should be used at once.
    int slot = xstate.xftColourCount < capacity ? xstate.xftColourCount++ : capacity - 1;
    XColor rgb = rgbOf(pixel);
    xstate.xftColours[slot] = {pixel, {pixel, {rgb.red, rgb.green, rgb.blue, 0xFFFF}}};
    return xstate.xftColours[slot].colour;
}

static void fillRow(int x, int width, Pixel pixel) {
    // A negative width cast to unsigned would become a huge rectangle; callers may therefore pass
    // zero or less.
    if (width <= 0) return;
    XSetForeground(display(), xstate.drawingGC, pixel);
    XFillRectangle(display(), xstate.rowPixmap, xstate.drawingGC, x, 0, static_cast<unsigned>(width),
                   static_cast<unsigned>(xstate.lineHeight));
}

XftColor drawnColour(uint16_t colour, Pixel defaultPixel) {
    if (colour == colourDefault || !xstate.colourAvailable) return xftColourOf(defaultPixel);
    uint16_t rgb = colourRgb(colour);
    // Five bits a channel to eight, and to the sixteen of X: the lowest bits repeat the highest.
    auto eight = [rgb](int channel) { unsigned v = (rgb >> (5 * channel)) & 31; return (v << 3) | (v >> 2); };
    if (xstate.trueColourVisual) {
        XftColor out{};
        for (int channel = 0; channel < 3; ++channel) {
            const XState::Channel& c = xstate.channels[channel];
            unsigned v = eight(channel);
            out.pixel |= static_cast<Pixel>(c.bits >= 8 ? v << (c.bits - 8) : v >> (8 - c.bits)) << c.shift;
        }
        out.color = {static_cast<unsigned short>(eight(0) * 257), static_cast<unsigned short>(eight(1) * 257),
                     static_cast<unsigned short>(eight(2) * 257), 0xFFFF};
        return out;
    }
    XState::CachedTrueColour& slot = xstate.trueColours[(rgb ^ (rgb >> 6) ^ (rgb >> 11)) % 64];
    if (slot.colour == colour) return slot.xft;
    XColor wanted{};
    wanted.red = static_cast<unsigned short>(eight(0) * 257);
    wanted.green = static_cast<unsigned short>(eight(1) * 257);
    wanted.blue = static_cast<unsigned short>(eight(2) * 257);
    wanted.flags = DoRed | DoGreen | DoBlue;
    XColor got = wanted;
    if (!XAllocColor(display(), DefaultColormapOfScreen(XtScreen(xstate.drawingWidget)), &got)) {
        // The colormap is full: the nearest of the colours allocated at the start.
        long best = -1;
        for (const XColor& basic : xstate.basicColours) {
            long dr = long{basic.red} - wanted.red, dg = long{basic.green} - wanted.green, db = long{basic.blue} - wanted.blue;
            long distance = (dr >> 4) * (dr >> 4) + (dg >> 4) * (dg >> 4) + (db >> 4) * (db >> 4);
            if (best < 0 || distance < best) best = distance, got = basic;
        }
    }
    slot = {colour, {got.pixel, {got.red, got.green, got.blue, 0xFFFF}}};
    return slot.xft;
}

void prepareTrueColours() {
    Visual* visual = DefaultVisualOfScreen(XtScreen(xstate.shellWidget));
    xstate.trueColourVisual = visual->c_class == TrueColor;
    const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    for (int channel = 0; channel < 3; ++channel) {
        unsigned long mask = masks[channel];
        int shift = 0, bits = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++shift;
        while (mask & 1) mask >>= 1, ++bits;
        xstate.channels[channel] = {shift, bits};
    }
    for (XState::CachedTrueColour& slot : xstate.trueColours) slot.colour = colourDefault;
}

namespace {

// The drawings of the graphics font as rectangles for the cell size in use, each pixel of
// the 8 x 8 drawing taking the share of the cell between its edges, so that the cells of
// neighbouring characters join without a gap.
struct GraphicsShapes {
    int width = 0, height = 0;
    std::vector<XRectangle> rectangles[graphicsLast - graphicsFirst + 1];
};
GraphicsShapes graphicsShapes;

}  // namespace

const std::vector<XRectangle>& graphicsShape(uint16_t ch) {
    static const std::vector<XRectangle> none;
    if (!hasGraphicsDrawing(ch)) return none;
    GraphicsShapes& shapes = graphicsShapes;
    if (shapes.width != xstate.monoWidth || shapes.height != xstate.lineHeight) {
        shapes.width = xstate.monoWidth;
        shapes.height = xstate.lineHeight;
        for (int code = graphicsFirst; code <= graphicsLast; ++code) {
            std::vector<XRectangle>& list = shapes.rectangles[code - graphicsFirst];
            list.clear();
            for (int row = 0; row < 8; ++row) {
                uint8_t bits = graphicsRow(static_cast<uint16_t>(code), row);
                int top = row * shapes.height / 8, bottom = (row + 1) * shapes.height / 8;
                for (int column = 0; column < 8;) {
                    if (!(bits & (0x80 >> column))) {
                        ++column;
                        continue;
                    }
                    int first = column;
                    while (column < 8 && (bits & (0x80 >> column))) ++column;
                    int left = first * shapes.width / 8, right = column * shapes.width / 8;
                    if (right > left && bottom > top)
                        list.push_back({static_cast<short>(left), static_cast<short>(top), static_cast<unsigned short>(right - left),
                                        static_cast<unsigned short>(bottom - top)});
                }
            }
        }
    }
    return shapes.rectangles[ch - graphicsFirst];
}

static int drawTextRun(int x, int width, const uint16_t* characters, int length, const FontInfo& font,
                       const XftColor& ink, const XftColor& box);

// Characters of the graphics font, one column each: the drawings in the ink, and those
// without a drawing in the fixed-pitch face of the style.
static void drawGraphicsRun(int x, const uint16_t* characters, int length, const ScreenCell& attributes,
                            const XftColor& ink, const XftColor& box) {
    static std::vector<XRectangle> shown;
    shown.clear();
    int step = xstate.monoWidth;
    for (int i = 0; i < length; ++i) {
        uint16_t ch = characters[i];
        int left = x + i * step;
        if (left >= xstate.areaWidth) break;
        if (left + step <= 0) continue;
        if (!hasGraphicsDrawing(ch)) {
            const FontInfo& face = fontOfStyle(attributes.style & ~styleGraphics);
            drawTextRun(left, step, &ch, 1, face, ink, box);
            continue;
        }
        for (XRectangle r : graphicsShape(ch)) {
            r.x = static_cast<short>(r.x + left);
            shown.push_back(r);
        }
    }
    if (shown.empty()) return;
    XSetForeground(display(), xstate.drawingGC, ink.pixel);
    XFillRectangles(display(), xstate.rowPixmap, xstate.drawingGC, shown.data(), static_cast<int>(shown.size()));
}

int drawRun(int x, const uint16_t* characters, int length, const ScreenCell& attributes) {
    const FontInfo& font = fontOfStyle(attributes.style);
    int width = 0;
    for (int i = 0; i < length; ++i) width += glyphWidth(font, characters[i]);
    // Runs wholly outside the pixmap only move x (and keep coordinates within X's 16 bits).
    if (x >= xstate.areaWidth || x + width <= 0) return x + width;
    XftColor text = drawnColour(attributes.fg, xstate.appResources.foreground);
    XftColor back = drawnColour(attributes.bg, xstate.appResources.background);
    bool reverse = isReverseStyle(attributes.style);
    const XftColor& box = reverse ? text : back;
    const XftColor& ink = reverse ? back : text;
    fillRow(x, width, box.pixel);
    if (attributes.style & styleGraphics) {
        drawGraphicsRun(x, characters, length, attributes, ink, box);
        return x + width;
    }
    return drawTextRun(x, width, characters, length, font, ink, box);
}

// Draws characters in one face over the box drawRun filled; returns the x after them.
static int drawTextRun(int x, int width, const uint16_t* characters, int length, const FontInfo& font,
                       const XftColor& ink, const XftColor& box) {
    int n = length < flowWidth ? length : flowWidth;
    if (font.xft) {
        FcChar16 text[flowWidth];
        for (int i = 0; i < n; ++i) text[i] = drawnChar(font, characters[i]);
        XftDrawString16(xstate.rowDraw, &ink, font.xft, x, xstate.maxAscent, text, n);
        return x + width;
    }
    Display* d = display();
    XSetForeground(d, xstate.drawingGC, ink.pixel);
    XSetBackground(d, xstate.drawingGC, box.pixel);
    XSetFont(d, xstate.drawingGC, font.id);
    if (font.wide) {
        XChar2b text[flowWidth];
        for (int i = 0; i < n; ++i) {
            uint16_t ch = drawnChar(font, characters[i]);
            text[i] = {static_cast<unsigned char>(ch >> 8), static_cast<unsigned char>(ch & 0xFF)};
        }
        XDrawString16(d, xstate.rowPixmap, xstate.drawingGC, x, xstate.maxAscent, text, n);
    } else {
        char text[flowWidth];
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
        // On the cursor's row, text that is too long slides left until the part before the cursor
        // ends at the right edge. With an area of 640 and 700 pixels before the cursor, x starts
        // at -60.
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

// Cell s is taken whatever it is, so the run is never empty and the callers' loops advance. A
// space at the start of a row thus keeps its natural width. A change of attributes also ends a
// run, with no gap after it.
static int justifiedRunEnd(const ScreenCell* cells, int s, int n) {
    int e = s + 1;
    while (e < n && sameAttributes(cells[e], cells[s]) && !isProportionalSpace(cells[e])) ++e;
    return e;
}

// The pixels that the runs of a justified row leave free, and the spaces that share them.
static void justifiedSpace(const ScreenCell* cells, int n, int& spare, int& gaps) {
    spare = xstate.areaWidth;
    gaps = 0;
    for (int s = 0; s < n;) {
        int e = justifiedRunEnd(cells, s, n);
        // Only the runs are subtracted, not the stretching spaces. Five cells "ab cd" of 10 pixels
        // each in an area of 100 leave spare = 60 and gaps = 1. Spare goes below zero when the
        // runs alone are too wide.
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
}

static int drawJustified(int row, const ScreenCell* cells, int n) {
    int spare, gaps;
    justifiedSpace(cells, n, spare, gaps);
    // Words wider than the area: stretching cannot help, and negative gaps would overlap them.
    if (spare < 0) return drawPlain(row, cells, n, false);
    int x = 0;
    for (int s = 0; s < n;) {
        int e = justifiedRunEnd(cells, s, n);
        x = drawCells(x, cells, s, e);
        if (e >= n) break;
        int t = e;
        for (; t < n && isProportionalSpace(cells[t]); ++t) {
            // Dividing what is left by the gaps left spreads the rounding: 10 pixels over 3 gaps
            // give 3, 3 and 4, so no pixel is lost at the right edge.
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

// Fills n + 1 entries: xs[i] is the left edge of cell i and xs[n] the end of the last one, so the
// caller's array needs room for one more than n.
void cellPositions(const ScreenLine& line, int n, int* xs) {
    const ScreenCell* cells = line.flowCells;
    xs[0] = 0;
    // Natural widths come first; they stand as the result for rows that are not justified and for
    // those too wide to stretch.
    for (int i = 0; i < n; ++i) xs[i + 1] = xs[i] + cellWidth(cells[i]);
    if (!(line.flags & lineJustify) || !xstate.appResources.justify || n == 0) return;
    // As drawJustified lays the row out: the spaces between runs share what the runs leave.
    int spare, gaps;
    justifiedSpace(cells, n, spare, gaps);
    if (spare < 0) return;
    int x = 0;
    for (int s = 0; s < n;) {
        int e = justifiedRunEnd(cells, s, n);
        for (int i = s; i < e; ++i) {
            xs[i] = x;
            x += cellWidth(cells[i]);
        }
        int t = e;
        for (; t < n && isProportionalSpace(cells[t]); ++t) {
            int share = gaps > 0 ? spare / gaps : 0;
            xs[t] = x;
            x += share;
            spare -= share;
            --gaps;
        }
        // When the row ends here, this sets xs[n]; otherwise the next run writes the same value
        // again.
        xs[t] = x;
        s = t;
    }
}

// Flowing text is measured by natural widths and stops at areaWidth, which agrees with the shift
// in drawPlain: a cursor past the edge is placed at the edge.
int cursorPixelX() {
    if (grid.cursor.fixedLayer) {
        int column = grid.cursor.column < 0 ? 0 : grid.cursor.column >= fixedWidth ? fixedWidth - 1 : grid.cursor.column;
        return column * xstate.monoWidth;
    }
    if (grid.cursor.row < 0 || grid.cursor.row >= maxRows || !grid.screenLines[grid.cursor.row].flowCells) return 0;
    const ScreenCell* cells = grid.screenLines[grid.cursor.row].flowCells;
    // Column flowWidth is allowed, since the sum reads only the cells before the cursor.
    int end = grid.cursor.column < 0 ? 0 : grid.cursor.column > flowWidth ? flowWidth : grid.cursor.column;
    int x = 0;
    for (int i = 0; i < end && x < xstate.areaWidth; ++i) x += cellWidth(cells[i]);
    return x < xstate.areaWidth ? x : xstate.areaWidth;
}

// The cursor takes the colour of the text typed at it, over the page colour there; where the
// two are alike (a story's own choice, or -fg equal to -bg) black or white, whichever shows.
static void cursorColours(Pixel& ink, Pixel& page) {
    ink = textPixel(grid.cursor.fg);
    page = backgroundPixel(grid.cursor.bg);
    if (isReverseStyle(grid.cursor.style)) std::swap(ink, page);
    if (ink != page) return;
    const XRenderColor& rgb = xftColourOf(page).color;
    Screen* screen = XtScreen(xstate.drawingWidget);
    // The weights add up to 1000, so the test is whether the brightness exceeds half of full
    // white. Pure green (587) counts as light, pure red (299) as dark.
    bool light = 299L * rgb.red + 587L * rgb.green + 114L * rgb.blue > 500L * 65535;
    ink = light ? BlackPixelOfScreen(screen) : WhitePixelOfScreen(screen);
    if (ink == page) ink = light ? WhitePixelOfScreen(screen) : BlackPixelOfScreen(screen);
}

static void drawCursor() {
    Display* d = display();
    int x = cursorPixelX();
    int width = cursorPixelWidth();
    Pixel ink, page;
    cursorColours(ink, page);
    if (xstate.hasFocus) {
        // Exchanges the two colours under the block, so the character there stays readable.
        XSetForeground(d, xstate.drawingGC, ink ^ page);
        XSetFunction(d, xstate.drawingGC, GXxor);
        XFillRectangle(d, xstate.rowPixmap, xstate.drawingGC, x, 0, static_cast<unsigned>(width), static_cast<unsigned>(xstate.lineHeight));
    } else {
        // A frame as thick as a pixel is at 96 dpi.
        XSetForeground(d, xstate.drawingGC, ink);
        for (int i = 0; i < xstate.pixelScale && 2 * i < width && 2 * i < xstate.lineHeight; ++i)
            XDrawRectangle(d, xstate.rowPixmap, xstate.drawingGC, x + i, i, static_cast<unsigned>(width - 1 - 2 * i),
                           static_cast<unsigned>(xstate.lineHeight - 1 - 2 * i));
    }
    XSetFunction(d, xstate.drawingGC, GXcopy);
}

// Inverts the highlighted cells of the row being composed.
static void drawSelection(int row, const ScreenLine& line, int n) {
    int first = 0, end = 0;
    if (!selectedSpan(row, n, first, end)) return;
    int xs[flowWidth + 1];
    cellPositions(line, n, xs);
    int x0 = xs[first], x1 = end > first ? xs[end] : x0;
    if (x1 <= x0) return;
    XSetFunction(display(), xstate.drawingGC, GXinvert);
    XFillRectangle(display(), xstate.rowPixmap, xstate.drawingGC, x0, 0, static_cast<unsigned>(x1 - x0),
                   static_cast<unsigned>(xstate.lineHeight));
    XSetFunction(display(), xstate.drawingGC, GXcopy);
}

void renderRow(int row) {
    if (row < 0 || !xstate.exposedOnce || row >= grid.gridRows || row >= maxRows) return;
    ScreenLine& live = grid.screenLines[row];
    if (!live.flowCells || !live.fixedCells) return;
    // A version 6 story's windows are on their own surface: the row's band shows it.
    if (v6.active) {
        live.flags &= static_cast<uint8_t>(~lineDirty);
        presentV6Band(row * xstate.lineHeight, xstate.lineHeight);
        presentV6Caret();
        return;
    }
    Pixel page = marginColour();
    if (page != xstate.marginPixel) paintMargins(page);
    // Scrolled back, the row shows another line, and the cursor is not in view.
    bool viewing = scrollback.viewOffset > 0 && row >= lowerWindowTop();
    const ScreenLine& line = viewing ? shownLine(row) : live;
    int n = viewing ? line.usedLength : trimRow(row);
    if (n < 0) n = 0;
    if (n > flowWidth) n = flowWidth;
    const ScreenCell* cells = line.flowCells;
    int x = 0;
    if (n > 0) x = (line.flags & lineJustify) && xstate.appResources.justify ? drawJustified(row, cells, n)
                                                                      : drawPlain(row, cells, n, !viewing);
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
    drawSelection(row, line, n);
    live.flags &= static_cast<uint8_t>(~lineDirty);
    if (grid.cursorShown > 0 && row == grid.cursor.row && !viewing) drawCursor();
    XCopyArea(display(), xstate.rowPixmap, XtWindow(xstate.drawingWidget), xstate.drawingGC, 0, 0, static_cast<unsigned>(xstate.areaWidth),
              static_cast<unsigned>(xstate.lineHeight), xstate.areaX, xstate.areaY + row * xstate.lineHeight);
}

void scrollCopyUp(int lines) {
    // Before the first Expose nothing is on the screen to move; every row is still dirty.
    if (!xstate.exposedOnce || !xstate.drawingWidget || lines <= 0 || v6.active) return;
    int top = grid.scrollTop < 0 ? 0 : grid.scrollTop;
    int bottom = grid.scrollBottom > grid.gridRows ? grid.gridRows : grid.scrollBottom;
    int rows = bottom - top - lines;
    if (rows <= 0) return;
    Display* d = display();
    Window window = XtWindow(xstate.drawingWidget);
    // Parts of the source that are covered or off screen come back as GraphicsExpose.
    XSetGraphicsExposures(d, xstate.drawingGC, True);
    XCopyArea(d, window, window, xstate.drawingGC, xstate.areaX, xstate.areaY + (top + lines) * xstate.lineHeight,
              static_cast<unsigned>(xstate.areaWidth), static_cast<unsigned>(rows * xstate.lineHeight), xstate.areaX,
              xstate.areaY + top * xstate.lineHeight);
    XSetGraphicsExposures(d, xstate.drawingGC, False);
}

Pixel marginColour() {
    // The More prompt's colours are not the page's, nor the upper window's (a status line's).
    if (output.moreKeptBackground >= 0) return backgroundPixel(static_cast<uint16_t>(output.moreKeptBackground));
    if (grid.cursor.row < lowerWindowTop()) return xstate.marginPixel;
    return backgroundPixel(grid.cursor.bg);
}

void paintMargins(Pixel pixel) {
    xstate.marginPixel = pixel;
    Display* d = display();
    Window window = XtWindow(xstate.drawingWidget);
    XSetWindowBackground(d, window, pixel);
    XSetForeground(d, xstate.drawingGC, pixel);
    const int width = xstate.windowWidth, height = xstate.windowHeight;
    const int left = xstate.areaX, top = xstate.areaY, right = left + xstate.areaWidth, bottom = top + xstate.areaHeight;
    auto strip = [&](int x, int y, int w, int h) {
        if (w > 0 && h > 0) XFillRectangle(d, window, xstate.drawingGC, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    };
    strip(0, 0, width, top);
    strip(0, bottom, width, height - bottom);
    strip(0, top, left, xstate.areaHeight);
    strip(right, top, width - right, xstate.areaHeight);
}

int charPixelWidth(int ch) { return glyphWidth(fontOfStyle(grid.cursor.style), static_cast<unsigned>(ch) & 0xFFFF); }

int textAreaWidth() { return xstate.areaWidth; }

// Shown only if every face draws it, so that no style turns it into '?'.
bool canShowCharacter(uint16_t ch) {
    for (int face = 0; face < faceCount; ++face) {
        const FontInfo& font = xstate.fontTable[face];
        if ((!font.metrics && !font.xft) || !(glyphEntry(font, ch) & glyphPresent)) return false;
    }
    return true;
}

}  // namespace velbrin
