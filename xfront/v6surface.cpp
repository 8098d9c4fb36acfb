// The version 6 screen in the X window: a pixmap the size of the text area that the
// windows draw into, copied to the window where it changed and on exposure.
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "chars/font3.h"
#include "screen/frontend.h"
#include "screen/v6.h"
#include "xfront/xfront.h"

namespace velbrin {

namespace {

// The pixmap and the XftDraw bound to it are made and replaced together in ready(), which the
// drawing and reading functions call before they touch either. The size is the text area's at that
// moment, so it can lag behind xstate until the next call. The changed rows are half-open, and
// empty when changedBottom is not above changedTop.
struct Surface {
    Pixmap pixmap = 0;
    XftDraw* draw = nullptr;
    int width = 0, height = 0;
    // The rows drawn on since the autosave last read the surface.
    int changedTop = 0, changedBottom = 0;
};
Surface surface;

// Widens the one recorded span to take in these rows, cut to the surface. Rows 10 to 20 and then
// 50 to 60 leave 10 to 60, so rows between may be read again needlessly, but no changed row is
// missed.
void changed(int y, int height) {
    int bottom = std::min(y + height, surface.height);
    y = std::max(y, 0);
    if (bottom <= y) return;
    // An empty span is replaced, not merged: its 0, 0 would otherwise drag the top of each new
    // span up to row 0.
    if (surface.changedBottom <= surface.changedTop) {
        surface.changedTop = y;
        surface.changedBottom = bottom;
        return;
    }
    surface.changedTop = std::min(surface.changedTop, y);
    surface.changedBottom = std::max(surface.changedBottom, bottom);
}

Display* display() { return XtDisplay(xstate.drawingWidget); }

// The version 6 colours come as bare 15-bit values; the trueColour flag turns them into the cell
// colours that drawnColour takes.
XftColor colourOf(uint16_t colour) { return drawnColour(static_cast<uint16_t>(trueColour | colour), xstate.appResources.foreground); }

// The surface at the text area's size, made when first drawn on; what it held stays at
// its top left when the size changes.
bool ready() {
    // An unrealised widget has no window yet, and XCreatePixmap needs one to know the screen.
    if (!xstate.drawingWidget || !XtIsRealized(xstate.drawingWidget)) return false;
    // A resize is noticed here, at the next use of the surface, rather than when it happens.
    if (surface.pixmap && surface.width == xstate.areaWidth && surface.height == xstate.areaHeight) return true;
    Display* d = display();
    Pixmap made = XCreatePixmap(d, XtWindow(xstate.drawingWidget), static_cast<unsigned>(xstate.areaWidth),
                                static_cast<unsigned>(xstate.areaHeight),
                                static_cast<unsigned>(DefaultDepthOfScreen(XtScreen(xstate.shellWidget))));
    // A screen grown under a story shows window 0's colour there, as the story erased it.
    const int page = v6.windows[0].background;
    // A negative background names no colour, so the page resource is used then, as it is when no
    // version 6 story is active.
    const Pixel fill = v6.active && page >= 0 ? colourOf(static_cast<uint16_t>(page)).pixel : xstate.appResources.background;
    XSetForeground(d, xstate.drawingGC, fill);
    XFillRectangle(d, made, xstate.drawingGC, 0, 0, static_cast<unsigned>(xstate.areaWidth), static_cast<unsigned>(xstate.areaHeight));
    if (surface.pixmap) {
        // Comes after the fill, so only the newly gained area keeps the fill colour. Going from
        // 640 by 400 to 800 by 300 copies 640 by 300 and leaves a filled strip 160 wide at the
        // right.
        XCopyArea(d, surface.pixmap, made, xstate.drawingGC, 0, 0, static_cast<unsigned>(std::min(surface.width, xstate.areaWidth)),
                  static_cast<unsigned>(std::min(surface.height, xstate.areaHeight)), 0, 0);
        // The XftDraw refers to the old pixmap, so it goes first.
        XftDrawDestroy(surface.draw);
        XFreePixmap(d, surface.pixmap);
    }
    surface.pixmap = made;
    surface.width = xstate.areaWidth;
    surface.height = xstate.areaHeight;
    // Needs the new height set above, since changed() cuts to it. The new pixmap counts as drawn
    // on from top to bottom.
    changed(0, surface.height);
    Screen* screen = XtScreen(xstate.shellWidget);
    surface.draw = XftDrawCreate(d, made, DefaultVisualOfScreen(screen), DefaultColormapOfScreen(screen));
    return true;
}

// Shows a changed part of the surface in the window.
void present(int y, int x, int height, int width) {
    // Nothing is copied before the first exposure. The coordinates are the surface's, with y
    // before x and height before width; areaX and areaY turn them into the window's.
    if (!xstate.exposedOnce || width <= 0 || height <= 0) return;
    XCopyArea(display(), surface.pixmap, XtWindow(xstate.drawingWidget), xstate.drawingGC, x, y, static_cast<unsigned>(width),
              static_cast<unsigned>(height), xstate.areaX + x, xstate.areaY + y);
}

// A channel of a true-colour pixel as 0 to 255, and back: pictures keep their 8 bits a
// channel, and no pixel asks the server what colour it is.
unsigned channelOf(unsigned long pixel, int channel) {
    const XState::Channel& c = xstate.channels[channel];
    // A channel without bits would make `most` 0 and the division below fail.
    if (c.bits <= 0) return 0;
    const unsigned long most = (1ul << c.bits) - 1;
    // Scales with rounding to the nearest. In a 5-bit channel `most` is 31, and 16 gives (16 * 255
    // + 15) / 31 = 132.
    return static_cast<unsigned>(((pixel >> c.shift & most) * 255 + most / 2) / most);
}

unsigned long placed(unsigned value, int channel) {
    const XState::Channel& c = xstate.channels[channel];
    if (c.bits <= 0) return 0;
    const unsigned long most = (1ul << c.bits) - 1;
    // The inverse of channelOf, shifted into the channel's place: 132 in 5 bits gives (132 * 31 +
    // 127) / 255 = 16 again. The division is done before the shift.
    return (value * most + 127) / 255 << c.shift;
}

// The face of a font and style: fixed pitch for font 4, bold and italic from the style;
// the graphics font's every character one fixed-pitch cell.
const FontInfo& faceOf(int font, uint16_t style) {
    // Drops the reverse bit, which callers handle by swapping colours. Font 3 then replaces the
    // bits altogether, so bold and italic do not affect it.
    int bits = style & (styleBold | styleItalic | styleFixed);
    if (font == 3) bits = styleGraphics;
    if (font == 4) bits |= styleFixed;
    return fontOfStyle(bits);
}

// XRectangle's sizes are unsigned 16-bit: a width of -1 would turn into 65535 and clip nothing,
// whereas 0 lets nothing through.
XRectangle clipOf(const PixelRect& r) {
    return {static_cast<short>(r.x), static_cast<short>(r.y), static_cast<unsigned short>(std::max(0, r.width)),
            static_cast<unsigned short>(std::max(0, r.height))};
}

// Text in one face at (y, x) of the surface, clipped to `clip` (the GC's clip already set).
void drawFaceText(const FontInfo& face, int x, int y, const uint16_t* codes, int n, XftColor& ink, XRectangle& clip) {
    Display* d = display();
    if (face.xft) {
        // Xft does not draw through drawingGC, so the clip has to be given to it separately.
        XftDrawSetClipRectangles(surface.draw, 0, 0, &clip, 1);
        FcChar16 text[256];
        // Works in pieces of at most 256 characters, the size of `text`. Each piece starts where
        // the measured widths put it, so the text ends where v6TextWidth says.
        for (int done = 0, at = x; done < n;) {
            int count = std::min(n - done, 256);
            int advance = 0;
            for (int i = 0; i < count; ++i) {
                // A character the font lacks is drawn as '?', and its measured width is that of
                // the '?' too.
                text[i] = (glyphEntry(face, codes[done + i]) & glyphPresent) ? codes[done + i] : '?';
                advance += glyphWidth(face, codes[done + i]);
            }
            // y is the top of the line; adding the largest ascent of the faces puts them all on
            // one baseline.
            XftDrawString16(surface.draw, &ink, face.xft, at, y + xstate.maxAscent, text, count);
            at += advance;
            done += count;
        }
        // The XftDraw outlives this call, so a clip left on it would cut later text.
        XftDrawSetClip(surface.draw, nullptr);
        return;
    }
    XSetForeground(d, xstate.drawingGC, ink.pixel);
    XSetFont(d, xstate.drawingGC, face.id);
    // One character a request, each placed by its measured width, so that drawing and measuring
    // agree.
    for (int i = 0, at = x; i < n; ++i) {
        XChar2b ch = {static_cast<unsigned char>(codes[i] >> 8), static_cast<unsigned char>(codes[i] & 0xFF)};
        // A one-byte font cannot address codes from 256 up, so '?' takes their place.
        char narrow = static_cast<char>(codes[i] < 256 ? codes[i] : '?');
        if (face.wide) XDrawString16(d, surface.pixmap, xstate.drawingGC, at, y + xstate.maxAscent, &ch, 1);
        else XDrawString(d, surface.pixmap, xstate.drawingGC, at, y + xstate.maxAscent, &narrow, 1);
        at += glyphWidth(face, codes[i]);
    }
}

}  // namespace

void presentV6Band(int y, int height) {
    if (!ready()) return;
    // Cuts the band at the surface's bottom: 100 rows from row 350 of 400 become 50. A band wholly
    // below gives a negative height, which present() ignores.
    present(std::max(0, y), 0, std::min(height, surface.height - std::max(0, y)), surface.width);
}

namespace {
// In the surface's coordinates, without areaX and areaY; a width of 0 means that no cursor is
// shown.
XRectangle caretShown = {0, 0, 0, 0};   // on the window, over the surface's pixels
}  // namespace

// The cursor over the surface, while a wait shows the grid's: drawn on the window only,
// so that the surface keeps the story's pixels and showing them again takes it away.
void presentV6Caret() {
    if (!ready() || !xstate.exposedOnce) return;
    // The old cursor is wiped before anything else. The exclusive-or below would otherwise meet
    // its own block at the same place and remove it instead of drawing it.
    if (caretShown.width > 0) present(caretShown.y, caretShown.x, caretShown.height, caretShown.width);
    caretShown = {0, 0, 0, 0};
    int y = 0, x = 0, height = 0, width = 0;
    if (grid.cursorShown <= 0 || !v6CaretPlace(y, x, height, width)) return;
    // A cursor partly off the surface is not drawn, because the surface has no pixels there to
    // wipe it with.
    if (x < 0 || y < 0 || x + width > surface.width || y + height > surface.height) return;
    const V6Window& win = v6.windows[v6.current];
    Pixel ink = colourOf(static_cast<uint16_t>(win.foreground)).pixel;
    Pixel page = colourOf(static_cast<uint16_t>(win.background < 0 ? 0x7FFF : win.background)).pixel;
    // Equal colours would give an exclusive-or of 0 and an invisible block, so the page is taken
    // as the ink with its low 24 bits inverted.
    if (ink == page) page = ink ^ 0xFFFFFFul;
    Display* d = display();
    Window w = XtWindow(xstate.drawingWidget);
    const int left = xstate.areaX + x, top = xstate.areaY + y;
    if (xstate.hasFocus) {
        // Exchanges the two colours under the block, so the character there stays readable.
        XSetForeground(d, xstate.drawingGC, ink ^ page);
        XSetFunction(d, xstate.drawingGC, GXxor);
        XFillRectangle(d, w, xstate.drawingGC, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height));
        // Other drawing shares this GC and expects plain copying.
        XSetFunction(d, xstate.drawingGC, GXcopy);
    } else {
        XSetForeground(d, xstate.drawingGC, ink);
        // XDrawRectangle covers one pixel more than the size it is given each way: 7 by 15
        // outlines a cell of 8 by 16.
        XDrawRectangle(d, w, xstate.drawingGC, left, top, static_cast<unsigned>(width - 1), static_cast<unsigned>(height - 1));
    }
    caretShown = {static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(width), static_cast<unsigned short>(height)};
}

