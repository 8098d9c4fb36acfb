// Reads the program's window back for the X tests and the paint benchmark.
//
//   xprobe find [seconds]                 id of the viewable window of class Velbrin
//   xprobe root                           id of the root window
//   xprobe hogcolours                     takes every free colour cell of the default colormap
//   xprobe size WIN                       width height
//   xprobe pixel WIN X Y                  rrggbb
//   xprobe colours WIN X Y W H            rrggbb:count ..., most frequent first
//   xprobe count WIN X Y W H RRGGBB       pixels of that colour
//   xprobe box WIN X Y W H RRGGBB         bounding box "x0 y0 x1 y1" of that colour, or "none"
//   xprobe hash WIN [X Y W H]             hash of the pixels
//   xprobe geometry NORMAL BOLD ITALIC MONO [FONT...]
//                                         monoWidth lineHeight maxAscent (of all the fonts)
//   xprobe textwidth FONT TEXT            width of the text (ASCII) in the font
//   xprobe drawn FONT TEXT ASCENT HEIGHT INK PAGE
//                                         width and hash of the text drawn as the program
//                                         draws a run of an Xft font (RRGGBB colours)
//   xprobe samples WIN X Y CELLW CELLH N RRGGBB
//                                         N graphics font cells from X Y as 8 x 8 drawings,
//                                         '#' where the ink shows, one cell a line
//   (fonts as the program takes them: core font names, or fontconfig names for Xft)
//   xprobe decode WIN X Y STEP            text shown as colour blocks (see tests/x/xecho.inf)
//   xprobe shot WIN FILE                  the window as a PPM picture
//   xprobe keylatency WIN KEYSYM X Y W H [N]  ms from a key press (XTest) to a change in the box
//   xprobe waitchange WIN X Y W H SECONDS  waits until the box changes; prints ms
//   xprobe keyuntil WIN KEYSYM X Y W H RRGGBB [BANDS]  ms from a key press until the box shows
//                                         the colour (in each of BANDS bands of equal height)
//   xprobe tap KEYSYM...                  presses and releases the key of each keysym (XTest),
//                                         leaving the modifiers and Num Lock as they are
//   xprobe protocols WIN                  the atoms of WM_PROTOCOLS, one a line
//   xprobe names WIN                      WM_NAME, then WM_ICON_NAME, one a line
//   xprobe icon WIN X Y                   the size of WM_HINTS' icon pixmap, its rrggbb at
//                                         X Y and whether its mask shows it there (1 or 0)
//   xprobe close WIN                      sends WM_DELETE_WINDOW as a window manager does
//   xprobe kill WIN                       ends the window's connection (XKillClient)
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/Xft/Xft.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

Display* display = nullptr;

int fail(const char* message) {
    std::fprintf(stderr, "xprobe: %s\n", message);
    return 1;
}

bool hasClass(Window w, const char* wanted) {
    XClassHint hint{};
    if (!XGetClassHint(display, w, &hint)) return false;
    bool match = hint.res_class && std::strcmp(hint.res_class, wanted) == 0;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return match;
}

Window findWindow() {
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable &&
            hasClass(children[i], "Velbrin"))
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned> rgb;   // 0xRRGGBB
    unsigned at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

bool convert(XImage* image, Visual* visual, int depth, Colormap colormap, Image& out);

// Grabs a rectangle of the window, clipped to it; false when nothing is left.
bool grab(Window w, int x, int y, int width, int height, Image& out) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, w, &a) || a.map_state != IsViewable) return false;
    if (width < 0) { x = 0; y = 0; width = a.width; height = a.height; }
    int x1 = std::min(x + width, a.width), y1 = std::min(y + height, a.height);
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (x1 <= x || y1 <= y) return false;
    XImage* image = XGetImage(display, w, x, y, static_cast<unsigned>(x1 - x), static_cast<unsigned>(y1 - y),
                              AllPlanes, ZPixmap);
    return image && convert(image, a.visual, a.depth, a.colormap, out);
}

