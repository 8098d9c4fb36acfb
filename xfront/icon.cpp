// The window's icon: the frontispiece decoded and scaled (pictures/), and the window
// properties that carry it.
#include "xfront/icon.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "machine/story.h"
#include "pictures/decode.h"
#include "xfront/velbrin_icons.h"   // generated from doc/icons/*.png

namespace velbrin {

namespace {

// Velbrin's own icon at one of its sizes, decoded from the PNG compiled in.
IconImage ownIcon(int size) {
    IconImage image;
    // An icon is taken only when its size matches and its PNG decodes. Otherwise the fallback
    // below still yields a square of the wanted size, so windowIcons has an entry for each size.
    for (const EmbeddedIcon& icon : embeddedIcons) {
        if (icon.size == size && decodePng(icon.bytes, icon.length, image)) return image;
    }
    return scaleIntoSquare(image, size);
}

}  // namespace

// The longer side alone decides, because scaleIntoSquare fits that side to the square: 64 by 20 is
// enough. The last entry of iconSizes has to stay the largest.
bool largeEnoughForIcon(int width, int height) { return std::max(width, height) >= iconSizes[std::size(iconSizes) - 1]; }

IconImage scaleIntoSquare(const IconImage& picture, int size) {
    IconImage icon;
    icon.width = icon.height = size;
    // Zero ARGB is fully transparent, so whatever the picture doesn't cover needs no further work.
    icon.argb.assign(static_cast<size_t>(size) * size, 0);
    // An empty picture gives a transparent square; going on would divide by a longest side of
    // zero.
    if (picture.width <= 0 || picture.height <= 0 || size <= 0) return icon;
    const int longest = std::max(picture.width, picture.height);
    // The longer side becomes `size` and the other follows in proportion: 600 by 400 at 48 gives
    // 48 by 32. The lower bound keeps a very thin picture visible: 1000 by 5 at 16 rounds to a
    // height of 0 and is held to 1.
    auto scaled = [&](int side) {
        return std::clamp(static_cast<int>(std::lround(static_cast<double>(side) * size / longest)), 1, size);
    };
    const int width = scaled(picture.width), height = scaled(picture.height);
    // An odd remainder leaves the extra pixel at the right or bottom: a height of 33 in 48 gets 7
    // rows above and 8 below.
    const int left = (size - width) / 2, top = (size - height) / 2;
    const DecodedPicture fitted = scalePicture(picture, width, height);
    for (int y = 0; y < height; ++y)
        std::copy_n(fitted.argb.data() + static_cast<size_t>(y) * width, width,
                    icon.argb.data() + static_cast<size_t>(top + y) * size + left);
    return icon;
}

// The picture is decoded once and scaled afresh for each size. The result keeps the order of
// iconSizes, which setWindowIcon relies on when it indexes it with pixmapIconIndex.
std::vector<IconImage> windowIcons() {
    IconImage picture;
    const std::vector<uint8_t>& bytes = loaded.frontispiece;
    bool decoded = !bytes.empty() && (loaded.frontispieceIsJpeg ? decodeJpeg(bytes.data(), bytes.size(), picture, largeEnoughForIcon)
                                                               : decodePng(bytes.data(), bytes.size(), picture));
    std::vector<IconImage> icons;
    for (int size : iconSizes) icons.push_back(decoded ? scaleIntoSquare(picture, size) : ownIcon(size));
    return icons;
}

namespace {

// The icon as a pixmap of the screen's depth and a mask of its opaque pixels, for window
// managers that read WM_HINTS; only on a true-colour visual, where pixels are put together
// from their channels.
void makeIconPixmap(Display* display, Window window, const IconImage& icon, XWMHints& hints) {
    const int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    // Returning here leaves the hints as they were.
    if (visual->c_class != TrueColor) return;
    const int depth = DefaultDepth(display, screen);
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(icon.width), static_cast<unsigned>(icon.height), 32, 0);
    if (!image) return;
    // The row length is known only once the image exists, hence the late allocation. It comes from
    // calloc because XDestroyImage releases the data with free.
    image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line) * icon.height, 1));
    const int bytesPerRow = (icon.width + 7) / 8;
    std::vector<char> maskBits(static_cast<size_t>(bytesPerRow) * icon.height, 0);
    if (!image->data) {
        XDestroyImage(image);
        return;
    }
    // Fits an 8-bit channel to the visual's mask. With mask 0xF800, shift is 11 and bits is 5, so
    // 200 becomes 200 >> 3 = 25, placed as 0xC800. A zero mask must leave early, or the search for
    // its lowest set bit would never end.
    auto place = [](unsigned value, unsigned long mask) {
        if (!mask) return 0ul;
        int shift = 0, bits = 0;
        while (!(mask >> shift & 1)) ++shift;
        while (shift + bits < 64 && (mask >> (shift + bits) & 1)) ++bits;
        unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8) : value >> (8 - bits);
        return scaled << shift & mask;
    };
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width; ++x) {
            const uint32_t p = icon.argb[static_cast<size_t>(y) * icon.width + x];
            XPutPixel(image, x, y,
                      place(p >> 16 & 0xFF, visual->red_mask) | place(p >> 8 & 0xFF, visual->green_mask) |
                          place(p & 0xFF, visual->blue_mask));
            // The mask has one bit per pixel, so alpha is cut at half. Bits run from the lowest
            // up, as XCreateBitmapFromData expects: x = 10 sets bit 2 of the row's second byte.
            if (p >> 24 >= 128) maskBits[static_cast<size_t>(y) * bytesPerRow + x / 8] |= static_cast<char>(1 << (x % 8));
        }
    }
    Pixmap pixmap = XCreatePixmap(display, window, static_cast<unsigned>(icon.width), static_cast<unsigned>(icon.height),
                                  static_cast<unsigned>(depth));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(icon.width), static_cast<unsigned>(icon.height));
    XFreeGC(display, gc);
    XDestroyImage(image);
    // The hints carry only the ids, so both pixmaps must outlive this function.
    hints.icon_pixmap = pixmap;
    hints.icon_mask = XCreateBitmapFromData(display, window, maskBits.data(), static_cast<unsigned>(icon.width),
                                            static_cast<unsigned>(icon.height));
    hints.flags |= IconPixmapHint | IconMaskHint;
}

