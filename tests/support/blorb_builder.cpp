// Blorb files with pictures for tests.
#include "tests/support/blorb_builder.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <jpeglib.h>

namespace velbrin::test {

namespace {

// Most significant byte first, as the IFF container wants: 258 becomes 00 00 01 02.
void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint32_t>& argb) {
    std::vector<uint8_t> rgba;
    // The PNG format chosen below takes red, green, blue, alpha, so 0x80FF0000 becomes FF 00 00
    // 80.
    for (uint32_t p : argb) rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(width);
    png.height = static_cast<png_uint_32>(height);
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer this call only works out the size needed. The next one encodes and puts the
    // number of bytes written in size, to which the vector is then cut.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, rgba.data(), 0, nullptr)) throw std::runtime_error("png size");
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, rgba.data(), 0, nullptr)) throw std::runtime_error("png");
    out.resize(size);
    return out;
}

// The alpha byte is dropped. An error inside libjpeg ends the process, since its standard error
// manager exits instead of returning.
std::vector<uint8_t> encodeJpeg(int width, int height, const std::vector<uint32_t>& argb, int quality) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* bytes = nullptr;
    unsigned long length = 0;
    jpeg_mem_dest(&info, &bytes, &length);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // Needs the colour space set above, and resets quality and sampling, so those must be set
    // after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Colour kept at every pixel (no subsampling), so that the tests' colours stay sharp.
    info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        const uint32_t* in = argb.data() + static_cast<size_t>(info.next_scanline) * width;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uint8_t>(in[x] >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(in[x] >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(in[x]);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(bytes, bytes + length);
    // The library allocated this buffer with malloc, and destroying the compressor does not free
    // it.
    std::free(bytes);
    return out;
}

// An odd width gives the extra column to the right: 5 wide has two left columns and three right.
std::vector<uint32_t> halvesPicture(int width, int height, uint32_t left, uint32_t right) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = x < width / 2 ? left : right;
    return pixels;
}

// Takes exactly four characters of id, so a shorter type has to be padded with spaces.
BlorbBuilder& BlorbBuilder::picture(uint32_t number, const char* id, std::vector<uint8_t> data) {
    chunks_.push_back({"Pict", number, std::string(id, 4), std::move(data)});
    return *this;
}

BlorbBuilder& BlorbBuilder::png(uint32_t number, int width, int height, const std::vector<uint32_t>& argb) {
    return picture(number, "PNG ", encodePng(width, height, argb));
}

BlorbBuilder& BlorbBuilder::jpeg(uint32_t number, int width, int height, const std::vector<uint32_t>& argb) {
    return picture(number, "JPEG", encodeJpeg(width, height, argb));
}

BlorbBuilder& BlorbBuilder::placeholder(uint32_t number, uint32_t width, uint32_t height) {
    std::vector<uint8_t> data;
    put32(data, width);
    put32(data, height);
    return picture(number, "Rect", std::move(data));
}

BlorbBuilder& BlorbBuilder::reso(uint32_t width, uint32_t height, uint32_t minWidth, uint32_t minHeight,
                                 uint32_t maxWidth, uint32_t maxHeight, std::vector<ResoEntry> entries) {
    // Six numbers, then seven for a picture entry, all of four bytes: one entry makes 52 bytes in
    // total. The empty usage keeps the chunk out of the index.
    std::vector<uint8_t> data;
    for (uint32_t v : {width, height, minWidth, minHeight, maxWidth, maxHeight}) put32(data, v);
    for (const ResoEntry& e : entries)
        for (uint32_t v : {e.number, e.ratioNum, e.ratioDen, e.minNum, e.minDen, e.maxNum, e.maxDen}) put32(data, v);
    chunks_.push_back({"", 0, "Reso", std::move(data)});
    return *this;
}

BlorbBuilder& BlorbBuilder::release(uint16_t number) {
    chunks_.push_back({"", 0, "RelN", {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)}});
    return *this;
}

BlorbBuilder& BlorbBuilder::zcode(std::vector<uint8_t> story) {
    chunks_.push_back({"Exec", 0, "ZCOD", std::move(story)});
    return *this;
}

// Only noted here; bytes() does the cutting, and a later call replaces the count.
BlorbBuilder& BlorbBuilder::cut(size_t count) {
    cut_ = count;
    return *this;
}

std::vector<uint8_t> BlorbBuilder::bytes() const {
    uint32_t indexed = 0;
    for (const Chunk& c : chunks_) indexed += c.usage.empty() ? 0 : 1;
    const uint32_t indexLength = 4 + 12 * indexed;
    std::vector<uint8_t> index, body;
    put32(index, indexed);
    // Where the first chunk after the index begins: the 12-byte FORM header, the index's own
    // 8-byte header, then its data. With one picture the index data is 16 bytes, so the picture
    // starts at 36.
    uint32_t at = 12 + 8 + indexLength;
    for (const Chunk& c : chunks_) {
        if (!c.usage.empty()) {
            index.insert(index.end(), c.usage.begin(), c.usage.end());
            put32(index, c.number);
            // Offsets count from the start of the file and point at the chunk's id, so this must
            // come before the body grows.
            put32(index, at + static_cast<uint32_t>(body.size()));
        }
        body.insert(body.end(), c.id.begin(), c.id.end());
        put32(body, static_cast<uint32_t>(c.data.size()));
        body.insert(body.end(), c.data.begin(), c.data.end());
        // IFF chunks start at even offsets. The pad byte is left out of the chunk's length but
        // counts in the FORM length: 5 data bytes take 8 + 5 + 1 = 14.
        if (c.data.size() & 1) body.push_back(0);
    }
    std::vector<uint8_t> out = {'F', 'O', 'R', 'M'};
    put32(out, static_cast<uint32_t>(4 + 8 + indexLength + body.size()));
    out.insert(out.end(), {'I', 'F', 'R', 'S', 'R', 'I', 'd', 'x'});
    put32(out, indexLength);
    out.insert(out.end(), index.begin(), index.end());
    out.insert(out.end(), body.begin(), body.end());
    // Cut last, so the lengths already written still describe the whole file. The minimum keeps
    // the subtraction from wrapping; a count beyond the size leaves an empty file.
    out.resize(out.size() - std::min(cut_, out.size()));
    return out;
}

void BlorbBuilder::write(const std::string& path) const {
    std::vector<uint8_t> out = bytes();
    // Binary mode, or some platforms would change newline bytes.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}

}  // namespace velbrin::test
