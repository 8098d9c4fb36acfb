// Toolkit start-up, resources, fonts, colours and the one window.
#include <X11/StringDefs.h>
#include <X11/Xutil.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "input/input.h"
#include "machine/state.h"
#include "machine/story.h"
#include "persist/autosave.h"
#include "persist/persist.h"
#include "screen/output.h"
#include "screen/scrollback.h"
#include "screen/v6.h"
#include "sound/sound.h"
#include "text/status.h"
#include "xfront/icon.h"
#include "xfront/typing.h"
#include "xfront/xfront.h"

// After xfront.h, which chooses the toolkit's string type before any toolkit header.
#include <X11/Shell.h>

namespace velbrin {

XState xstate;

// Defaults are given as strings whatever the field's type, and the toolkit converts them, so "100"
// becomes an int and "Black" a pixel. The size and offset come from the field itself, so the named
// type must agree with the field's declaration.
#define RESOURCE(type_of, name, cls, type, field, def) \
    {name, cls, type, sizeof(type_of::field), XtOffsetOf(type_of, field), XtRString, const_cast<char*>(def)}

// The default fonts: Debian's DejaVu families (fonts-dejavu-core), the same as in the
// installed resource file, so that a window without that file looks the same.
static const char* const defaultFontNames[faceCount] = {
    "DejaVu Serif-12",     "DejaVu Serif-12:bold",     "DejaVu Serif-12:italic",     "DejaVu Serif-12:bold:italic",
    "DejaVu Sans Mono-11", "DejaVu Sans Mono-11:bold", "DejaVu Sans Mono-11:oblique", "DejaVu Sans Mono-11:bold:oblique"};

static XtResource resourceTable[] = {
    RESOURCE(AppResources, "foreground", "Foreground", XtRPixel, foreground, "Black"),
    RESOURCE(AppResources, "background", "Background", XtRPixel, background, "White"),
    RESOURCE(AppResources, "justify", "Justify", XtRBool, justify, "true"),
    RESOURCE(AppResources, "reverseVideo", "ReverseVideo", XtRBool, reverseVideo, "false"),
    RESOURCE(AppResources, "normal", "Normal", XtRString, normal, defaultFontNames[fontNormal]),
    RESOURCE(AppResources, "bold", "Bold", XtRString, bold, defaultFontNames[fontBold]),
    RESOURCE(AppResources, "italic", "Italic", XtRString, italic, defaultFontNames[fontItalic]),
    RESOURCE(AppResources, "boldItalic", "BoldItalic", XtRString, boldItalic, defaultFontNames[fontBoldItalic]),
    RESOURCE(AppResources, "mono", "Mono", XtRString, mono, defaultFontNames[fontMono]),
    RESOURCE(AppResources, "monoBold", "MonoBold", XtRString, monoBold, defaultFontNames[fontMonoBold]),
    RESOURCE(AppResources, "monoItalic", "MonoItalic", XtRString, monoItalic, defaultFontNames[fontMonoItalic]),
    RESOURCE(AppResources, "monoBoldItalic", "MonoBoldItalic", XtRString, monoBoldItalic,
             defaultFontNames[fontMonoBoldItalic]),
    RESOURCE(AppResources, "wide", "Wide", XtRString, wide, "80"),
    RESOURCE(AppResources, "high", "High", XtRString, high, "32"),
    RESOURCE(AppResources, "margin", "Margin", XtRString, margin, static_cast<const char*>(nullptr)),
    RESOURCE(AppResources, "border", "Border", XtRString, border, static_cast<const char*>(nullptr)),
    RESOURCE(AppResources, "textWidth", "TextWidth", XtRString, textWidth, "40"),
    RESOURCE(AppResources, "lineSpacing", "LineSpacing", XtRString, lineSpacing, "0"),
    RESOURCE(AppResources, "undoLevels", "UndoLevels", XtRInt, undoLevels, "100"),
    RESOURCE(AppResources, "saveFormat", "SaveFormat", XtRString, saveFormat, "native"),
    RESOURCE(AppResources, "saveLines", "SaveLines", XtRInt, saveLines, "5000"),
    RESOURCE(AppResources, "speechCommand", "SpeechCommand", XtRString, speechCommand, ""),
    RESOURCE(AppResources, "autosave", "Autosave", XtRBool, autosave, "true"),
    RESOURCE(AppResources, "saveDirectory", "SaveDirectory", XtRString, saveDirectory, static_cast<const char*>(nullptr)),
};

// Read before the story is loaded, whose header says whether sounds are offered.
struct SoundResources {
    Boolean sound;
    int soundVolume;
};
static XtResource soundResourceTable[] = {
    RESOURCE(SoundResources, "sound", "Sound", XtRBoolean, sound, "true"),
    RESOURCE(SoundResources, "soundVolume", "SoundVolume", XtRInt, soundVolume, "100"),
};

// The command-line options beyond the toolkit's own, each one a resource.
static XrmOptionDescRec commandLineOptions[] = {
    {const_cast<char*>("--save-dir"), const_cast<char*>("*saveDirectory"), XrmoptionSepArg, nullptr},
    {const_cast<char*>("-nosound"), const_cast<char*>("*sound"), XrmoptionNoArg, const_cast<char*>("false")},
};

static const char* const fontResourceNames[faceCount] = {"normal", "bold",     "italic",     "boldItalic",
                                                         "mono",   "monoBold", "monoItalic", "monoBoldItalic"};

void initialiseToolkit(int& argc, char** argv) {
    if (argc > 0 && argv[0]) {
        const char* slash = std::strrchr(argv[0], '/');
        xstate.programName = slash ? slash + 1 : argv[0];
    }
    // A display that cannot be opened ends the program here with the toolkit's own
    // message and a non-zero status.
    xstate.shellWidget = XtInitialize(argv[0], "Velbrin", commandLineOptions, XtNumber(commandLineOptions), &argc, argv);
}

void readSoundSettings() {
    SoundResources r{};
    XtGetApplicationResources(xstate.shellWidget, &r, soundResourceTable, XtNumber(soundResourceTable), nullptr, 0);
    soundOptions.enabled = r.sound;
    soundOptions.volumePercent = std::clamp(r.soundVolume, 0, 100);
}

// atoi, but a value beyond int saturates instead of being undefined.
static int parseCount(const char* text) {
    // Null and text without leading digits both give 0, and anything after the digits is ignored:
    // "80x" gives 80.
    if (!text) return 0;
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

void convertSizes(const char* wide, const char* high) {
    xstate.textColumns = parseCount(wide ? wide : "80");
    if (xstate.textColumns < 1) xstate.textColumns = 80;
    xstate.textRows = parseCount(high ? high : "32");
    if (xstate.textRows < 1) xstate.textRows = 32;
}

// A length or count of the page resources: `fallback` unless the text is a number, not
// negative; large values are held far below what would overflow the window's sizes.
static double parseLength(const char* text, double fallback) {
    if (!text) return fallback;
    char* end = nullptr;
    double value = std::strtod(text, &end);
    while (end && *end == ' ') ++end;
    if (end == text || (end && *end) || !(value >= 0)) return fallback;
    return std::min(value, 100000.0);
}

void convertPage(const char* margin, const char* textWidth, const char* lineSpacing, double dpi, int em) {
    // Lengths are given at 96 dpi, the fonts' sizes are points: both grow with the dpi.
    const double scale = dpi > 0 ? dpi / 96 : 1;
    // A quarter of X's largest window each, so that the window's sizes stay within 16 bits.
    auto pixels = [](double length) { return static_cast<int>(std::min(length + 0.5, 32767.0 / 4)); };
    xstate.margin = pixels(parseLength(margin, 20) * scale);
    xstate.textWidthLimit = static_cast<int>(parseLength(textWidth, 40) * std::max(em, 1) + 0.5);
    xstate.lineSpacing = pixels(parseLength(lineSpacing, 0) * scale);
    xstate.pixelScale = std::max(1, pixels(scale));
}

int columnsFitting(long width) {
    long columns = (width - 2L * xstate.margin) / xstate.monoWidth;
    if (xstate.textWidthLimit > 0) columns = std::min(columns, long{xstate.textWidthLimit / xstate.monoWidth});
    return columns > 0 ? static_cast<int>(std::min(columns, long{INT_MAX})) : 1;
}

void placeTextArea() {
    xstate.areaX = std::max(xstate.margin, (xstate.windowWidth - xstate.areaWidth) / 2);
    xstate.areaY = xstate.margin;
}

// X window sizes are 16-bit: larger requests would end the program with a protocol error.
static void limitToWindowSystem() {
    constexpr int maxWindow = 32767;
    int room = maxWindow - 2 * xstate.margin;
    if (xstate.textColumns > room / xstate.monoWidth) xstate.textColumns = room / xstate.monoWidth > 0 ? room / xstate.monoWidth : 1;
    if (xstate.textRows > room / xstate.lineHeight) xstate.textRows = room / xstate.lineHeight > 0 ? room / xstate.lineHeight : 1;
}

// The shell's -geometry: XParseGeometry's flags, 0 when there is none.
static int parseGeometry(int& x, int& y, unsigned& width, unsigned& height) {
    // XParseGeometry writes only the parts it finds, so callers set the four values beforehand and
    // look at the flags before using them.
    String geometry = nullptr;
    if (xstate.shellWidget) XtVaGetValues(xstate.shellWidget, XtNgeometry, &geometry, nullptr);
    return geometry ? XParseGeometry(geometry, &x, &y, &width, &height) : 0;
}

void fitWindow(int screenWidth, int screenHeight) {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    int given = parseGeometry(x, y, width, height);
    // A resumed game's window comes back at its size, unless another is asked for.
    int savedWidth = 0, savedHeight = 0;
    if (!(given & (WidthValue | HeightValue)) && autosavedWindow(savedWidth, savedHeight)) {
        given |= WidthValue | HeightValue;
        width = static_cast<unsigned>(savedWidth);
        height = static_cast<unsigned>(savedHeight);
    }
    const int frame = 2 * xstate.margin;
    auto fitting = [](long room, int step) { return room / step > 0 ? static_cast<int>(room / step) : 1; };
    if (given & WidthValue) xstate.textColumns = fitting(static_cast<long>(width) - frame, xstate.monoWidth);
    if (given & HeightValue) xstate.textRows = fitting(static_cast<long>(height) - frame, xstate.lineHeight);
    limitToWindowSystem();
    int screenColumns = fitting(screenWidth - frame, xstate.monoWidth);
    int screenRows = fitting(screenHeight - frame, xstate.lineHeight);
    bool reduced = xstate.textColumns > screenColumns || xstate.textRows > screenRows;
    if (reduced) {
        xstate.textColumns = std::min(xstate.textColumns, screenColumns);
        xstate.textRows = std::min(xstate.textRows, screenRows);
    }
    // The window is as wide as its columns ask; the text in it no wider than the text width.
    const int windowArea = xstate.textColumns * xstate.monoWidth;
    xstate.areaHeight = xstate.textRows * xstate.lineHeight;
    // A -geometry size is kept as asked where the text area fits in it and it fits the screen.
    auto side = [](bool asked, unsigned request, int least, int most) {
        return asked ? std::max(least, std::min(static_cast<int>(std::min(request, 32767u)), most)) : least;
    };
    xstate.windowWidth = side(given & WidthValue, width, windowArea + frame, std::max(screenWidth, windowArea + frame));
    xstate.windowHeight = side(given & HeightValue, height, xstate.areaHeight + frame, std::max(screenHeight, xstate.areaHeight + frame));
    xstate.textColumns = std::min(xstate.textColumns, columnsFitting(xstate.windowWidth));
    xstate.areaWidth = xstate.textColumns * xstate.monoWidth;
    placeTextArea();
    if (reduced)
        std::fprintf(stderr, "%s: the window would not fit the screen; using %d columns and %d rows\n",
                     xstate.programName, xstate.textColumns, xstate.textRows);
}

// A name the server knows as a core font (an XLFD, a pattern or an alias such as "fixed").
static bool isCoreFontName(Display* display, const char* name) {
    int count = 0;
    char** found = XListFonts(display, name, 1, &count);
    if (found) XFreeFontNames(found);
    return count > 0;
}

// Opens the font a resource names: a core font when the server knows the name, otherwise
// through fontconfig. An XLFD the server lacks fails rather than becoming fontconfig's guess.
static bool openFont(Display* display, const char* name, FontInfo& info) {
    // Every field is reset first because the fallback tries reuse the same FontInfo. Cleared
    // measurements make each width be taken again from the new font. A null xft later tells
    // measureGlyph to use the core font.
    info.xft = nullptr;
    info.metrics = nullptr;
    info.id = 0;
    info.wide = false;
    std::memset(info.measured, 0, sizeof info.measured);
    if (!name || !*name) return false;
    if (name[0] == '-' || isCoreFontName(display, name)) {
        info.metrics = XLoadQueryFont(display, name);
        if (!info.metrics) return false;
        info.id = info.metrics->fid;
        info.width = info.metrics->max_bounds.width;
        info.ascent = info.metrics->max_bounds.ascent;
        info.descent = info.metrics->max_bounds.descent;
        // True when the font has characters beyond code 255, which single-byte strings cannot
        // reach.
        info.wide = info.metrics->max_byte1 > 0 || info.metrics->max_char_or_byte2 > 255;
        return true;
    }
    info.xft = XftFontOpenName(display, DefaultScreen(display), name);
    if (!info.xft) return false;
    // The widest advance serves as the font's width. For the mono font this becomes the width of a
    // cell.
    info.width = info.xft->max_advance_width;
    info.ascent = info.xft->ascent;
    info.descent = info.xft->descent;
    return true;
}

// The name each face was opened with: its resource's, or the fallback's.
static const char* openedFontNames[faceCount] = {};

const char* openedFontName(int face) { return openedFontNames[face] ? openedFontNames[face] : ""; }

// A font that cannot be opened is replaced by the default of its role, then by "fixed".
static void openFontOrFallback(Display* display, int index, const char* name) {
    FontInfo& info = xstate.fontTable[index];
    openedFontNames[index] = name;
    if (openFont(display, name, info)) return;
    std::fprintf(stderr, "%s: cannot use font \"%s\" for %s; using the default font\n", xstate.programName,
                 name ? name : "", fontResourceNames[index]);
    openedFontNames[index] = defaultFontNames[index];
    if (openFont(display, defaultFontNames[index], info)) return;
    openedFontNames[index] = "fixed";
    if (openFont(display, "fixed", info)) return;
    std::fprintf(stderr, "%s: the server has no usable font\n", xstate.programName);
    std::exit(1);
}

// Measures one character and stores the result in font.measured, packed as a width with flag bits.
// openFont clears that table to 0, so glyphMeasured tells a character of width 0 from one not
// measured yet. The character must lie within the table.
uint16_t measureGlyph(const FontInfo& font, unsigned ch) {
    bool present;
    int width = 0;
    if (font.xft) {
        Display* display = XtDisplay(xstate.shellWidget);
        present = XftCharExists(display, font.xft, ch);
        if (present) {
            XGlyphInfo extents;
            FcChar16 c = static_cast<FcChar16>(ch);
            XftTextExtents16(display, font.xft, &c, 1, &extents);
            width = extents.xOff;
        }
    } else {
        const XCharStruct* glyph = font.metrics ? glyphOf(font.metrics, ch) : nullptr;
        present = glyph != nullptr;
        if (present) width = glyph->width;
    }
    // A missing character is drawn as '?' and takes its width.
    if (!present && ch != '?') width = glyphWidth(font, '?');
    width = width < 0 ? 0 : width > glyphWidthMask ? glyphWidthMask : width;
    uint16_t entry = static_cast<uint16_t>(glyphMeasured | (present ? glyphPresent : 0) | width);
    font.measured[ch] = entry;
    return entry;
}

// The dpi the fonts are opened at: the Xft.dpi resource, else the screen's own.
static double fontDpi(Display* display) {
    double dpi = 96;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return dpi;
    XftDefaultSubstitute(display, DefaultScreen(display), pattern);
    if (FcPatternGetDouble(pattern, FC_DPI, 0, &dpi) != FcResultMatch || !(dpi > 0)) dpi = 96;
    FcPatternDestroy(pattern);
    return dpi;
}

// An em: the normal font's size in pixels, as fontconfig opened it or as the core font's
// PIXEL_SIZE says; its height where neither tells.
int normalEm(Display* display) {
    const FontInfo& font = xstate.fontTable[fontNormal];
    double size = 0;
    if (font.xft && FcPatternGetDouble(font.xft->pattern, FC_PIXEL_SIZE, 0, &size) == FcResultMatch && size > 0)
        return static_cast<int>(size + 0.5);
    unsigned long value = 0;
    if (font.metrics && XGetFontProperty(font.metrics, XInternAtom(display, "PIXEL_SIZE", False), &value) && value > 0)
        return static_cast<int>(std::min(value, 10000ul));
    return std::max(font.ascent + font.descent, 1);
}

static void openFonts(Display* display) {
    const AppResources& r = xstate.appResources;
    const char* const names[faceCount] = {r.normal, r.bold, r.italic, r.boldItalic, r.mono, r.monoBold, r.monoItalic, r.monoBoldItalic};
    for (int i = 0; i < faceCount; ++i) openFontOrFallback(display, i, names[i]);
}

void measureCells(Display* display) {
    xstate.maxAscent = xstate.maxDescent = 0;
    for (int i = 0; i < faceCount; ++i) {
        const FontInfo& info = xstate.fontTable[i];
        if (info.ascent > xstate.maxAscent) xstate.maxAscent = info.ascent;
        if (info.descent > xstate.maxDescent) xstate.maxDescent = info.descent;
    }
    // A font with no width or height would give a window X cannot create.
    xstate.monoWidth = xstate.fontTable[fontMono].width > 0 ? xstate.fontTable[fontMono].width : 1;
    xstate.lineHeight = xstate.maxAscent + xstate.maxDescent > 0 ? xstate.maxAscent + xstate.maxDescent : 1;
    // The graphics font: every character one column wide, drawn from its drawing.
    FontInfo& graphics = xstate.fontTable[fontGraphics];
    graphics.width = xstate.monoWidth;
    graphics.ascent = xstate.maxAscent;
    graphics.descent = xstate.maxDescent;
    auto column = static_cast<uint16_t>(glyphMeasured | glyphPresent | std::min(xstate.monoWidth, int{glyphWidthMask}));
    std::fill(std::begin(graphics.measured), std::end(graphics.measured), column);
    // The page's lengths follow the fonts' dpi and em; the line spacing adds to the rows.
    const AppResources& r = xstate.appResources;
    convertPage(r.margin ? r.margin : r.border, r.textWidth, r.lineSpacing, fontDpi(display), normalEm(display));
    xstate.lineHeight += xstate.lineSpacing;
}

void markNoColour() {
    if (isVersion4Plus()) writeByte(header::flags1, flags1() & ~0x20u);
    // The identification written at every (re)start then tells the story there is no colour.
    displayHasColour = false;
}

// Colours need a display of four planes or more on which black, white and the six colours
// between them can be had; those eight stand in for colours that cannot be allocated later.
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
        xstate.basicColours[order] = colour;
    }
    prepareTrueColours();
    xstate.colourAvailable = true;
}

