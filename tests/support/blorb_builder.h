// Blorb files with pictures for tests: PNG and JPEG pictures encoded in memory (libpng,
// libjpeg), 'Rect' placeholders, a 'Reso' chunk, a release number and the story.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace velbrin::test {

// width by height 0xAARRGGBB pixels, row by row, as a PNG with alpha and as a JPEG (its
// colour not subsampled).
std::vector<uint8_t> encodePng(int width, int height, const std::vector<uint32_t>& argb);
std::vector<uint8_t> encodeJpeg(int width, int height, const std::vector<uint32_t>& argb, int quality = 95);
// A picture of two colours: `left` in its left half, `right` in the rest.
std::vector<uint32_t> halvesPicture(int width, int height, uint32_t left, uint32_t right);

// One picture's entry of the 'Reso' chunk: ratios as numerator and denominator (0/0 for
// no limit).
struct ResoEntry {
    uint32_t number;
    uint32_t ratioNum, ratioDen, minNum, minDen, maxNum, maxDen;
};

class BlorbBuilder {
public:
    // A 'Pict' resource whose chunk is `id` (4 characters: "PNG ", "JPEG" or any other)
    // holding `data`.
    BlorbBuilder& picture(uint32_t number, const char* id, std::vector<uint8_t> data);
    BlorbBuilder& png(uint32_t number, int width, int height, const std::vector<uint32_t>& argb);
    BlorbBuilder& jpeg(uint32_t number, int width, int height, const std::vector<uint32_t>& argb);
    BlorbBuilder& placeholder(uint32_t number, uint32_t width, uint32_t height);
    // The 'Reso' chunk: the standard window's size, its minimum and maximum (0: none).
    BlorbBuilder& reso(uint32_t width, uint32_t height, uint32_t minWidth, uint32_t minHeight, uint32_t maxWidth,
                       uint32_t maxHeight, std::vector<ResoEntry> entries = {});
    BlorbBuilder& release(uint16_t number);
    // The story, as the 'Exec' resource.
    BlorbBuilder& zcode(std::vector<uint8_t> story);
    // The last `count` bytes left off the file, so that its last chunk runs past its end.
    BlorbBuilder& cut(size_t count);

    std::vector<uint8_t> bytes() const;
    void write(const std::string& path) const;

private:
    struct Chunk {
        std::string usage;   // in the index, or empty
        uint32_t number = 0;
        std::string id;
        std::vector<uint8_t> data;
    };
    std::vector<Chunk> chunks_;
    size_t cut_ = 0;
};

}  // namespace velbrin::test
