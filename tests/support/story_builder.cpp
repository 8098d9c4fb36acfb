/*
 * Builds a story image in a byte vector, then copies it into the interpreter's story memory and
 * runs it there. The constructor writes the header and an empty dictionary, the chained setters
 * and the code cursor add the rest, and install() resets the machine before the copy and sets up
 * what depends on the image after it. A run changes the interpreter's memory and not the builder's
 * image, so one builder can be run again from the same start. globalValue() therefore reads
 * results from the interpreter, while encodeText() stands apart and just returns words.
 */
#include "tests/support/story_builder.h"

#include <cstring>
#include <fstream>

#include "loop/decoded.h"
#include "loop/loop.h"
#include "machine/state.h"
#include "machine/story.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/windows.h"
#include "tests/support/test_frontend.h"
#include "text/parse.h"
#include "text/text.h"

namespace velbrin::test {

StoryBuilder::StoryBuilder(int version, uint32_t size) : image(size, 0), version_(version) {
    image[header::version] = static_cast<uint8_t>(version);
    word(0x06, static_cast<uint16_t>(codeAt));
    word(0x08, static_cast<uint16_t>(dictionaryAt));
    word(0x0A, static_cast<uint16_t>(objectsAt));
    word(0x0C, static_cast<uint16_t>(globalsAt));
    word(0x0E, static_cast<uint16_t>(staticAt));
    // Header word 0x1A holds the length divided by the version's scale: 0x4000 bytes are written
    // as 0x2000 in version 3 and as 0x1000 in version 5. Versions 1 and 2 leave the word zero.
    int scale = version <= 3 ? 2 : version <= 5 ? 4 : 8;
    if (version >= 3) word(0x1A, static_cast<uint16_t>(size / scale));
    // An empty dictionary: no separators, entry length 7 or 9, no entries.
    byte(dictionaryAt, 0);
    byte(dictionaryAt + 1, version <= 3 ? 7 : 9);
}

StoryBuilder& StoryBuilder::byte(uint32_t at, uint8_t value) {
    // Writing past the end grows the image, with zeros in the gap; word(), bytes(), code() and
    // routine() write through here and grow it too.
    if (at >= image.size()) image.resize(at + 1);
    image[at] = value;
    return *this;
}

StoryBuilder& StoryBuilder::word(uint32_t at, uint16_t value) {
    byte(at, static_cast<uint8_t>(value >> 8));
    return byte(at + 1, static_cast<uint8_t>(value));
}

StoryBuilder& StoryBuilder::bytes(uint32_t at, std::initializer_list<uint8_t> values) {
    for (uint8_t v : values) byte(at++, v);
    return *this;
}

StoryBuilder& StoryBuilder::global(int number, uint16_t value) {
    // Globals are numbered from 16, hence the 32 bytes taken off: number 16 lands on globalsAt
    // itself and 255 on 0x02DE.
    return word(globalsAt + 2 * static_cast<uint32_t>(number) - 32, value);
}

uint32_t StoryBuilder::code(std::initializer_list<uint8_t> values) {
    uint32_t at = cursor_;
    bytes(cursor_, values);
    cursor_ += static_cast<uint32_t>(values.size());
    return at;
}

uint16_t StoryBuilder::routine(int locals, std::initializer_list<uint16_t> initial) {
    uint32_t align = version_ <= 3 ? 2 : version_ <= 7 ? 4 : 8;
    // A packed address can name just multiples of the alignment, so the cursor is rounded up
    // first: in version 5, 0x2005 becomes 0x2008, returned as 0x0802.
    cursor_ = (cursor_ + align - 1) / align * align;
    uint32_t at = cursor_;
    byte(cursor_++, static_cast<uint8_t>(locals));
    if (version_ <= 4) {
        auto it = initial.begin();
        for (int i = 0; i < locals; ++i) {
            // A short list is filled up with zeros. From version 5 on the routine header has no
            // initial values, and `initial` goes unused.
            word(cursor_, it != initial.end() ? *it++ : 0);
            cursor_ += 2;
        }
    }
    return static_cast<uint16_t>(at / align);
}

void StoryBuilder::install() const {
    resetImage();
    resetMachine();
    dropDecoded();   // the image is replaced behind the loop's back
    std::memcpy(loaded.storyImage, image.data(), std::min<size_t>(image.size(), addressSpace));
    // A partly filled last block counts in full: 0x4000 bytes make 32 blocks, 0x4001 make 33.
    loaded.imageBlocks = static_cast<uint32_t>((image.size() + 511) / 512);
    if (version_ <= 2) loaded.imageBlocks = 256;
    loaded.imageSize = loaded.imageBlocks * 512;
    loaded.versionShift = packedAddressShift(version_);
    loaded.loadedDynamicBlocks = dynamicBlockCount();
    fixDynamicMemory();
    // The grid outlives an install: it is allocated at 24 by 80 when there is none yet, and later
    // installs keep the size it has.
    if (!grid.gridSized) {
        allocateGrid();
        sizeGrid(24, 80);
    }
    if (grid.gridRows > 0) setScreenSize(grid.gridRows, grid.gridColumns);
    forgetDictionaryIndex();
    buildDictionaryIndex(dictionaryAddress());
    initTextCodec();
    setPC(static_cast<uint16_t>(startAddress() / 512), static_cast<int16_t>(startAddress() % 512));
    resetAllOutput();
    resetWindows();
}

uint64_t StoryBuilder::run(uint64_t limit) const {
    install();
    return runInstructionLoop({limit});
}

uint16_t globalValue(int number) {
    return readWord(globalsAddress() + 2u * static_cast<uint32_t>(number) - 32u);
}

void StoryBuilder::writeFile(const std::string& path) const {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

std::vector<uint16_t> encodeText(int version, const std::string& text) {
    // The second alphabet from Z-character 6, the third from 7 (6 there is the escape).
    static const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const std::string third = version == 1 ? "0123456789.,!?_#'\"/\\<-:()" : "\n0123456789.,!?_#'\"/\\-:()";
    // Single shifts: 2 and 3 before version 3, 4 and 5 from then on.
    uint8_t shiftUp = version <= 2 ? 2 : 4;
    uint8_t shiftPunct = version <= 2 ? 3 : 5;
    std::vector<uint8_t> z;
    for (char c : text) {
        size_t k;
        if (c == ' ') {
            z.push_back(0);
        } else if (c >= 'a' && c <= 'z') {
            z.push_back(static_cast<uint8_t>(c - 'a' + 6));
        } else if (c == '\n' && version == 1) {
            z.push_back(1);
        } else if ((k = upper.find(c)) != std::string::npos) {
            z.insert(z.end(), {shiftUp, static_cast<uint8_t>(k + 6)});
        } else if ((k = third.find(c)) != std::string::npos) {
            z.insert(z.end(), {shiftPunct, static_cast<uint8_t>(k + 7)});
        } else {
            auto code = static_cast<uint8_t>(c);
            // The character's ten bits go out as two halves of five: '@' (64) in version 3 becomes
            // 5, 6, 2, 0.
            z.insert(z.end(), {shiftPunct, 6, static_cast<uint8_t>(code >> 5), static_cast<uint8_t>(code & 31)});
        }
    }
    while (z.empty() || z.size() % 3) z.push_back(5);
    // Three Z-characters to a word, five bits each: "hi" is 13, 14 and a padding 5, which packs to
    // 0x35C5 and leaves as 0xB5C5 with the end bit.
    std::vector<uint16_t> words;
    for (size_t i = 0; i < z.size(); i += 3)
        words.push_back(static_cast<uint16_t>(z[i] << 10 | z[i + 1] << 5 | z[i + 2]));
    // The padding loop makes three Z-characters even of an empty text, so there is a last word to
    // mark; that text encodes as 0x94A5.
    words.back() |= 0x8000;
    return words;
}

}  // namespace velbrin::test