// The shell takes its size from the drawing widget; of a -geometry only the position is kept.
static void keepGeometryPosition(int windowWidth, int windowHeight) {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
    int given = parseGeometry(x, y, width, height);
    if (!given) return;
    // Static because the shell is handed a pointer to this text, which must stay valid after the
    // return.
    static char position[64];
    std::snprintf(position, sizeof position, "%dx%d", windowWidth, windowHeight);
    // The position is added only when both coordinates were given. The sign comes from the flags
    // rather than the number, because -0, meaning flush with the right or bottom edge, would
    // otherwise become +0. A request of 600x400-0+20 thus keeps "-0+20" after the final size.
    if ((given & XValue) && (given & YValue))
        std::snprintf(position + std::strlen(position), sizeof position - std::strlen(position), "%s%d%s%d",
                      (given & XNegative) ? "-" : "+", std::abs(x), (given & YNegative) ? "-" : "+", std::abs(y));
    XtVaSetValues(xstate.shellWidget, XtNgeometry, position, nullptr);
}

// The title and icon name are the story's, unless the user named them (-title, resources);
// an icon name not given follows the title.
static void nameWindow(Display* display) {
    // Static so that the character pointers given to the shell remain valid after this returns.
    static std::string title;
    const char* defaultName = XtName(xstate.shellWidget);
    // The shell falls back to its own name when no title is set, so a title equal to that name
    // counts as not chosen by the user.
    auto named = [defaultName](const char* name) { return name && std::strcmp(name, defaultName) != 0; };
    String current = nullptr;
    XtVaGetValues(xstate.shellWidget, XtNtitle, &current, nullptr);
    title = named(current) ? current : storyTitle();
    if (title.empty()) return;
    // Pure ASCII text is marked as STRING, which is understood everywhere; anything else is marked
    // as UTF8_STRING so that its bytes are not read as Latin-1.
    bool ascii = std::all_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
    Atom encoding = ascii ? XA_STRING : XInternAtom(display, "UTF8_STRING", False);
    if (!named(current)) XtVaSetValues(xstate.shellWidget, XtNtitle, title.c_str(), XtNtitleEncoding, encoding, nullptr);
    current = nullptr;
    XtVaGetValues(xstate.shellWidget, XtNiconName, &current, nullptr);
    if (!named(current))
        XtVaSetValues(xstate.shellWidget, XtNiconName, title.c_str(), XtNiconNameEncoding, encoding, nullptr);
}