// The size for WM_HINTS: the largest of ours that the window manager's WM_ICON_SIZE allows,
// 48 where it names none.
size_t pixmapIconIndex(Display* display) {
    size_t chosen = 2;
    XIconSize* sizes = nullptr;
    int count = 0;
    if (XGetIconSizes(display, DefaultRootWindow(display), &sizes, &count) && sizes && count > 0) {
        // Sizes ascend, so the last one that fits is the largest: a maximum of 40 by 40 picks 32.
        // If none fits, the smallest stays chosen.
        chosen = 0;
        for (size_t i = 0; i < std::size(iconSizes); ++i)
            if (iconSizes[i] <= sizes[0].max_width && iconSizes[i] <= sizes[0].max_height) chosen = i;
    }
    if (sizes) XFree(sizes);
    return chosen;
}

}  // namespace

void setWindowIcon(Display* display, Window window, XWMHints& hints) {
    std::vector<IconImage> icons = windowIcons();
    // CARDINALs of format 32 travel as longs: width, height, then the pixels, each size.
    std::vector<unsigned long> property;
    for (const IconImage& icon : icons) {
        property.push_back(static_cast<unsigned long>(icon.width));
        property.push_back(static_cast<unsigned long>(icon.height));
        property.insert(property.end(), icon.argb.begin(), icon.argb.end());
    }
    // The length counts elements, not bytes, and Xlib reads format 32 data as longs even where a
    // long has 64 bits.
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(property.data()), static_cast<int>(property.size()));
    makeIconPixmap(display, window, icons[pixmapIconIndex(display)], hints);
}

}  // namespace velbrin
