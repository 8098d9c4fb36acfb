// The X front end: window set-up, the row renderer, events and actions.
#pragma once
#define _CONST_X_STRING 1
#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <cstdint>

#include "screen/grid.h"

namespace velbrin {

struct AppResources {
    Pixel foreground;
    Pixel background;
    Bool justify;
    Bool reverseVideo;
    Font normal;
    Font bold;
    Font italic;
    Font mono;
    String wide;
    String high;
    String border;
    int undoLevels;
};

struct FontInfo {
    Font id;
    XFontStruct* metrics;
    int width;    // max_bounds
    int ascent;
    int descent;
    int16_t charWidth[256];   // XTextWidth of each single byte, so runs measure without a request
    bool hasGlyph[256];       // whether the font draws each of the first 256 characters
    bool wide;                // a two-byte font (ISO 10646): drawn with the 16-bit calls
};
// The metrics of the font's glyph for Unicode character `ch`, or null when it has none.
const XCharStruct* glyphOf(const XFontStruct* metrics, unsigned ch);
constexpr int fontNormal = 0, fontBold = 1, fontItalic = 2, fontMono = 3;
extern const uint8_t styleFont[6];

constexpr int keyQueueCapacity = 32;

// The X front end's state that set-up, the renderer and the event handlers share.
struct XState {
    AppResources appResources = {};
    FontInfo fontTable[4] = {};
    int textColumns = 80, textRows = 32;
    int maxAscent = 0, maxDescent = 0, lineHeight = 1, areaWidth = 1, areaHeight = 1, borderWidth = 8;
    int monoWidth = 1;
    bool colourAvailable = false;
    Pixel colourPixels[8] = {};

    Widget shellWidget = nullptr;
    Widget drawingWidget = nullptr;
    GC drawingGC = nullptr;
    Pixmap rowPixmap = 0;

    // Renderer state changed by the event handlers.
    bool exposedOnce = false;
    bool hasFocus = false;

    uint8_t keyQueue[keyQueueCapacity] = {};
    int keyCount = 0;
    // Rows 0 .. staleRowsEnd - 1 may show stale pixels after scroll copies over covered
    // parts; the key wait repaints them once the reports have been read.
    int staleRowsEnd = 0;
};
extern XState xstate;

// Styles outside 1..6 (print_char can set any byte) are drawn as roman.
inline const FontInfo& fontOfStyle(int style) {
    return xstate.fontTable[styleFont[(style >= 1 && style <= 6 ? style : 1) - 1]];
}
inline bool isReverseStyle(int style) { return style == styleReverse || style == styleFixedReverse; }

// Start-up (xfront/setup.cpp).
void initialiseToolkit(int& argc, char** argv);
void createWindow();
void markNoColour();
// Turns the size resources into counts: wide/high below 1 take 80/32, a negative
// border takes 8; the counts are then limited so the window stays within X's 16-bit sizes.
void convertSizes(const char* wide, const char* high, const char* border);

// Renderer (xfront/render.cpp).
int drawRun(int x, const uint16_t* characters, int length, const ScreenCell& attributes);
Pixel textPixel(int colour);
Pixel backgroundPixel(int colour);
int cursorPixelX();
inline int cursorPixelWidth() { return xstate.monoWidth / 3 > 0 ? xstate.monoWidth / 3 : 1; }

// Events and actions (xfront/events.cpp).
void onExpose(Widget widget, XtPointer data, XEvent* event, Boolean* continueDispatch);
void onGraphicsExpose(Widget widget, XtPointer data, XEvent* event, Boolean* continueDispatch);
void repairStaleRows();
void onFocusChange(Widget widget, XtPointer data, XEvent* event, Boolean* continueDispatch);
void justifyAction(Widget widget, XEvent* event, String* params, Cardinal* count);
void reverseAction(Widget widget, XEvent* event, String* params, Cardinal* count);
void keysAction(Widget widget, XEvent* event, String* params, Cardinal* count);
// Appends the bytes of one key, or none when they do not all fit.
void queueKeyBytes(const uint8_t* bytes, int count);
// Repaints the rows that the pixel band y .. y + height - 1 of the window touches, bottom first.
void repaintBand(int y, int height);

}  // namespace velbrin