void showResumedInTitle(bool shown) {
    static std::string plain;
    String current = nullptr;
    XtVaGetValues(xstate.shellWidget, XtNtitle, &current, nullptr);
    if (shown && !xstate.resumedTitle) {
        plain = current ? current : "";
        std::string title = plain + " (resumed)";
        XtVaSetValues(xstate.shellWidget, XtNtitle, title.c_str(), nullptr);
    } else if (!shown && xstate.resumedTitle) {
        XtVaSetValues(xstate.shellWidget, XtNtitle, plain.c_str(), nullptr);
    }
    xstate.resumedTitle = shown;
}

// Asks the server for the red, green and blue of a pixel, each from 0 to 65535. This is a round
// trip, and it assumes the pixel belongs to the default colormap.
XColor rgbOf(Pixel pixel) {
    XColor colour{};
    colour.pixel = pixel;
    XQueryColor(XtDisplay(xstate.shellWidget), DefaultColormapOfScreen(XtScreen(xstate.shellWidget)), &colour);
    return colour;
}

// Returns 2 to 9, the numbers stories use for black to white. A dark red of (40000, 0, 0) lies
// 40000 from black but 25535 from full red, so order 1 wins and the result is 3.
int nearestColourNumber(Pixel pixel) {
    XColor rgb = rgbOf(pixel);
    int best = 0;
    double bestDistance = 0;
    for (int order = 0; order < 8; ++order) {
        // Doubles are used because three squared differences can add up to about 12.9 thousand
        // million, beyond a 32-bit int.
        double dr = rgb.red - ((order & 1) ? 65535.0 : 0.0), dg = rgb.green - ((order & 2) ? 65535.0 : 0.0),
               db = rgb.blue - (order >= 4 ? 65535.0 : 0.0);
        double distance = dr * dr + dg * dg + db * db;
        if (order == 0 || distance < bestDistance) best = order, bestDistance = distance;
    }
    return best + 2;
}

