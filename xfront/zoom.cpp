// Zooming: the eight faces reopened larger or smaller together, the cells and the page
// measured again, and the text laid out in the window as it is.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/input.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "xfront/xfront.h"

namespace velbrin {

int zoomedSize(double base, int level) {
    return std::max(1, static_cast<int>(std::lround(base * std::pow(zoomRatio, level))));
}

int clampZoomLevel(int level, int em) {
    // Upwards while the em stays within four times its own; downwards while it keeps 6 pixels.
    int most = 0;
    while (std::pow(zoomRatio, most + 1) <= 4 + 1e-9) ++most;
    int least = 0;
    while (zoomedSize(em, least - 1) >= 6) --least;
    return std::clamp(level, least, most);
}

namespace {

int zoomLevel = 0;

// The name of a core font with its pixel size made `pixels`, as the server lists it; empty
// where the font's full name is not an XLFD or the server cannot give that size (a bitmap
// font in an unscaled folder).
std::string scaledCoreName(Display* display, XFontStruct* metrics, int pixels) {
    unsigned long atom = 0;
    if (!XGetFontProperty(metrics, XA_FONT, &atom)) return {};
    char* full = XGetAtomName(display, static_cast<Atom>(atom));
    if (!full) return {};
    std::string name = full;
    XFree(full);
    // -foundry-family-weight-slant-width-style-PIXELS-POINTS-rx-ry-spacing-AVERAGE-registry-encoding
    std::string fields[15];
    size_t start = 0;
    int count = 0;
    for (; count < 15; ++count) {
        size_t dash = name.find('-', start);
        fields[count] = name.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    if (count != 14 || !fields[0].empty()) return {};
    fields[7] = std::to_string(pixels);
    fields[8] = fields[12] = "*";
    std::string pattern;
    for (int i = 1; i < 15; ++i) pattern += "-" + fields[i];
    int found = 0;
    char** names = XListFonts(display, pattern.c_str(), 1, &found);
    std::string result = found > 0 ? names[0] : "";
    if (names) XFreeFontNames(names);
    return result;
}

// What a face needs of its font; the measured widths are the table's.
struct Face {
    XftFont* xft = nullptr;
    XFontStruct* metrics = nullptr;
    int width = 0, ascent = 0, descent = 0;
    bool wide = false;
};

// The fonts opened at start-up, kept while zoomed so that each step scales from them and
// level 0 is exactly the start; and the scaled fonts in use, none at level 0.
Face startFaces[faceCount], scaledFaces[faceCount];
bool startKept = false;
int startEm = 0;

void closeFace(Display* display, Face& face) {
    if (face.xft) XftFontClose(display, face.xft);
    if (face.metrics) XFreeFont(display, face.metrics);
    face = Face{};
}

// The face's font scaled `level` steps from `base`: the pattern the resource gave at the
// scaled pixel size (family, weight, slant and the rest kept), or for a core font its XLFD
// at the scaled pixel size. False where no such font can be had.
bool openScaled(Display* display, const char* name, const Face& base, int level, Face& scaled) {
    if (base.xft) {
        double pixels = 0;
        if (FcPatternGetDouble(base.xft->pattern, FC_PIXEL_SIZE, 0, &pixels) != FcResultMatch || !(pixels > 0)) return false;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
        if (!pattern) return false;
        FcPatternDel(pattern, FC_SIZE);
        FcPatternDel(pattern, FC_PIXEL_SIZE);
        FcPatternAddDouble(pattern, FC_PIXEL_SIZE, zoomedSize(pixels, level));
        FcResult result;
        FcPattern* match = XftFontMatch(display, DefaultScreen(display), pattern, &result);
        FcPatternDestroy(pattern);
        XftFont* font = match ? XftFontOpenPattern(display, match) : nullptr;
        if (!font) {
            if (match) FcPatternDestroy(match);
            return false;
        }
        scaled.xft = font;
        scaled.width = font->max_advance_width;
        scaled.ascent = font->ascent;
        scaled.descent = font->descent;
        return true;
    }
    unsigned long size = 0;
    if (!base.metrics || !XGetFontProperty(base.metrics, XInternAtom(display, "PIXEL_SIZE", False), &size) || size == 0)
        return false;
    std::string scaledName = scaledCoreName(display, base.metrics, zoomedSize(static_cast<double>(size), level));
    XFontStruct* metrics = scaledName.empty() ? nullptr : XLoadQueryFont(display, scaledName.c_str());
    if (!metrics) return false;
    scaled.metrics = metrics;
    scaled.width = metrics->max_bounds.width;
    scaled.ascent = metrics->max_bounds.ascent;
    scaled.descent = metrics->max_bounds.descent;
    scaled.wide = metrics->max_byte1 > 0 || metrics->max_char_or_byte2 > 255;
    return true;
}

void updateSizeHints(Display* display) {
    XSizeHints* hints = XAllocSizeHints();
    if (!hints) return;
    long supplied = 0;
    Window shell = XtWindow(xstate.shellWidget);
    XGetWMNormalHints(display, shell, hints, &supplied);
    hints->flags |= PMinSize | PResizeInc | PBaseSize;
    hints->base_width = 2 * xstate.margin;
    hints->base_height = 2 * xstate.margin;
    hints->width_inc = xstate.monoWidth;
    hints->height_inc = xstate.lineHeight;
    hints->min_width = std::min(xstate.windowWidth, hints->base_width + 10 * xstate.monoWidth);
    hints->min_height = std::min(xstate.windowHeight, hints->base_height + 3 * xstate.lineHeight);
    XSetWMNormalHints(display, shell, hints);
    XFree(hints);
}

}  // namespace

int currentZoomLevel() { return zoomLevel; }

void zoomTo(int level) {
    Display* display = XtDisplay(xstate.shellWidget);
    if (!startKept) {
        for (int i = 0; i < faceCount; ++i) {
            const FontInfo& font = xstate.fontTable[i];
            startFaces[i] = {font.xft, font.metrics, font.width, font.ascent, font.descent, font.wide};
        }
        startEm = normalEm(display);
        startKept = true;
    }
    level = clampZoomLevel(level, startEm);
    if (level == zoomLevel) return;
    zoomLevel = level;
    for (int i = 0; i < faceCount; ++i) {
        Face scaled;
        bool opened = level != 0 && openScaled(display, openedFontName(i), startFaces[i], level, scaled);
        closeFace(display, scaledFaces[i]);
        // A core font of fixed sizes only keeps its size.
        if (opened) scaledFaces[i] = scaled;
        const Face& face = opened ? scaled : startFaces[i];
        FontInfo& font = xstate.fontTable[i];
        font.xft = face.xft;
        font.metrics = face.metrics;
        font.id = face.metrics ? face.metrics->fid : 0;
        font.width = face.width;
        font.ascent = face.ascent;
        font.descent = face.descent;
        font.wide = face.wide;
        std::memset(font.measured, 0, sizeof font.measured);
    }
    measureCells(display);
    // Positions the selection was made at no longer hold.
    xstate.selection.shown = xstate.selection.dragging = false;
    xstate.staleRowsEnd = 0;
    uint32_t reflows = grid.reflows;
    followWindowSize(xstate.windowWidth, xstate.windowHeight, true);
    // The lower window's paragraphs wrap again at the new character widths, also when the
    // area's width stayed the same.
    if (grid.reflows == reflows) {
        reflowLowerWindow();
        redrawLineAfterReflow();
    }
    updateSizeHints(display);
}

void zoomAction(Widget, XEvent*, String* params, Cardinal* count) {
    if (!count || *count == 0) return zoomTo(zoomLevel + 1);
    int steps = std::atoi(params[0]);
    zoomTo(steps == 0 ? 0 : zoomLevel + steps);
}

}  // namespace velbrin
