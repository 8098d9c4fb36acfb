// The window's icon: decoding the frontispiece (libpng, libjpeg), scaling it, and the
// window properties that carry it.
#include "xfront/icon.h"

#include <X11/Xatom.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <iterator>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "machine/story.h"
#include "xfront/velbrin_icons.h"   // generated from doc/icons/*.png

namespace velbrin {

namespace {

// A larger picture is not worth decoding for an icon (and could take much memory).
constexpr uint64_t maxSourcePixels = 4096ull * 4096;

uint32_t argbOf(unsigned alpha, unsigned red, unsigned green, unsigned blue) {
    return static_cast<uint32_t>(alpha) << 24 | red << 16 | green << 8 | blue;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

[[noreturn]] void leaveJpeg(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->escape, 1); }
void quietJpeg(j_common_ptr) {}

// The decoding itself, between setjmp and the library's errors: nothing here has a
// destructor for the jump to skip; the image belongs to the caller.
bool readJpeg(const uint8_t* bytes, size_t length, IconImage& image) {
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = leaveJpeg;
    error.manager.output_message = quietJpeg;
    if (setjmp(error.escape)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(length));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    // The decoder's own reduction, while the picture stays larger than the largest icon.
    info.scale_num = 1;
    info.scale_denom = 1;
    const unsigned longest = std::max(info.image_width, info.image_height);
    while (info.scale_denom < 8 && longest / (info.scale_denom * 2) >= 64) info.scale_denom *= 2;
    jpeg_start_decompress(&info);
    if (static_cast<uint64_t>(info.output_width) * info.output_height > maxSourcePixels || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.argb.resize(static_cast<size_t>(image.width) * image.height);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * 3, 1);
    while (info.output_scanline < info.output_height) {
        uint32_t* out = image.argb.data() + static_cast<size_t>(info.output_scanline) * image.width;
        jpeg_read_scanlines(&info, row, 1);
        for (int x = 0; x < image.width; ++x) out[x] = argbOf(255, row[0][3 * x], row[0][3 * x + 1], row[0][3 * x + 2]);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// Velbrin's own icon at one of its sizes, decoded from the PNG compiled in.
IconImage ownIcon(int size) {
    IconImage image;
    for (const EmbeddedIcon& icon : embeddedIcons) {
        if (icon.size == size && decodePng(icon.bytes, icon.length, image)) return image;
    }
    return scaleIntoSquare(image, size);
}

}  // namespace

bool decodePng(const uint8_t* bytes, size_t length, IconImage& image) {
    image = {};
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes, length)) return false;
    if (static_cast<uint64_t>(png.width) * png.height > maxSourcePixels) {
        png_image_free(&png);
        return false;
    }
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.argb.resize(static_cast<size_t>(image.width) * image.height);
    for (size_t i = 0; i < image.argb.size(); ++i)
        image.argb[i] = argbOf(rgba[4 * i + 3], rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
    return true;
}

bool decodeJpeg(const uint8_t* bytes, size_t length, IconImage& image) {
    image = {};
    if (readJpeg(bytes, length, image)) return true;
    image = {};
    return false;
}

IconImage scaleIntoSquare(const IconImage& picture, int size) {
    IconImage icon;
    icon.width = icon.height = size;
    icon.argb.assign(static_cast<size_t>(size) * size, 0);
    if (picture.width <= 0 || picture.height <= 0 || size <= 0) return icon;
    const int longest = std::max(picture.width, picture.height);
    auto scaled = [&](int side) {
        return std::clamp(static_cast<int>(std::lround(static_cast<double>(side) * size / longest)), 1, size);
    };
    const int width = scaled(picture.width), height = scaled(picture.height);
    const int left = (size - width) / 2, top = (size - height) / 2;

    // Premultiplied channels, so that transparent pixels lend no colour to their neighbours.
    struct Sum {
        double a = 0, r = 0, g = 0, b = 0;
    };
    // The share of each source pixel in each destination pixel along one side: the length of
    // their overlap, source pixels being 1 long and destination pixels from/to long.
    auto spans = [](int from, int to, auto&& each) {
        const double step = static_cast<double>(from) / to;
        for (int d = 0; d < to; ++d) {
            const double start = d * step, end = (d + 1) * step;
            for (int s = static_cast<int>(start); s < from && s < end; ++s)
                each(d, s, (std::min(end, s + 1.0) - std::max(start, static_cast<double>(s))) / step);
        }
    };
    // Across, then down.
    std::vector<Sum> rows(static_cast<size_t>(width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        const uint32_t* in = picture.argb.data() + static_cast<size_t>(y) * picture.width;
        Sum* out = rows.data() + static_cast<size_t>(y) * width;
        spans(picture.width, width, [&](int d, int s, double weight) {
            const uint32_t p = in[s];
            const double alpha = (p >> 24) * weight;
            out[d].a += alpha;
            out[d].r += alpha * (p >> 16 & 0xFF);
            out[d].g += alpha * (p >> 8 & 0xFF);
            out[d].b += alpha * (p & 0xFF);
        });
    }
    std::vector<Sum> cells(static_cast<size_t>(width) * height);
    spans(picture.height, height, [&](int d, int s, double weight) {
        const Sum* in = rows.data() + static_cast<size_t>(s) * width;
        Sum* out = cells.data() + static_cast<size_t>(d) * width;
        for (int x = 0; x < width; ++x) {
            out[x].a += in[x].a * weight;
            out[x].r += in[x].r * weight;
            out[x].g += in[x].g * weight;
            out[x].b += in[x].b * weight;
        }
    });
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Sum& c = cells[static_cast<size_t>(y) * width + x];
            auto channel = [&c](double premultiplied) {
                return static_cast<unsigned>(std::clamp(std::lround(premultiplied / c.a), 0l, 255l));
            };
            const unsigned alpha = static_cast<unsigned>(std::clamp(std::lround(c.a), 0l, 255l));
            icon.argb[static_cast<size_t>(top + y) * size + left + x] =
                alpha ? argbOf(alpha, channel(c.r), channel(c.g), channel(c.b)) : 0;
        }
    }
    return icon;
}

std::vector<IconImage> windowIcons() {
    IconImage picture;
    const std::vector<uint8_t>& bytes = loaded.frontispiece;
    bool decoded = !bytes.empty() && (loaded.frontispieceIsJpeg ? decodeJpeg(bytes.data(), bytes.size(), picture)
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
    if (visual->c_class != TrueColor) return;
    const int depth = DefaultDepth(display, screen);
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(icon.width), static_cast<unsigned>(icon.height), 32, 0);
    if (!image) return;
    image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line) * icon.height, 1));
    const int bytesPerRow = (icon.width + 7) / 8;
    std::vector<char> maskBits(static_cast<size_t>(bytesPerRow) * icon.height, 0);
    if (!image->data) {
        XDestroyImage(image);
        return;
    }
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
            if (p >> 24 >= 128) maskBits[static_cast<size_t>(y) * bytesPerRow + x / 8] |= static_cast<char>(1 << (x % 8));
        }
    }
    Pixmap pixmap = XCreatePixmap(display, window, static_cast<unsigned>(icon.width), static_cast<unsigned>(icon.height),
                                  static_cast<unsigned>(depth));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(icon.width), static_cast<unsigned>(icon.height));
    XFreeGC(display, gc);
    XDestroyImage(image);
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
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(property.data()), static_cast<int>(property.size()));
    makeIconPixmap(display, window, icons[pixmapIconIndex(display)], hints);
}

}  // namespace velbrin