// Reports the text area as it is now, which the surface takes on only at its next use.
void v6ScreenPixels(int& width, int& height) {
    width = xstate.areaWidth;
    height = xstate.areaHeight;
}

// The height is the same for every face; the width is that of the digit 0, which in a proportional
// face is not every character's.
void v6FontCell(int font, uint16_t style, int& height, int& width) {
    height = xstate.lineHeight;
    width = glyphWidth(faceOf(font, style), '0');
}

// Sums the same advances that drawFaceText moves by, so v6PaintText can fill the background before
// drawing.
int v6TextWidth(const uint16_t* codes, int n, int font, uint16_t style) {
    const FontInfo& face = faceOf(font, style);
    int width = 0;
    for (int i = 0; i < n; ++i) width += glyphWidth(face, codes[i]);
    return width;
}

void v6PaintRect(const PixelRect& area, uint16_t colour) {
    if (!ready()) return;
    // Follows ready(), because the rows are cut to the surface's current height.
    changed(area.y, area.height);
    XSetForeground(display(), xstate.drawingGC, colourOf(colour).pixel);
    XFillRectangle(display(), surface.pixmap, xstate.drawingGC, area.x, area.y, static_cast<unsigned>(area.width),
                   static_cast<unsigned>(area.height));
    present(area.y, area.x, area.height, area.width);
}