uint16_t trueColourOf(Pixel pixel) {
    XColor rgb = rgbOf(pixel);
    auto five = [](unsigned short v) { return static_cast<unsigned>((v * 31u + 32767u) / 65535u); };
    return static_cast<uint16_t>(five(rgb.red) | five(rgb.green) << 5 | five(rgb.blue) << 10);
}

void reportResourceColours() {
    int foreground = nearestColourNumber(xstate.appResources.foreground);
    int background = nearestColourNumber(xstate.appResources.background);
    // Close colours of text and page still report two colours a story can tell apart.
    if (foreground == background) foreground = background == 2 ? 9 : 2;
    reportDefaultColours(static_cast<uint8_t>(foreground), static_cast<uint8_t>(background),
                         trueColourOf(xstate.appResources.foreground), trueColourOf(xstate.appResources.background));
}

static XtActionsRec actionTable[] = {
    {"justify", justifyAction},
    {"reverse", reverseAction},
    {"keys", keysAction},
    {"scrollBack", scrollBackAction},
    {"scrollForward", scrollForwardAction},
    {"selectStart", selectStartAction},
    {"selectExtend", selectExtendAction},
    {"selectEnd", selectEndAction},
    {"pasteSelection", pasteSelectionAction},
    {"zoom", zoomAction},
    {"saveScrollback", saveScrollbackAction},
    {"toggleSpeech", toggleSpeechAction},
};