// A picture read from a drawable as 0xRRGGBB values; the XImage is freed.
bool convert(XImage* image, Visual* visual, int depth, Colormap colormap, Image& out) {
    XWindowAttributes a{};
    a.visual = visual;
    a.depth = depth;
    a.colormap = colormap;
    out.width = image->width;
    out.height = image->height;
    out.rgb.assign(static_cast<size_t>(out.width) * out.height, 0);
    std::map<unsigned long, unsigned> cache;
    bool trueColour = a.visual->c_class == TrueColor && a.depth >= 15;
    for (int j = 0; j < out.height; ++j)
        for (int i = 0; i < out.width; ++i) {
            unsigned long p = XGetPixel(image, i, j);
            unsigned value;
            if (trueColour) {
                auto channel = [p](unsigned long mask) {
                    int shift = 0;
                    while (mask && !(mask & 1)) { mask >>= 1; ++shift; }
                    unsigned long v = (p >> shift) & mask;
                    return static_cast<unsigned>(mask ? v * 255 / mask : 0);
                };
                value = channel(a.visual->red_mask) << 16 | channel(a.visual->green_mask) << 8 |
                        channel(a.visual->blue_mask);
            } else {
                auto it = cache.find(p);
                if (it == cache.end()) {
                    XColor c{};
                    c.pixel = p;
                    XQueryColor(display, a.colormap, &c);
                    it = cache.emplace(p, (c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8)).first;
                }
                value = it->second;
            }
            out.rgb[static_cast<size_t>(j) * out.width + i] = value;
        }
    XDestroyImage(image);
    return true;
}

unsigned long hashOf(const Image& image) {
    unsigned long h = 1469598103934665603ul;
    for (unsigned v : image.rgb) h = (h ^ v) * 1099511628211ul;
    return h;
}

int digitOf(unsigned rgb) {
    // What set_colour's 2 to 9 are drawn in: their true colours, five bits a channel made eight.
    static const unsigned colours[8] = {0x000000, 0xef0000, 0x00d600, 0xefef00, 0x006bb5, 0xff00ff, 0x00efef, 0xffffff};
    for (int d = 0; d < 8; ++d)
        if (colours[d] == rgb) return d;
    return -1;
}

using FakeKey = int (*)(Display*, unsigned, int, unsigned long);