void v6PaintText(int y, int x, const uint16_t* codes, int n, int font, uint16_t style, uint16_t foreground,
                 int background, const PixelRect& clip) {
    if (!ready() || n <= 0) return;
    // Marks the full line even where the clip hides part of it; that costs at most some extra
    // reading.
    changed(y, xstate.lineHeight);
    const FontInfo& face = faceOf(font, style);
    int width = v6TextWidth(codes, n, font, style);
    XftColor ink = colourOf(foreground);
    // A negative background means none, but reversed text still needs a colour for its letters,
    // and takes white (all 15 bits set).
    XftColor page = colourOf(static_cast<uint16_t>(background < 0 ? 0x7FFF : background));
    bool reverse = style & styleReverse;
    if (reverse) std::swap(ink, page);
    Display* d = display();
    XRectangle r = clipOf(clip);
    XSetClipRectangles(d, xstate.drawingGC, 0, 0, &r, 1, Unsorted);
    // Without a background the text goes over what is there. Reversed text is filled in any case,
    // as its box is what shows the foreground colour.
    if (background >= 0 || reverse) {
        XSetForeground(d, xstate.drawingGC, page.pixel);
        XFillRectangle(d, surface.pixmap, xstate.drawingGC, x, y, static_cast<unsigned>(width), static_cast<unsigned>(xstate.lineHeight));
    }
    if (font == 3) {
        // The drawings fill their share of the cell, so that neighbouring cells join; a
        // character without one is the fixed-pitch face's.
        XSetForeground(d, xstate.drawingGC, ink.pixel);
        // Collects the rectangles of the whole text so that they go out in one request.
        std::vector<XRectangle> shown;
        for (int i = 0, at = x; i < n; ++i, at += xstate.monoWidth) {
            if (!hasGraphicsDrawing(codes[i])) {
                drawFaceText(fontOfStyle((style & (styleBold | styleItalic)) | styleFixed), at, y, codes + i, 1, ink, r);
                XSetForeground(d, xstate.drawingGC, ink.pixel);
                continue;
            }
            // The shape is relative to its cell and is returned by const reference, so each
            // rectangle is copied and moved to the cell's place.
            for (XRectangle cell : graphicsShape(codes[i]))
                shown.push_back({static_cast<short>(cell.x + at), static_cast<short>(cell.y + y), cell.width, cell.height});
        }
        if (!shown.empty()) XFillRectangles(d, surface.pixmap, xstate.drawingGC, shown.data(), static_cast<int>(shown.size()));
    } else {
        drawFaceText(face, x, y, codes, n, ink, r);
    }
    // Must come before present(), which copies with the same GC: the clip is in surface
    // coordinates and would cut the copy at the wrong place in the window.
    XSetClipMask(d, xstate.drawingGC, None);
    present(std::max(y, clip.y), std::max(x, clip.x), xstate.lineHeight, width);
}

