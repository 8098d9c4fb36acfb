// Decoding PNG (libpng) and JPEG (libjpeg) into 0xAARRGGBB pixels, reading their sizes
// from their headers, and scaling by area averaging. The story's pictures and the window's
// icon both use these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace velbrin {

// A picture as 32-bit ARGB pixels (alpha in the top byte, not premultiplied), row by row.
struct DecodedPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

// No larger picture is decoded: it could take more memory than a story's picture is worth.
constexpr uint64_t maxDecodedPixels = 4096ull * 4096;

// Decode a PNG or a JPEG; false (and an empty picture) for bytes that are neither, are
// damaged, or hold more than maxDecodedPixels pixels.
bool decodePng(const uint8_t* bytes, size_t length, DecodedPicture& picture);
// largeEnough, when given, lets the decoder reduce the picture itself (by 2, 4 or 8): the
// largest reduction whose size it accepts is taken.
bool decodeJpeg(const uint8_t* bytes, size_t length, DecodedPicture& picture,
                const std::function<bool(int width, int height)>& largeEnough = {});

// The picture scaled to width by height by area averaging: each pixel the mean of the part
// of the picture it covers, weighted by alpha so that transparent pixels lend no colour.
DecodedPicture scalePicture(const DecodedPicture& picture, int width, int height);

}  // namespace velbrin
