// PNG and JPEG decoding and area-averaging scaling.
#include "pictures/decode.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace velbrin {

namespace {

uint32_t argbOf(unsigned alpha, unsigned red, unsigned green, unsigned blue) {
    return static_cast<uint32_t>(alpha) << 24 | red << 16 | green << 8 | blue;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

[[noreturn]] void leaveJpeg(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->escape, 1); }
void quietJpeg(j_common_ptr) {}

// The reduction the caller accepts, asked before the jump buffer is set.
struct Reduction {
    const std::function<bool(int, int)>& largeEnough;
    unsigned denominator(unsigned width, unsigned height) const {
        unsigned d = 1;
        if (!largeEnough) return d;
        auto reduced = [](unsigned side, unsigned by) { return static_cast<int>((side + by - 1) / by); };
        while (d < 8 && largeEnough(reduced(width, d * 2), reduced(height, d * 2))) d *= 2;
        return d;
    }
};

// The decoding itself, between setjmp and the library's errors: nothing here has a
// destructor for the jump to skip; the picture belongs to the caller.
bool readJpeg(const uint8_t* bytes, size_t length, DecodedPicture& picture, const Reduction& reduction) {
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
    info.scale_num = 1;
    info.scale_denom = reduction.denominator(info.image_width, info.image_height);
    jpeg_start_decompress(&info);
    if (static_cast<uint64_t>(info.output_width) * info.output_height > maxDecodedPixels || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    picture.width = static_cast<int>(info.output_width);
    picture.height = static_cast<int>(info.output_height);
    picture.argb.resize(static_cast<size_t>(picture.width) * picture.height);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               info.output_width * 3, 1);
    while (info.output_scanline < info.output_height) {
        uint32_t* out = picture.argb.data() + static_cast<size_t>(info.output_scanline) * picture.width;
        jpeg_read_scanlines(&info, row, 1);
        for (int x = 0; x < picture.width; ++x) out[x] = argbOf(255, row[0][3 * x], row[0][3 * x + 1], row[0][3 * x + 2]);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    // A JPEG cut short decodes with gray rows in place of the rest; it is damaged all the same.
    return error.manager.num_warnings == 0;
}

}  // namespace

bool decodePng(const uint8_t* bytes, size_t length, DecodedPicture& picture) {
    picture = {};
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes, length)) return false;
    if (static_cast<uint64_t>(png.width) * png.height > maxDecodedPixels) {
        png_image_free(&png);
        return false;
    }
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    picture.width = static_cast<int>(png.width);
    picture.height = static_cast<int>(png.height);
    picture.argb.resize(static_cast<size_t>(picture.width) * picture.height);
    for (size_t i = 0; i < picture.argb.size(); ++i)
        picture.argb[i] = argbOf(rgba[4 * i + 3], rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
    return true;
}

bool decodeJpeg(const uint8_t* bytes, size_t length, DecodedPicture& picture,
                const std::function<bool(int, int)>& largeEnough) {
    picture = {};
    if (readJpeg(bytes, length, picture, Reduction{largeEnough})) return true;
    picture = {};
    return false;
}

DecodedPicture scalePicture(const DecodedPicture& picture, int width, int height) {
    DecodedPicture scaled;
    if (width <= 0 || height <= 0) return scaled;
    scaled.width = width;
    scaled.height = height;
    scaled.argb.assign(static_cast<size_t>(width) * height, 0);
    if (picture.width <= 0 || picture.height <= 0) return scaled;
    // At its own size each pixel is itself; a transparent one is 0 at every size.
    if (picture.width == width && picture.height == height) {
        for (size_t i = 0; i < scaled.argb.size(); ++i) scaled.argb[i] = picture.argb[i] >> 24 ? picture.argb[i] : 0;
        return scaled;
    }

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
    for (size_t i = 0; i < cells.size(); ++i) {
        const Sum& c = cells[i];
        auto channel = [&c](double premultiplied) {
            return static_cast<unsigned>(std::clamp(std::lround(premultiplied / c.a), 0l, 255l));
        };
        const unsigned alpha = static_cast<unsigned>(std::clamp(std::lround(c.a), 0l, 255l));
        scaled.argb[i] = alpha ? argbOf(alpha, channel(c.r), channel(c.g), channel(c.b)) : 0;
    }
    return scaled;
}

}  // namespace velbrin