// The program's own bindings; the first entry that matches an event wins, so the keys with
// a meaning of their own come before the one that types every other key.
static const char keyTranslations[] =
    "Shift<Key>Prior: scrollBack(1, page)\n"
    "Shift<Key>Next: scrollForward(1, page)\n"
    "Shift<Key>KP_Prior: scrollBack(1, page)\n"
    "Shift<Key>KP_Next: scrollForward(1, page)\n"
    "Shift<Key>Insert: pasteSelection(CLIPBOARD)\n"
    "Shift<Key>KP_Insert: pasteSelection(CLIPBOARD)\n"
    "Ctrl<Key>plus: zoom(+1)\n"
    "Ctrl<Key>equal: zoom(+1)\n"
    "Ctrl<Key>KP_Add: zoom(+1)\n"
    "Ctrl<Key>minus: zoom(-1)\n"
    "Ctrl<Key>KP_Subtract: zoom(-1)\n"
    "Ctrl<Key>0: zoom(0)\n"
    "Ctrl<Key>KP_0: zoom(0)\n"
    "Ctrl Shift<Key>s: saveScrollback()\n"
    "Ctrl Shift<Key>t: toggleSpeech()\n"
    "<Key>: keys()";
// Motion counts only while the first button is held. X reports wheel turns as presses of buttons 4
// and 5, so each notch runs a scroll action once.
static const char mouseTranslations[] =
    "<Btn1Down>: selectStart()\n"
    "<Btn1Motion>: selectExtend()\n"
    "<Btn1Up>: selectEnd(PRIMARY)\n"
    "<Btn2Up>: pasteSelection(PRIMARY)\n"
    "<Btn4Down>: scrollBack(3)\n"
    "<Btn5Down>: scrollForward(3)";