// Positive `pixels` moves the content up, negative moves it down. A negative background leaves the
// vacated rows as they were.
void v6PaintScroll(const PixelRect& area, int pixels, int background) {
    if (!ready()) return;
    changed(area.y, area.height);
    Display* d = display();
    int by = std::abs(pixels), kept = area.height - by;
    if (kept > 0) {
        // For an area at y 100 of height 50, 10 copies 40 rows from 110 to 100 and fills from 140;
        // -10 copies them from 100 to 110 and fills from 100. XCopyArea copes with the overlap.
        int from = pixels > 0 ? area.y + by : area.y, to = pixels > 0 ? area.y : area.y + by;
        XCopyArea(d, surface.pixmap, surface.pixmap, xstate.drawingGC, area.x, from, static_cast<unsigned>(area.width),
                  static_cast<unsigned>(kept), area.x, to);
    }
    if (background >= 0) {
        // When the distance is the height or more, nothing is kept, and the fill covers the whole
        // area from its top.
        int top = pixels > 0 ? area.y + std::max(kept, 0) : area.y;
        XSetForeground(d, xstate.drawingGC, colourOf(static_cast<uint16_t>(background)).pixel);
        XFillRectangle(d, surface.pixmap, xstate.drawingGC, area.x, top, static_cast<unsigned>(area.width),
                       static_cast<unsigned>(std::min(by, area.height)));
    }
    present(area.y, area.x, area.height, area.width);
}