FakeKey loadFakeKey() {
    void* library = dlopen("libXtst.so.6", RTLD_NOW);
    if (!library) return nullptr;
    return reinterpret_cast<FakeKey>(dlsym(library, "XTestFakeKeyEvent"));
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

long number(const char* text) { return std::strtol(text, nullptr, 0); }

// A font the way the program opens it: core when the server knows the name, else Xft.
struct ProbeFont {
    XFontStruct* core = nullptr;
    XftFont* xft = nullptr;
    int width = 0, ascent = 0, descent = 0;
    bool open(const char* name) {
        int count = 0;
        char** found = XListFonts(display, name, 1, &count);
        if (found) XFreeFontNames(found);
        if (name[0] == '-' || count > 0) {
            core = XLoadQueryFont(display, name);
            if (!core) return false;
            width = core->max_bounds.width, ascent = core->max_bounds.ascent, descent = core->max_bounds.descent;
            return true;
        }
        xft = XftFontOpenName(display, DefaultScreen(display), name);
        if (!xft) return false;
        width = xft->max_advance_width, ascent = xft->ascent, descent = xft->descent;
        return true;
    }
    int textWidth(const char* text) const {
        int length = static_cast<int>(std::strlen(text));
        if (core) return XTextWidth(core, text, length);
        XGlyphInfo extents;
        XftTextExtents8(display, xft, reinterpret_cast<const FcChar8*>(text), length, &extents);
        return extents.xOff;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return fail("no command");
    std::string command = argv[1];
    display = XOpenDisplay(nullptr);
    if (!display) return fail("cannot open the display");

    if (command == "find") {
        double seconds = argc > 2 ? std::atof(argv[2]) : 10;
        auto start = std::chrono::steady_clock::now();
        while (millisecondsSince(start) < seconds * 1000) {
            if (Window w = findWindow()) {
                std::printf("%lu\n", w);
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return fail("no Velbrin window");
    }
    if (command == "root") {
        std::printf("%lu\n", DefaultRootWindow(display));
        return 0;
    }
    if (command == "hogcolours") {
        // Takes every free colour cell for good (it outlives this client), so that a
        // program started afterwards finds no colours to allocate.
        XSetCloseDownMode(display, RetainPermanent);
        Colormap map = DefaultColormap(display, DefaultScreen(display));
        unsigned long planes[1], pixels[1];
        int taken = 0;
        while (XAllocColorCells(display, map, False, planes, 0, pixels, 1)) ++taken;
        std::printf("%d\n", taken);
        return 0;
    }
    if (command == "geometry" && argc >= 6) {
        int ascent = 0, descent = 0, mono = 0;
        for (int i = 0; i < argc - 2; ++i) {
            ProbeFont font;
            if (!font.open(argv[2 + i])) return fail("font not found");
            ascent = std::max(ascent, font.ascent);
            descent = std::max(descent, font.descent);
            if (i == 3) mono = font.width;
        }
        std::printf("%d %d %d\n", mono, ascent + descent, ascent);
        return 0;
    }
    if (command == "drawn" && argc == 8) {
        // As the program draws a run: the page filled, the text over it from x 0 on the
        // baseline, clipped to its advance.
        ProbeFont font;
        if (!font.open(argv[2]) || !font.xft) return fail("not an Xft font");
        const char* text = argv[3];
        int ascent = static_cast<int>(number(argv[4])), height = static_cast<int>(number(argv[5]));
        int width = font.textWidth(text);
        if (width <= 0 || height <= 0) return fail("nothing to draw");
        int screen = DefaultScreen(display);
        Visual* visual = DefaultVisual(display, screen);
        Colormap map = DefaultColormap(display, screen);
        int depth = DefaultDepth(display, screen);
        auto colour = [&](const char* hex) {
            unsigned rgb = static_cast<unsigned>(std::strtoul(hex, nullptr, 16));
            XRenderColor value = {static_cast<unsigned short>((rgb >> 16 & 0xFF) * 257),
                                  static_cast<unsigned short>((rgb >> 8 & 0xFF) * 257),
                                  static_cast<unsigned short>((rgb & 0xFF) * 257), 0xFFFF};
            XftColor out{};
            XftColorAllocValue(display, visual, map, &value, &out);
            return out;
        };
        XftColor ink = colour(argv[6]), page = colour(argv[7]);
        Pixmap pixmap = XCreatePixmap(display, DefaultRootWindow(display), static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), static_cast<unsigned>(depth));
        GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XSetForeground(display, gc, page.pixel);
        XFillRectangle(display, pixmap, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XftDraw* draw = XftDrawCreate(display, pixmap, visual, map);
        XftDrawString8(draw, &ink, font.xft, 0, ascent, reinterpret_cast<const FcChar8*>(text),
                       static_cast<int>(std::strlen(text)));
        XftDrawDestroy(draw);
        XImage* picture = XGetImage(display, pixmap, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                    AllPlanes, ZPixmap);
        Image drawn;
        if (!picture || !convert(picture, visual, depth, map, drawn)) return fail("cannot read the picture back");
        std::printf("%d %016lx\n", width, hashOf(drawn));
        return 0;
    }
    if (command == "textwidth" && argc == 4) {
        ProbeFont font;
        if (!font.open(argv[2])) return fail("font not found");
        std::printf("%d\n", font.textWidth(argv[3]));
        return 0;
    }
    if (command == "tap") {
        FakeKey fakeKey = loadFakeKey();
        if (!fakeKey) return fail("the XTest library is not available");
        for (int i = 2; i < argc; ++i) {
            KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[i]));
            if (!code) return fail("no key for that keysym");
            fakeKey(display, code, True, 0);
            fakeKey(display, code, False, 0);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    if (argc < 3) return fail("no window");
    Window w = static_cast<Window>(number(argv[2]));
    Image image;
    auto area = [&](int first) {
        return grab(w, static_cast<int>(number(argv[first])), static_cast<int>(number(argv[first + 1])),
                    static_cast<int>(number(argv[first + 2])), static_cast<int>(number(argv[first + 3])), image);
    };

    if (command == "icon" && argc == 5) {
        XWMHints* hints = XGetWMHints(display, w);
        if (!hints || !(hints->flags & IconPixmapHint) || !(hints->flags & IconMaskHint)) return fail("no icon pixmap");
        Window root;
        int px, py;
        unsigned width, height, border, depth;
        const int x = static_cast<int>(number(argv[3])), y = static_cast<int>(number(argv[4]));
        if (!XGetGeometry(display, hints->icon_pixmap, &root, &px, &py, &width, &height, &border, &depth) ||
            x < 0 || y < 0 || x >= static_cast<int>(width) || y >= static_cast<int>(height))
            return fail("outside the icon");
        XImage* mask = XGetImage(display, hints->icon_mask, x, y, 1, 1, 1, XYPixmap);
        XImage* pixel = XGetImage(display, hints->icon_pixmap, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!mask || !pixel || !convert(pixel, DefaultVisual(display, DefaultScreen(display)), static_cast<int>(depth),
                                        DefaultColormap(display, DefaultScreen(display)), image))
            return fail("cannot read the icon");
        std::printf("%ux%u %06x %lu\n", width, height, image.rgb[0], XGetPixel(mask, 0, 0));
        XDestroyImage(mask);
        XFree(hints);
        return 0;
    }
    if (command == "size") {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, w, &a)) return fail("no such window");
        std::printf("%d %d\n", a.width, a.height);
        return 0;
    }
    if (command == "protocols") {
        Atom* atoms = nullptr;
        int count = 0;
        if (XGetWMProtocols(display, w, &atoms, &count)) {
            for (int i = 0; i < count; ++i) {
                char* name = XGetAtomName(display, atoms[i]);
                std::printf("%s\n", name);
                XFree(name);
            }
            XFree(atoms);
        }
        return 0;
    }
    if (command == "names") {
        for (Atom property : {XA_WM_NAME, XA_WM_ICON_NAME}) {
            XTextProperty text{};
            char** list = nullptr;
            int count = 0;
            if (XGetTextProperty(display, w, &text, property) &&
                Xutf8TextPropertyToTextList(display, &text, &list, &count) == Success && count > 0)
                std::printf("%s\n", list[0]);
            else
                std::printf("\n");
            if (list) XFreeStringList(list);
            if (text.value) XFree(text.value);
        }
        return 0;
    }
    if (command == "close") {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, w, False, NoEventMask, &event);
        XSync(display, False);
        return 0;
    }
    if (command == "kill") {
        XKillClient(display, w);
        XSync(display, False);
        return 0;
    }
    if (command == "pixel" && argc == 5) {
        if (!grab(w, static_cast<int>(number(argv[3])), static_cast<int>(number(argv[4])), 1, 1, image))
            return fail("outside the window");
        std::printf("%06x\n", image.rgb[0]);
        return 0;
    }
    if (command == "colours" && argc == 7) {
        if (!area(3)) return fail("outside the window");
        std::map<unsigned, long> counts;
        for (unsigned v : image.rgb) ++counts[v];
        std::vector<std::pair<long, unsigned>> sorted;
        for (auto& [colour, n] : counts) sorted.emplace_back(-n, colour);
        std::sort(sorted.begin(), sorted.end());
        for (size_t i = 0; i < sorted.size(); ++i)
            std::printf("%s%06x:%ld", i ? " " : "", sorted[i].second, -sorted[i].first);
        std::printf("\n");
        return 0;
    }
    if ((command == "count" || command == "box") && argc == 8) {
        if (!area(3)) return fail("outside the window");
        unsigned wanted = static_cast<unsigned>(std::strtoul(argv[7], nullptr, 16));
        long n = 0;
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (int j = 0; j < image.height; ++j)
            for (int i = 0; i < image.width; ++i)
                if (image.at(i, j) == wanted) {
                    ++n;
                    x0 = std::min(x0, i); y0 = std::min(y0, j);
                    x1 = std::max(x1, i); y1 = std::max(y1, j);
                }
        if (command == "count") {
            std::printf("%ld\n", n);
        } else if (n == 0) {
            std::printf("none\n");
        } else {
            int ox = std::max(0, static_cast<int>(number(argv[3]))), oy = std::max(0, static_cast<int>(number(argv[4])));
            std::printf("%d %d %d %d\n", ox + x0, oy + y0, ox + x1, oy + y1);
        }
        return 0;
    }
    if (command == "inkspan" && argc == 8) {
        // The columns of a band that hold any pixel other than the page colour: the first,
        // the last, and the widest run of page columns between them ("none" for no ink).
        if (!area(3)) return fail("outside the window");
        unsigned page = static_cast<unsigned>(std::strtoul(argv[7], nullptr, 16));
        int first = -1, last = -1, widest = 0, run = 0;
        for (int i = 0; i < image.width; ++i) {
            bool ink = false;
            for (int j = 0; j < image.height && !ink; ++j) ink = image.at(i, j) != page;
            if (!ink) {
                ++run;
                continue;
            }
            if (first >= 0) widest = std::max(widest, run);
            if (first < 0) first = i;
            last = i;
            run = 0;
        }
        if (first < 0) std::printf("none\n");
        else std::printf("%d %d %d\n", first, last, widest);
        return 0;
    }
    if (command == "samples" && argc == 9) {
        // Cells of a graphics font drawing as eight rows of eight: '#' where the middle of
        // each pixel's share of the cell shows the ink, '.' where it does not.
        int cellWidth = static_cast<int>(number(argv[5])), cellHeight = static_cast<int>(number(argv[6]));
        int cells = static_cast<int>(number(argv[7]));
        if (!grab(w, static_cast<int>(number(argv[3])), static_cast<int>(number(argv[4])), cells * cellWidth, cellHeight, image))
            return fail("outside the window");
        unsigned ink = static_cast<unsigned>(std::strtoul(argv[8], nullptr, 16));
        for (int cell = 0; cell < cells; ++cell) {
            std::string rows;
            for (int row = 0; row < 8; ++row) {
                int y = (row * cellHeight / 8 + (row + 1) * cellHeight / 8 - 1) / 2;
                if (row) rows += ' ';
                for (int column = 0; column < 8; ++column) {
                    int x = cell * cellWidth + (column * cellWidth / 8 + (column + 1) * cellWidth / 8 - 1) / 2;
                    if (x >= image.width || y >= image.height) return fail("the cells reach outside the window");
                    rows += image.at(x, y) == ink ? '#' : '.';
                }
            }
            std::printf("%s\n", rows.c_str());
        }
        return 0;
    }
    if (command == "hash") {
        bool ok = argc == 7 ? area(3) : grab(w, 0, 0, -1, -1, image);
        if (!ok) return fail("outside the window");
        std::printf("%016lx\n", hashOf(image));
        return 0;
    }
    if (command == "decode" && argc == 6) {
        int x = static_cast<int>(number(argv[3])), y = static_cast<int>(number(argv[4]));
        int step = static_cast<int>(number(argv[5]));
        if (!grab(w, x, y, 1 << 14, 1, image)) return fail("outside the window");
        std::string text;
        for (int i = 0; i + 2 * step < image.width; i += 3 * step) {
            int d0 = digitOf(image.at(i, 0)), d1 = digitOf(image.at(i + step, 0)), d2 = digitOf(image.at(i + 2 * step, 0));
            if (d0 < 0 || d0 > 6 || d1 < 0 || d1 > 6 || d2 < 0 || d2 > 6) break;
            int ch = d0 * 49 + d1 * 7 + d2;
            char buffer[8];
            if (ch >= 32 && ch < 127) {
                text += static_cast<char>(ch);
            } else {
                std::snprintf(buffer, sizeof buffer, "\\x%02x", ch);
                text += buffer;
            }
        }
        std::printf("%s\n", text.c_str());
        return 0;
    }
    if (command == "shot" && argc == 4) {
        if (!grab(w, 0, 0, -1, -1, image)) return fail("window not viewable");
        FILE* out = std::fopen(argv[3], "wb");
        if (!out) return fail("cannot write the picture");
        std::fprintf(out, "P6\n%d %d\n255\n", image.width, image.height);
        for (unsigned v : image.rgb) {
            unsigned char px[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                   static_cast<unsigned char>(v)};
            std::fwrite(px, 1, 3, out);
        }
        std::fclose(out);
        return 0;
    }
    if (command == "waitchange" && argc == 8) {
        if (!area(3)) return fail("outside the window");
        unsigned long before = hashOf(image);
        auto start = std::chrono::steady_clock::now();
        while (millisecondsSince(start) < std::atof(argv[7]) * 1000) {
            if (area(3) && hashOf(image) != before) {
                std::printf("%.2f\n", millisecondsSince(start));
                return 0;
            }
        }
        return fail("no change");
    }
    if (command == "keylatency" && argc >= 8) {
        FakeKey fakeKey = loadFakeKey();
        if (!fakeKey) return fail("the XTest library is not available");
        KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[3]));
        if (!code) return fail("no key for that keysym");
        int rounds = argc > 8 ? static_cast<int>(number(argv[8])) : 1;
        std::vector<double> times;
        for (int r = 0; r < rounds; ++r) {
            if (!area(4)) return fail("outside the window");
            unsigned long before = hashOf(image);
            auto start = std::chrono::steady_clock::now();
            fakeKey(display, code, True, 0);
            fakeKey(display, code, False, 0);
            XFlush(display);
            bool changed = false;
            while (millisecondsSince(start) < 5000) {
                if (area(4) && hashOf(image) != before) { changed = true; break; }
            }
            if (!changed) return fail("no change after the key");
            times.push_back(millisecondsSince(start));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        std::sort(times.begin(), times.end());
        std::printf("%.2f %.2f %.2f\n", times.front(), times[times.size() / 2], times.back());
        return 0;
    }
    if (command == "keyuntil" && (argc == 9 || argc == 10)) {
        FakeKey fakeKey = loadFakeKey();
        if (!fakeKey) return fail("the XTest library is not available");
        KeyCode code = XKeysymToKeycode(display, XStringToKeysym(argv[3]));
        if (!code) return fail("no key for that keysym");
        unsigned wanted = static_cast<unsigned>(std::strtoul(argv[8], nullptr, 16));
        int bands = argc == 10 ? std::max(1, static_cast<int>(number(argv[9]))) : 1;
        auto shows = [&] {
            if (!area(4)) return false;
            int height = image.height / bands;
            for (int band = 0; band < bands; ++band) {
                auto first = image.rgb.begin() + static_cast<long>(band) * height * image.width;
                if (std::find(first, first + static_cast<long>(height) * image.width, wanted) == first + static_cast<long>(height) * image.width)
                    return false;
            }
            return true;
        };
        auto start = std::chrono::steady_clock::now();
        fakeKey(display, code, True, 0);
        fakeKey(display, code, False, 0);
        XFlush(display);
        while (millisecondsSince(start) < 10000)
            if (shows()) {
                std::printf("%.2f\n", millisecondsSince(start));
                return 0;
            }
        return fail("the colour did not appear after the key");
    }
    return fail("unknown command or wrong arguments");
}