void followWindowSize(int width, int height, bool cellsChanged) {
    xstate.windowWidth = width;
    xstate.windowHeight = height;
    setAutosaveWindow(width, height);
    int columns = columnsFitting(width);
    int rows = std::max(1, (height - 2 * xstate.margin) / xstate.lineHeight);
    const int oldX = xstate.areaX;
    xstate.areaWidth = columns * xstate.monoWidth;
    placeTextArea();
    Display* display = XtDisplay(xstate.shellWidget);
    if (!cellsChanged && columns == xstate.textColumns && rows == xstate.textRows) {
        // The same text area, moved to stay centred.
        if (xstate.areaX != oldX) XClearArea(display, XtWindow(xstate.drawingWidget), 0, 0, 0, 0, True);
        return;
    }
    xstate.textColumns = columns;
    xstate.textRows = rows;
    xstate.areaHeight = rows * xstate.lineHeight;
    if (xstate.rowPixmap) {
        Pixmap old = xstate.rowPixmap;
        xstate.rowPixmap = XCreatePixmap(display, XtWindow(xstate.drawingWidget), static_cast<unsigned>(xstate.areaWidth),
                                         static_cast<unsigned>(xstate.lineHeight),
                                         static_cast<unsigned>(DefaultDepthOfScreen(XtScreen(xstate.shellWidget))));
        XftDrawChange(xstate.rowDraw, xstate.rowPixmap);
        XFreePixmap(display, old);
    }
    uint32_t reflows = grid.reflows;
    resizeScreen(rows, columns);
    resizeV6Screen();
    // A selection's lines are numbered as they were laid out: after a reflow it is gone.
    // The line being typed is laid out again as the editor lays it out.
    if (grid.reflows != reflows) {
        xstate.selection.shown = xstate.selection.dragging = false;
        redrawLineAfterReflow();
    }
    // Rows the grid no longer has, and the margins, show the page.
    XClearArea(display, XtWindow(xstate.drawingWidget), 0, 0, 0, 0, True);
}

