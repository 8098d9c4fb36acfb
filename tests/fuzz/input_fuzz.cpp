// The input is a key sequence for the line editor, read into a text buffer and tokenised
// against a fixed dictionary, in versions 3 and 5. The first bytes choose the version and
// the sizes of the text and parse buffers.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/input.h"
#include "loop/loop.h"
#include "machine/state.h"
#include "machine/story.h"
#include "session/session.h"
#include "tests/fuzz/fuzz_support.h"
#include "text/parse.h"

using namespace velbrin;

namespace {

// The text buffer (at most 2 + 255 bytes) ends before the parse buffer, so that each check
// holds against its own maximum: a 255-character line in version 5 used to reach the parse
// buffer's maximum byte, which tokenising then rightly read as the story's new maximum.
constexpr uint32_t dictionaryAt = 0x400, textAt = 0x200, parseAt = 0x302, startAt = 0x800;
static_assert(textAt + 2 + 255 <= parseAt);
constexpr uint32_t flagAt = startAt + 15;   // tokenise's last operand
const char* const words[] = {"take", "lamp", "north", "open", "door", "the", "zzyzx", "a",
                             "inventory", "mailbox", "leaflet", "go", "look", "x", "it"};

std::vector<uint8_t> skeleton(int version) {
    std::vector<uint8_t> s(0x1000, 0);
    s[0] = uint8_t(version);
    auto word = [&](uint32_t at, uint16_t v) { s[at] = uint8_t(v >> 8); s[at + 1] = uint8_t(v); };
    word(0x06, startAt);
    word(0x08, dictionaryAt);
    word(0x0A, 0x180);
    word(0x0C, 0x100);
    word(0x0E, 0x800);
    word(0x1A, uint16_t(0x1000 / (version <= 3 ? 2 : 4)));
    // The code: read into the two buffers (aread stores its key into global 16, at 0x100);
    // version 5 then tokenises again with the dictionary and a flag operand.
    const auto high = [](uint32_t a) { return uint8_t(a >> 8); };
    const auto low = [](uint32_t a) { return uint8_t(a); };
    const std::vector<uint8_t> read = {0xE4, 0x0F, high(textAt), low(textAt), high(parseAt), low(parseAt)};
    std::copy(read.begin(), read.end(), s.begin() + startAt);
    if (version >= 5) {
        const std::vector<uint8_t> tokenise = {0x10, 0xFB, 0x01, high(textAt), low(textAt), high(parseAt),
                                               low(parseAt), high(dictionaryAt), low(dictionaryAt), 0x00};
        std::copy(tokenise.begin(), tokenise.end(), s.begin() + startAt + read.size());
    }
    return s;
}

// The story with a sorted dictionary, its words encoded by the interpreter's own encoder.
std::vector<uint8_t> makeStory(int version) {
    std::vector<uint8_t> s = skeleton(version);
    fuzz::loadFromMemory(s.data(), s.size());
    int wordsPerEntry = version <= 3 ? 2 : 3;
    std::vector<std::array<uint16_t, 3>> entries;
    for (const char* w : words) {
        std::array<uint16_t, 3> e{};
        encodeWord(reinterpret_cast<const uint8_t*>(w), e.data());
        entries.push_back(e);
    }
    std::sort(entries.begin(), entries.end());
    uint32_t at = dictionaryAt;
    const char separators[] = {'.', ',', '"'};
    s[at++] = sizeof separators;
    for (char c : separators) s[at++] = uint8_t(c);
    int entryLength = 2 * wordsPerEntry + 3;
    s[at++] = uint8_t(entryLength);
    s[at++] = 0;
    s[at++] = uint8_t(entries.size());
    for (auto& e : entries) {
        for (int i = 0; i < wordsPerEntry; ++i) {
            s[at + 2 * i] = uint8_t(e[i] >> 8);
            s[at + 2 * i + 1] = uint8_t(e[i]);
        }
        at += entryLength;
    }
    return s;
}

// Versions 5 and later count at most byte 0 characters in byte 1; earlier versions end the
// text from byte 1 with a zero within byte 0 - 1 characters.
bool lineFits(bool counted, int maximum) {
    if (counted) return readByte(textAt + 1) <= maximum;
    for (int i = 0; i <= std::max(0, maximum - 1); ++i)
        if (readByte(textAt + 1 + static_cast<uint32_t>(i)) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> stories[2] = {makeStory(3), makeStory(5)};
    if (size < 3) return -1;
    int which = data[0] & 1;
    uint8_t textMax = data[1], parseMax = data[2];
    fuzz::setKeys(std::string(reinterpret_cast<const char*>(data + 3), size - 3));
    fuzz::loadFromMemory(stories[which].data(), stories[which].size());
    reinitialise(true);

    if (which == 1) {
        // The code lies in static memory, which only the interpreter writes.
        loaded.storyImage[flagAt] = data[0] & 2;
        noteCodeRange(flagAt, 1);
    }
    std::vector<uint8_t> before(loaded.storyImage, loaded.storyImage + loaded.imageSize);
    writeByte(textAt, textMax);
    writeByte(parseAt, parseMax);
    machine.pc = startAt;
    while (!machine.haltRequested) {
        runInstructionLoop({1});   // the read
        // A line never exceeds the buffer, and the parse buffer holds at most its maximum.
        if (!lineFits(which == 1, textMax) || readByte(parseAt + 1) > parseMax) std::abort();
        // Nothing outside the two buffers changed (the story has no other writes). Compared
        // a stretch at a time: a byte-by-byte loop, instrumented, took most of the run.
        const uint32_t writable[][2] = {{textAt, textAt + 2u + textMax}, {parseAt, parseAt + 2u + 4u * parseMax}, {0x100, 0x102}};
        for (uint32_t a = 0x40; a < loaded.imageSize;) {
            uint32_t end = loaded.imageSize;
            bool skip = false;
            for (const auto& w : writable) {
                if (a >= w[0] && a < w[1]) {
                    a = w[1];
                    skip = true;
                    break;
                }
                if (w[0] > a && w[0] < end) end = w[0];
            }
            if (skip) continue;
            if (std::memcmp(loaded.storyImage + a, before.data() + a, end - a) != 0) {
                while (loaded.storyImage[a] == before[a]) ++a;
                std::fprintf(stderr, "read wrote outside its buffers at 0x%x\n", a);
                std::abort();
            }
            a = end;
        }
        if (which == 1) runInstructionLoop({1});   // tokenise
        machine.pc = startAt;
    }
    fuzz::unload();
    return 0;
}
