// The X front end: window set-up, the row renderer, events and actions.
#pragma once
#define _CONST_X_STRING 1
#include <X11/Intrinsic.h>
#include <X11/Xlib.h>
#include <X11/Xft/Xft.h>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/grid.h"

namespace velbrin {

struct AppResources {
    Pixel foreground;
    Pixel background;
    Bool justify;
    Bool reverseVideo;
    String normal;   // fontconfig names, or core font names (XLFDs and aliases)
    String bold;
    String italic;
    String boldItalic;
    String mono;
    String monoBold;
    String monoItalic;
    String monoBoldItalic;
    String wide;
    String high;
    String margin;
    String border;   // the older name of margin, used where margin is not given
    String textWidth;
    String lineSpacing;
    int undoLevels;
    String saveFormat;
    int saveLines;
    String speechCommand;   // empty: no speech
    Bool autosave;
    String saveDirectory;   // null: each story's own folder
};

// One of the eight faces: an Xft font, or a core font where the resource names one. The
// graphics font is none of them: it has only its widths, one column each character.
struct FontInfo {
    XftFont* xft;
    Font id;                 // core font only
    XFontStruct* metrics;    // core font only
    int width;               // core: max_bounds; Xft: the widest advance
    int ascent;
    int descent;
    bool wide;               // a two-byte core font (ISO 10646): drawn with the 16-bit calls
    // Per character, filled on first use so that runs measure without a request:
    // 0 = not measured yet, else glyphMeasured | (glyphPresent if the font has it) | the
    // width of what is drawn for it (the '?' for a missing character).
    mutable uint16_t measured[65536];
};
constexpr uint16_t glyphMeasured = 0x8000, glyphPresent = 0x4000, glyphWidthMask = 0x3FFF;
// The metrics of the core font's glyph for Unicode character `ch`, or null when it has none.
const XCharStruct* glyphOf(const XFontStruct* metrics, unsigned ch);
// The measured entry of `ch` in `font`, measuring it the first time.
uint16_t measureGlyph(const FontInfo& font, unsigned ch);
inline uint16_t glyphEntry(const FontInfo& font, unsigned ch) {
    uint16_t entry = font.measured[ch & 0xFFFF];
    return entry ? entry : measureGlyph(font, ch & 0xFFFF);
}
inline int glyphWidth(const FontInfo& font, unsigned ch) { return glyphEntry(font, ch) & glyphWidthMask; }
// The faces in the order of the style bits bold (1), italic (2) and fixed pitch (4), so
// that a style's face is its bits 1 to 3; then the graphics font.
constexpr int fontNormal = 0, fontBold = 1, fontItalic = 2, fontBoldItalic = 3, fontMono = 4, fontMonoBold = 5,
              fontMonoItalic = 6, fontMonoBoldItalic = 7, fontGraphics = 8;
constexpr int faceCount = 8;

constexpr int keyQueueCapacity = 32;
constexpr int pasteCapacity = 256;

// A place in the lower window's text: a line number (screen/scrollback.h) and the boundary
// before flow cell `column`.
struct TextPoint {
    long line;
    int column;
};
inline bool operator<(const TextPoint& a, const TextPoint& b) {
    return a.line < b.line || (a.line == b.line && a.column < b.column);
}

// The mouse selection: what is highlighted, and the text offered as PRIMARY (or CLIPBOARD).
struct SelectionState {
    bool shown = false;        // from..to is highlighted
    bool dragging = false;
    TextPoint anchor = {}, from = {}, to = {};   // from < to, half-open
    int unit = 1;              // 1 characters, 2 words, 3 lines: the clicks that began it
    Time lastClick = 0;
    TextPoint lastClickAt = {};
    char* text = nullptr;      // UTF-8, owned through XtMalloc
};

// The X front end's state that set-up, the renderer and the event handlers share.
struct XState {
    AppResources appResources = {};
    FontInfo fontTable[faceCount + 1] = {};
    int textColumns = 80, textRows = 32;
    int maxAscent = 0, maxDescent = 0, lineHeight = 1, areaWidth = 1, areaHeight = 1;
    int monoWidth = 1;
    int windowWidth = 1, windowHeight = 1;   // at least the text area and its margins
    // The page: the blank margin on every side, in pixels; the widest text area (0, none);
    // the pixels added below each line. The text area is centred across the window, `margin`
    // below its top: its top left corner is (areaX, areaY).
    int margin = 20, textWidthLimit = 0, lineSpacing = 0;
    int pixelScale = 1;   // the dpi in 96ths, rounded: the cursor frame's line width
    int areaX = 20, areaY = 20;
    Pixel marginPixel = 0;   // the colour the margins were last painted in
    const char* programName = "velbrin";
    bool freshStart = false;   // -new: the story starts afresh, whatever its autosave
    bool resumedTitle = false;   // the title says the game was resumed, until the first key
    Atom wmProtocols = None, wmDeleteWindow = None;
    bool colourAvailable = false;
    // A true-colour visual: a colour's pixel is its red, green and blue put in place.
    bool trueColourVisual = false;
    struct Channel {
        int shift, bits;
    } channels[3] = {};   // red, green, blue
    // Otherwise the pixels of the colours used so far, allocated once each, and the eight
    // colours allocated at the start, the nearest of which stands in when the colormap is full.
    struct CachedTrueColour {
        uint16_t colour;   // a cell colour; 0 for an empty slot
        XftColor xft;
    } trueColours[64] = {};
    XColor basicColours[8] = {};
    // Xft colours of the pixels drawn so far, looked up once each.
    struct CachedColour {
        Pixel pixel;
        XftColor colour;
    } xftColours[24] = {};
    int xftColourCount = 0;

