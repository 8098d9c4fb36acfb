// Toolkit start-up, resources, fonts, colours and the one window.
#include <X11/StringDefs.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/story.h"
#include "persist/persist.h"
#include "screen/output.h"
#include "xfront/xfront.h"

namespace velbrin {

XState xstate;
const uint8_t styleFont[6] = {fontNormal, fontNormal, fontBold, fontItalic, fontMono, fontMono};

static const char* programName = "velbrin";

#define RESOURCE(type_of, name, cls, type, field, def) \
    {name, cls, type, sizeof(type_of::field), XtOffsetOf(type_of, field), XtRString, const_cast<char*>(def)}

static XtResource resourceTable[] = {
    RESOURCE(AppResources, "foreground", "Foreground", XtRPixel, foreground, "Black"),
    RESOURCE(AppResources, "background", "Background", XtRPixel, background, "White"),
    RESOURCE(AppResources, "justify", "Justify", XtRBool, justify, "true"),
    RESOURCE(AppResources, "reverseVideo", "ReverseVideo", XtRBool, reverseVideo, "false"),
    RESOURCE(AppResources, "normal", "Normal", XtRFont, normal, "XtDefaultFont"),
    RESOURCE(AppResources, "bold", "Bold", XtRFont, bold, "XtDefaultFont"),
    RESOURCE(AppResources, "italic", "Italic", XtRFont, italic, "XtDefaultFont"),
    RESOURCE(AppResources, "mono", "Mono", XtRFont, mono, "XtDefaultFont"),
    RESOURCE(AppResources, "wide", "Wide", XtRString, wide, "80"),
    RESOURCE(AppResources, "high", "High", XtRString, high, "32"),
    RESOURCE(AppResources, "border", "Border", XtRString, border, "8"),
    RESOURCE(AppResources, "undoLevels", "UndoLevels", XtRInt, undoLevels, "100"),
};

// The same four font resources as names, only to say which font failed.
struct FontNames {
    String normal, bold, italic, mono;
};
static XtResource fontNameTable[] = {
    RESOURCE(FontNames, "normal", "Normal", XtRString, normal, "XtDefaultFont"),
    RESOURCE(FontNames, "bold", "Bold", XtRString, bold, "XtDefaultFont"),
    RESOURCE(FontNames, "italic", "Italic", XtRString, italic, "XtDefaultFont"),
    RESOURCE(FontNames, "mono", "Mono", XtRString, mono, "XtDefaultFont"),
};
static const char* const fontResourceNames[4] = {"normal", "bold", "italic", "mono"};

void initialiseToolkit(int& argc, char** argv) {
    if (argc > 0 && argv[0]) {
        const char* slash = std::strrchr(argv[0], '/');
        programName = slash ? slash + 1 : argv[0];
    }
    // A display that cannot be opened ends the program here with the toolkit's own
    // message and a non-zero status.
    xstate.shellWidget = XtInitialize(argv[0], "Velbrin", nullptr, 0, &argc, argv);
}

// atoi, but a value beyond int saturates instead of being undefined.
static int parseCount(const char* text) {
    if (!text) return 0;
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

void convertSizes(const char* wide, const char* high, const char* border) {
    xstate.textColumns = parseCount(wide ? wide : "80");
    if (xstate.textColumns < 1) xstate.textColumns = 80;
    xstate.textRows = parseCount(high ? high : "32");
    if (xstate.textRows < 1) xstate.textRows = 32;
    xstate.borderWidth = parseCount(border ? border : "8");
    if (xstate.borderWidth < 0) xstate.borderWidth = 8;
}

// X window sizes are 16-bit: larger requests would end the program with a protocol error.
static void limitToWindowSystem() {
    constexpr int maxWindow = 32767;
    if (xstate.borderWidth > maxWindow / 4) xstate.borderWidth = maxWindow / 4;
    int room = maxWindow - 2 * xstate.borderWidth;
    if (xstate.textColumns > room / xstate.monoWidth) xstate.textColumns = room / xstate.monoWidth > 0 ? room / xstate.monoWidth : 1;
    if (xstate.textRows > room / xstate.lineHeight) xstate.textRows = room / xstate.lineHeight > 0 ? room / xstate.lineHeight : 1;
}

static XFontStruct* fallbackFont(Display* display, int index, const char* name) {
    std::fprintf(stderr, "%s: cannot use font \"%s\" for %s; using the default font\n", programName,
                 name ? name : "", fontResourceNames[index]);
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    if (!font) {
        std::fprintf(stderr, "%s: the server has no usable font\n", programName);
        std::exit(1);
    }
    return font;
}

// The toolkit's font converter opens fonts without waiting for the answer, so a name the
// server does not know comes back later as an error that would end the program. While the
// fonts are converted and measured such errors are ignored: the font then measures as
// missing and is replaced.
static XErrorHandler previousErrorHandler = nullptr;

static int ignoreMissingFonts(Display* display, XErrorEvent* error) {
    if ((error->error_code == BadName && error->request_code == X_OpenFont) ||
        (error->error_code == BadFont && error->request_code == X_QueryFont))
        return 0;
    return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

static void measureFonts(Display* display) {
    FontNames names{};
    XtGetApplicationResources(xstate.shellWidget, &names, fontNameTable, XtNumber(fontNameTable), nullptr, 0);
    const Font ids[4] = {xstate.appResources.normal, xstate.appResources.bold, xstate.appResources.italic, xstate.appResources.mono};
    const char* const nameOf[4] = {names.normal, names.bold, names.italic, names.mono};
    xstate.maxAscent = xstate.maxDescent = 0;
    for (int i = 0; i < 4; ++i) {
        FontInfo& info = xstate.fontTable[i];
        info.id = ids[i];
        info.metrics = info.id ? XQueryFont(display, info.id) : nullptr;
        if (!info.metrics) {
            info.metrics = fallbackFont(display, i, nameOf[i]);
            info.id = info.metrics->fid;
        }
        info.width = info.metrics->max_bounds.width;
        info.ascent = info.metrics->max_bounds.ascent;
        info.descent = info.metrics->max_bounds.descent;
        info.wide = info.metrics->max_byte1 > 0 || info.metrics->max_char_or_byte2 > 255;
        for (int c = 0; c < 256; ++c) {
            char ch = static_cast<char>(c);
            int width = XTextWidth(info.metrics, &ch, 1);
            info.charWidth[c] = static_cast<int16_t>(width > 0 ? width : 0);
            info.hasGlyph[c] = glyphOf(info.metrics, static_cast<unsigned>(c)) != nullptr;
        }
        if (info.ascent > xstate.maxAscent) xstate.maxAscent = info.ascent;
        if (info.descent > xstate.maxDescent) xstate.maxDescent = info.descent;
    }
    // A font with no width or height would give a window X cannot create.
    xstate.monoWidth = xstate.fontTable[fontMono].width > 0 ? xstate.fontTable[fontMono].width : 1;
    xstate.lineHeight = xstate.maxAscent + xstate.maxDescent > 0 ? xstate.maxAscent + xstate.maxDescent : 1;
}

void markNoColour() {
    if (isVersion4Plus()) writeByte(header::flags1, flags1() & ~0x20u);
    // The identification written at every (re)start then tells the story there is no colour.
    displayHasColour = false;
}

static void allocateColours(Display* display) {
    int screen = DefaultScreen(display);
    xstate.colourAvailable = false;
    if (DefaultDepth(display, screen) < 4) return;
    Colormap map = DefaultColormap(display, screen);
    for (int order = 0; order < 8; ++order) {
        XColor colour{};
        colour.red = (order & 1) ? 65535 : 0;
        colour.green = (order & 2) ? 65535 : 0;
        colour.blue = order >= 4 ? 65535 : 0;
        colour.flags = DoRed | DoGreen | DoBlue;
        if (!XAllocColor(display, map, &colour)) return;
        xstate.colourPixels[order] = colour.pixel;
    }
    xstate.colourAvailable = true;
}

static XtActionsRec actionTable[] = {
    {"justify", justifyAction},
    {"reverse", reverseAction},
    {"keys", keysAction},
};

void createWindow() {
    Display* display = XtDisplay(xstate.shellWidget);
    XSync(display, False);
    previousErrorHandler = XSetErrorHandler(ignoreMissingFonts);
    XtGetApplicationResources(xstate.shellWidget, &xstate.appResources, resourceTable, XtNumber(resourceTable), nullptr, 0);
    if (xstate.appResources.reverseVideo) {
        Pixel swap = xstate.appResources.foreground;
        xstate.appResources.foreground = xstate.appResources.background;
        xstate.appResources.background = swap;
    }
    convertSizes(xstate.appResources.wide, xstate.appResources.high, xstate.appResources.border);
    setUndoLevels(xstate.appResources.undoLevels);
    measureFonts(display);
    XSync(display, False);
    XSetErrorHandler(previousErrorHandler);
    limitToWindowSystem();
    xstate.areaWidth = xstate.textColumns * xstate.monoWidth;
    xstate.areaHeight = xstate.textRows * xstate.lineHeight;
    int windowWidth = xstate.areaWidth + 2 * xstate.borderWidth;
    int windowHeight = xstate.areaHeight + 2 * xstate.borderWidth;

    Arg args[2];
    XtSetArg(args[0], XtNwidth, static_cast<Dimension>(windowWidth));
    XtSetArg(args[1], XtNheight, static_cast<Dimension>(windowHeight));
    xstate.drawingWidget = XtCreateManagedWidget("Velbrin", widgetClass, xstate.shellWidget, args, 2);

    allocateColours(display);
    if (!xstate.colourAvailable) markNoColour();
    sizeGrid(xstate.textRows, xstate.textColumns);

    int screen = DefaultScreen(display);
    xstate.drawingGC = XCreateGC(display, RootWindow(display, screen), 0, nullptr);
    // Copies from the row pixmap can never be incomplete; only scrollCopyUp asks for exposures.
    XSetGraphicsExposures(display, xstate.drawingGC, False);

    XtAddEventHandler(xstate.drawingWidget, ExposureMask, False, onExpose, nullptr);
    XtAddEventHandler(xstate.drawingWidget, NoEventMask, True, onGraphicsExpose, nullptr);
    XtAddEventHandler(xstate.shellWidget, FocusChangeMask | EnterWindowMask | LeaveWindowMask, False, onFocusChange,
                      nullptr);
    XtAddActions(actionTable, XtNumber(actionTable));
    XtAugmentTranslations(xstate.drawingWidget, XtParseTranslationTable("<Key>: keys()"));
    XtAugmentTranslations(xstate.shellWidget, XtParseTranslationTable("<Key>: keys()"));

    XtSetMappedWhenManaged(xstate.shellWidget, False);
    XtRealizeWidget(xstate.shellWidget);

    Window shellWindow = XtWindow(xstate.shellWidget);
    XSizeHints* sizeHints = XAllocSizeHints();
    if (sizeHints) {
        sizeHints->flags = PMinSize | PMaxSize;
        sizeHints->min_width = sizeHints->max_width = windowWidth;
        sizeHints->min_height = sizeHints->max_height = windowHeight;
    }
    XWMHints* wmHints = XAllocWMHints();
    if (wmHints) {
        wmHints->flags = InputHint | StateHint;
        wmHints->input = True;
        wmHints->initial_state = NormalState;
    }
    XSetWMProperties(display, shellWindow, nullptr, nullptr, nullptr, 0, sizeHints, wmHints, nullptr);
    if (sizeHints) XFree(sizeHints);
    if (wmHints) XFree(wmHints);
    XMapWindow(display, shellWindow);

    xstate.rowPixmap = XCreatePixmap(display, XtWindow(xstate.drawingWidget), static_cast<unsigned>(xstate.areaWidth),
                              static_cast<unsigned>(xstate.lineHeight),
                              static_cast<unsigned>(DefaultDepthOfScreen(XtScreen(xstate.shellWidget))));
    printBanner();
}

}  // namespace velbrin