// The picture's pixels over the surface's, each by its alpha, on a true-colour visual.
void v6PaintPixels(int y, int x, int width, int height, const uint32_t* pixels, const PixelRect& clip) {
    if (!ready() || !xstate.trueColourVisual) return;
    // Limits the work to where picture, clip and surface meet. XGetImage fails with an X error for
    // a rectangle that reaches outside the pixmap.
    int left = std::max({x, clip.x, 0}), top = std::max({y, clip.y, 0});
    int right = std::min({x + width, clip.x + clip.width, surface.width});
    int bottom = std::min({y + height, clip.y + clip.height, surface.height});
    if (right <= left || bottom <= top) return;
    changed(top, bottom - top);
    Display* d = display();
    XImage* image = XGetImage(d, surface.pixmap, left, top, static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top),
                              AllPlanes, ZPixmap);
    if (!image) return;
    for (int py = top; py < bottom; ++py) {
        for (int px = left; px < right; ++px) {
            // Indexed from the picture's own corner with its full width as the stride, whatever
            // was cut off: with x at -5, surface column 0 is picture column 5.
            uint32_t argb = pixels[static_cast<size_t>(py - y) * static_cast<size_t>(width) + static_cast<size_t>(px - x)];
            unsigned alpha = argb >> 24;
            if (alpha == 0) continue;
            const unsigned long under = XGetPixel(image, px - left, py - top);
            // Rounded to the nearest: 200 over 100 at alpha 128 gives (25600 + 12700 + 127) / 255
            // = 150. Alpha 255 gives the picture's value exactly.
            auto mix = [alpha](unsigned over, unsigned below) { return (over * alpha + below * (255 - alpha) + 127) / 255; };
            XPutPixel(image, px - left, py - top,
                      placed(mix((argb >> 16) & 255, channelOf(under, 0)), 0) |
                          placed(mix((argb >> 8) & 255, channelOf(under, 1)), 1) | placed(mix(argb & 255, channelOf(under, 2)), 2));
        }
    }
    XPutImage(d, surface.pixmap, xstate.drawingGC, image, 0, 0, left, top, static_cast<unsigned>(right - left),
              static_cast<unsigned>(bottom - top));
    XDestroyImage(image);
    present(top, left, bottom - top, right - left);
}