    Widget shellWidget = nullptr;
    Widget drawingWidget = nullptr;
    GC drawingGC = nullptr;
    Pixmap rowPixmap = 0;
    XftDraw* rowDraw = nullptr;   // Xft drawing into rowPixmap

    // Renderer state changed by the event handlers.
    bool exposedOnce = false;
    bool hasFocus = false;

    uint8_t keyQueue[keyQueueCapacity] = {};
    int keyCount = 0;
    // Pasted text, typed into the line being edited before any key.
    uint8_t pasteQueue[pasteCapacity] = {};
    int pasteCount = 0;
    SelectionState selection;
    // Rows 0 .. staleRowsEnd - 1 may show stale pixels after scroll copies over covered
    // parts; the key wait repaints them once the reports have been read.
    int staleRowsEnd = 0;
};
extern XState xstate;

inline const FontInfo& fontOfStyle(int style) {
    return xstate.fontTable[(style & styleGraphics) ? fontGraphics : (style >> 1) & 7];
}
inline bool isReverseStyle(int style) { return style & styleReverse; }

// Start-up (xfront/setup.cpp).
void initialiseToolkit(int& argc, char** argv);
// The resources sound and soundVolume, into soundOptions.
void readSoundSettings();
void createWindow();
// Adds " (resumed)" to the window's title, or takes it away again (the first key).
void showResumedInTitle(bool shown);
// SIGTERM and SIGHUP end the program cleanly, also while it waits for X events.
void watchStopSignals();
void markNoColour();
// The window's size: a -geometry size gives the columns and rows that fit it, and the
// text area is reduced to fit the screen of the given size, with a note on standard error.
void fitWindow(int screenWidth, int screenHeight);
// The window has a new size, or its cells have (a zoom): the text area, the row pixmap,
// the grid and the header follow it.
void followWindowSize(int width, int height, bool cellsChanged = false);
// The name each face was opened with, its resource's or its fallback's.
const char* openedFontName(int face);
// An em: the normal font's size in pixels.
int normalEm(Display* display);
// From the faces in the table: the cell, the line height, the graphics font and the page.
void measureCells(Display* display);
void onConfigure(Widget widget, XtPointer data, XEvent* event, Boolean* continueDispatch);
// Turns the size resources into counts: wide/high below 1 take 80/32; the counts are then
// limited so the window stays within X's 16-bit sizes.
void convertSizes(const char* wide, const char* high);
// The page resources at the fonts' dpi (lengths are pixels at 96 dpi, the text width ems of
// the normal font, `em` pixels). A value not a number or negative takes the default: a
// margin 20, a text width 40 (0 is no limit), a line spacing 0.
void convertPage(const char* margin, const char* textWidth, const char* lineSpacing, double dpi, int em);
// The columns of the text area in a window `width` pixels wide: those within its margins,
// and within the text width.
int columnsFitting(long width);
// Centres the text area of areaWidth pixels across the window.
void placeTextArea();
// The red, green and blue of a pixel of the default colormap.
XColor rgbOf(Pixel pixel);
// The Z-machine colour (2 to 9) nearest to a pixel, for the header's default colours.
int nearestColourNumber(Pixel pixel);
// A pixel's colour as 15 bits (red in bits 0 to 4, green 5 to 9, blue 10 to 14).
uint16_t trueColourOf(Pixel pixel);
// Tells the story the default colours: those of the foreground and background resources.
void reportResourceColours();

// Renderer (xfront/render.cpp).
int drawRun(int x, const uint16_t* characters, int length, const ScreenCell& attributes);
// The drawing of a graphics font character (chars/font3.h) as rectangles from the top left
// of a cell of monoWidth by lineHeight; empty for a character without a drawing.
const std::vector<XRectangle>& graphicsShape(uint16_t ch);
// The colour a cell colour is drawn in: the text or page resource for the default, else
// the exact colour, or on a display without it the nearest that it has.
XftColor drawnColour(uint16_t colour, Pixel defaultPixel);
inline Pixel textPixel(uint16_t colour) { return drawnColour(colour, xstate.appResources.foreground).pixel; }
inline Pixel backgroundPixel(uint16_t colour) { return drawnColour(colour, xstate.appResources.background).pixel; }
// Sets up drawnColour for the display's default visual.
void prepareTrueColours();
int cursorPixelX();
// The x of each cell boundary 0..n of the first n flow cells of a line, as drawn.
void cellPositions(const ScreenLine& line, int n, int* xs);
inline int cursorPixelWidth() { return xstate.monoWidth / 3 > 0 ? xstate.monoWidth / 3 : 1; }
// The page colour of the margins: the background the lower window's text goes on, as an
// empty row shows it.
Pixel marginColour();
// Paints the margins (all around the text area, out to the window's edges) in `pixel`, and
// makes it the window's background so that the server paints exposed margins alike.
void paintMargins(Pixel pixel);

// The version 6 screen's surface (xfront/v6surface.cpp): shows its band of rows y ..
// y + height - 1 (pixels of the text area) in the window.
void presentV6Band(int y, int height);
// The version 6 cursor over the surface while a wait shows the cursor (xfront/v6surface.cpp).
void presentV6Caret();

// Events and actions (xfront/events.cpp).
void onExpose(Widget widget, XtPointer data, XEvent* event, Boolean* continueDispatch);
void onGraphicsExpose(Widget widget, XtPointer data, XEvent* event, Boolean* continueDispatch);
void repairStaleRows();
void onFocusChange(Widget widget, XtPointer data, XEvent* event, Boolean* continueDispatch);
void justifyAction(Widget widget, XEvent* event, String* params, Cardinal* count);
void reverseAction(Widget widget, XEvent* event, String* params, Cardinal* count);
// toggleSpeech(): speech off, or on again (speechCommand).
void toggleSpeechAction(Widget widget, XEvent* event, String* params, Cardinal* count);
// The window manager's close (WM_DELETE_WINDOW) ends the program with status 0.
void onClientMessage(Widget widget, XtPointer data, XEvent* event, Boolean* continueDispatch);
// Ends the program when the X connection is lost, with a message and status 1.
int onConnectionLost(Display* display);
// Handles the window's events other than keys, without waiting: the loop's attend hook.
void attendToWindow();
// Asks the running story for attendToWindow every few tens of milliseconds of CPU time.
void startWindowAttention();
void keysAction(Widget widget, XEvent* event, String* params, Cardinal* count);
// saveScrollback(): the scrollback and the screen to a file the player names.
void saveScrollbackAction(Widget widget, XEvent* event, String* params, Cardinal* count);
// scrollBack(N[, page]) and scrollForward(N[, page]): the view by lines or pages.
void scrollBackAction(Widget widget, XEvent* event, String* params, Cardinal* count);
void scrollForwardAction(Widget widget, XEvent* event, String* params, Cardinal* count);

// Zooming (xfront/zoom.cpp). Each step scales every face's pixel size at start-up by
// zoomRatio, rounded to whole pixels; level 0 is the start-up fonts themselves.
constexpr double zoomRatio = 1.2;
int zoomedSize(double base, int level);
// The level nearest `level` at which an em of `em` pixels (at level 0) stays at least 6
// pixels and at most four times its own.
int clampZoomLevel(int level, int em);
void zoomTo(int level);
int currentZoomLevel();
// zoom(N): N steps larger (negative: smaller); zoom(0) back to the start-up fonts.
void zoomAction(Widget widget, XEvent* event, String* params, Cardinal* count);

// Selection and paste (xfront/selection.cpp).
void selectStartAction(Widget widget, XEvent* event, String* params, Cardinal* count);
void selectExtendAction(Widget widget, XEvent* event, String* params, Cardinal* count);
// selectEnd(SELECTION...): offers the selected text as each named selection (PRIMARY).
void selectEndAction(Widget widget, XEvent* event, String* params, Cardinal* count);
// pasteSelection(SELECTION): types the selection's text into the line being edited.
void pasteSelectionAction(Widget widget, XEvent* event, String* params, Cardinal* count);
// Keeps the buttons held for read_mouse.
void followMouseButtons(Widget widget, XtPointer, XEvent* event, Boolean* continueDispatch);
// Keeps what can be typed of pasted Unicode text, up to its first line end.
void queuePastedText(const uint32_t* characters, int count);
// The selected text, UTF-8, lines joined by new lines without their trailing blanks; the
// graphics font as the Unicode characters that stand for its drawings.
std::string selectedText();
// Whether flow cell `column` of the row is highlighted; its highlighted span in cells.
bool selectedSpan(int row, int length, int& first, int& end);
// Appends the bytes of one key, or none when they do not all fit.
void queueKeyBytes(const uint8_t* bytes, int count);
// Repaints the rows that the pixel band y .. y + height - 1 of the window touches, bottom first.
void repaintBand(int y, int height);

}  // namespace velbrin