void onConfigure(Widget, XtPointer, XEvent* event, Boolean* continueDispatch) {
    *continueDispatch = True;
    // The structure mask also brings events such as mapping, which carry no new size. A mere move
    // arrives as ConfigureNotify too, and followWindowSize returns early for it.
    if (event->type != ConfigureNotify) return;
    followWindowSize(event->xconfigure.width, event->xconfigure.height);
}

void createWindow() {
    Display* display = XtDisplay(xstate.shellWidget);
    XtGetApplicationResources(xstate.shellWidget, &xstate.appResources, resourceTable, XtNumber(resourceTable), nullptr, 0);
    if (xstate.appResources.reverseVideo) {
        Pixel swap = xstate.appResources.foreground;
        xstate.appResources.foreground = xstate.appResources.background;
        xstate.appResources.background = swap;
    }
    convertSizes(xstate.appResources.wide, xstate.appResources.high);
    // The autosave is looked for now: a resumed game's window takes its saved size.
    if (xstate.appResources.autosave && !machine.haltRequested) {
        enableAutosave(defaultStateFolder(), xstate.freshStart);
        findAutosave();
    }
    setUndoLevels(xstate.appResources.undoLevels);
    SaveFormat format = SaveFormat::native;
    if (!parseSaveFormat(xstate.appResources.saveFormat ? xstate.appResources.saveFormat : "native", format))
        std::fprintf(stderr, "velbrin: saveFormat \"%s\" is neither native nor quetzal; saves are native\n",
                     xstate.appResources.saveFormat);
    setSaveFormat(format);
    setSaveDirectory(xstate.appResources.saveDirectory);
    openFonts(display);
    measureCells(display);
    // The shell's own X border lies outside the window's size.
    Dimension shellBorder = 0;
    XtVaGetValues(xstate.shellWidget, XtNborderWidth, &shellBorder, nullptr);
    fitWindow(WidthOfScreen(XtScreen(xstate.shellWidget)) - 2 * shellBorder,
              HeightOfScreen(XtScreen(xstate.shellWidget)) - 2 * shellBorder);
    const int windowWidth = xstate.windowWidth, windowHeight = xstate.windowHeight;
    setAutosaveWindow(windowWidth, windowHeight);
    keepGeometryPosition(windowWidth, windowHeight);
    nameWindow(display);

    // The margins show the page colour.
    xstate.marginPixel = xstate.appResources.background;
    Arg args[3];
    XtSetArg(args[0], XtNwidth, static_cast<Dimension>(windowWidth));
    XtSetArg(args[1], XtNheight, static_cast<Dimension>(windowHeight));
    XtSetArg(args[2], XtNbackground, xstate.appResources.background);
    xstate.drawingWidget = XtCreateManagedWidget("Velbrin", widgetClass, xstate.shellWidget, args, 3);

    allocateColours(display);
    if (!xstate.colourAvailable) markNoColour();
    reportResourceColours();
    sizeGrid(xstate.textRows, xstate.textColumns);
    resetScrollback(xstate.appResources.saveLines);

    int screen = DefaultScreen(display);
    xstate.drawingGC = XCreateGC(display, RootWindow(display, screen), 0, nullptr);
    // Copies from the row pixmap can never be incomplete; only scrollCopyUp asks for exposures.
    XSetGraphicsExposures(display, xstate.drawingGC, False);

    XtAddEventHandler(xstate.drawingWidget, ExposureMask, False, onExpose, nullptr);
    XtAddEventHandler(xstate.drawingWidget, NoEventMask, True, onGraphicsExpose, nullptr);
    XtAddEventHandler(xstate.shellWidget, FocusChangeMask | EnterWindowMask | LeaveWindowMask, False, onFocusChange,
                      nullptr);
    XtAddActions(actionTable, XtNumber(actionTable));
    XtAugmentTranslations(xstate.drawingWidget, XtParseTranslationTable(keyTranslations));
    XtAugmentTranslations(xstate.drawingWidget, XtParseTranslationTable(mouseTranslations));
    XtAugmentTranslations(xstate.shellWidget, XtParseTranslationTable(keyTranslations));
    XtAddEventHandler(xstate.drawingWidget, StructureNotifyMask, False, onConfigure, nullptr);
    XtAddEventHandler(xstate.drawingWidget, ButtonPressMask | ButtonReleaseMask, False, followMouseButtons, nullptr);

    XtSetMappedWhenManaged(xstate.shellWidget, False);
    XtRealizeWidget(xstate.shellWidget);

    Window shellWindow = XtWindow(xstate.shellWidget);
    xstate.wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    xstate.wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, shellWindow, &xstate.wmDeleteWindow, 1);
    XtAddEventHandler(xstate.shellWidget, NoEventMask, True, onClientMessage, nullptr);
    XSetIOErrorHandler(onConnectionLost);
    XSizeHints* sizeHints = XAllocSizeHints();
    if (sizeHints) {
        // Any size from a few lines up, in steps of whole cells.
        sizeHints->flags = PMinSize | PResizeInc | PBaseSize;
        sizeHints->base_width = windowWidth - xstate.areaWidth;
        sizeHints->base_height = windowHeight - xstate.areaHeight;
        sizeHints->width_inc = xstate.monoWidth;
        sizeHints->height_inc = xstate.lineHeight;
        sizeHints->min_width = std::min(windowWidth, sizeHints->base_width + 10 * xstate.monoWidth);
        sizeHints->min_height = std::min(windowHeight, sizeHints->base_height + 3 * xstate.lineHeight);
    }
    XWMHints* wmHints = XAllocWMHints();
    if (wmHints) {
        wmHints->flags = InputHint | StateHint;
        wmHints->input = True;
        wmHints->initial_state = NormalState;
        setWindowIcon(display, shellWindow, *wmHints);
    }
    XSetWMProperties(display, shellWindow, nullptr, nullptr, nullptr, 0, sizeHints, wmHints, nullptr);
    if (sizeHints) XFree(sizeHints);
    if (wmHints) XFree(wmHints);
    XMapWindow(display, shellWindow);

    xstate.rowPixmap = XCreatePixmap(display, XtWindow(xstate.drawingWidget), static_cast<unsigned>(xstate.areaWidth),
                              static_cast<unsigned>(xstate.lineHeight),
                              static_cast<unsigned>(DefaultDepthOfScreen(XtScreen(xstate.shellWidget))));
    xstate.rowDraw = XftDrawCreate(display, xstate.rowPixmap, DefaultVisual(display, screen), DefaultColormap(display, screen));
    openInputMethod();
}

}  // namespace velbrin