// Waits for the server's reply on each call. Places off the surface and failed reads give 0x7FFF,
// which a white pixel gives as well.
uint16_t v6PixelColour(int y, int x) {
    if (!ready() || x < 0 || y < 0 || x >= surface.width || y >= surface.height) return 0x7FFF;
    XImage* image = XGetImage(display(), surface.pixmap, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0x7FFF;
    uint16_t colour = trueColourOf(XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return colour;
}

bool v6ShowsPictures() { return xstate.trueColourVisual; }

// The surface's pixels out and back through one image each way, 8 bits a channel. Only
// the rows drawn on since the last reading are read again.
const uint32_t* v6ReadCanvas(int& width, int& height, int& changedTop, int& changedBottom) {
    // Kept between calls, so the result is the whole canvas although only changed rows are
    // fetched. The pointer is into this buffer: the next call may overwrite or move what it points
    // to.
    static std::vector<uint32_t> words;
    width = height = changedTop = changedBottom = 0;
    if (!ready() || !xstate.trueColourVisual) return nullptr;
    const size_t size = static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height);
    // A new buffer holds no pixels yet, so every row is asked for. A change of shape with the same
    // number of pixels is covered by ready(), which marks all rows.
    if (words.size() != size) {
        words.assign(size, 0);
        changed(0, surface.height);
    }
    width = surface.width;
    height = surface.height;
    const int top = surface.changedTop, bottom = surface.changedBottom;
    // Nothing was drawn since the last reading: the words still hold, and the reported span stays
    // 0, 0.
    if (bottom <= top) return words.data();
    XImage* image = XGetImage(display(), surface.pixmap, 0, top, static_cast<unsigned>(surface.width),
                              static_cast<unsigned>(bottom - top), AllPlanes, ZPixmap);
    if (!image) return nullptr;
    // Cleared only once the image is in hand, so that after a failed read the next call tries the
    // same rows again.
    surface.changedTop = surface.changedBottom = 0;
    changedTop = top;
    changedBottom = bottom;
    // The usual visual, 8 bits a channel in 32-bit pixels of this machine's byte order, is
    // the words already.
    const XState::Channel* c = xstate.channels;
    const int hostOrder = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? MSBFirst : LSBFirst;
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == hostOrder && c[0].shift == 16 &&
                        c[0].bits == 8 && c[1].shift == 8 && c[1].bits == 8 && c[2].shift == 0 && c[2].bits == 8;
    for (int y = top; y < bottom; ++y) {
        uint32_t* to = words.data() + static_cast<size_t>(y) * static_cast<size_t>(surface.width);
        if (direct) {
            // Copied row by row, since the image's lines may be padded and it begins at row `top`,
            // not at row 0.
            std::memcpy(to, image->data + static_cast<ptrdiff_t>(y - top) * image->bytes_per_line,
                        4 * static_cast<size_t>(surface.width));
            // The top byte is not part of the colour; clearing it gives the same words as the
            // slower path below.
            for (int x = 0; x < surface.width; ++x) to[x] &= 0xFFFFFF;
            continue;
        }
        for (int x = 0; x < surface.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y - top);
            to[x] = channelOf(pixel, 0) << 16 | channelOf(pixel, 1) << 8 | channelOf(pixel, 2);
        }
    }
    XDestroyImage(image);
    return words.data();
}

void v6PutCanvas(int width, int height, const uint32_t* words) {
    if (!ready() || !xstate.trueColourVisual) return;
    // A canvas of another size is cut to the part both share at the top left, while `words` is
    // still stepped through by its own width.
    const int w = std::min(width, surface.width), h = std::min(height, surface.height);
    if (w <= 0 || h <= 0) return;
    // The restored rows count as drawn on, so the next v6ReadCanvas reports them.
    changed(0, h);
    Display* d = display();
    // Fetched for an image in the pixmap's own format; each of its pixels is then overwritten.
    XImage* image = XGetImage(d, surface.pixmap, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image) return;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t word = words[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            XPutPixel(image, x, y, placed(word >> 16 & 255, 0) | placed(word >> 8 & 255, 1) | placed(word & 255, 2));
        }
    XPutImage(d, surface.pixmap, xstate.drawingGC, image, 0, 0, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XDestroyImage(image);
    present(0, 0, h, w);
}

}  // namespace velbrin
