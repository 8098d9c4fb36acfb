// What the player sees, as bytes: the grid's rows and cursors, the windows and streams,
// the scrollback. An autosave keeps it so that a resumed game shows the same screen.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace velbrin {

// Big-endian fields into a byte string, and out of one with a check of every length.
struct StateWriter {
    std::string& out;
    void byte(uint32_t v) { out.push_back(static_cast<char>(v & 0xFF)); }
    void word(uint32_t v) {
        byte(v >> 8);
        byte(v);
    }
    void number(uint64_t v) {
        for (int shift = 56; shift >= 0; shift -= 8) byte(static_cast<uint32_t>(v >> shift));
    }
    void bytes(const void* data, size_t length) { out.append(static_cast<const char*>(data), length); }
};

struct StateReader {
    const uint8_t* data;
    size_t length;
    size_t at = 0;
    bool failed = false;
    bool has(size_t n) {
        if (length - at < n) failed = true;
        return !failed;
    }
    uint32_t byte() { return has(1) ? data[at++] : 0; }
    uint32_t word() {
        uint32_t high = byte();
        return high << 8 | byte();
    }
    uint64_t number() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v = v << 8 | byte();
        return v;
    }
    const uint8_t* bytes(size_t n) {
        if (!has(n)) return nullptr;
        at += n;
        return data + at - n;
    }
    // A number that must lie within [low, high]; outside it the reading has failed.
    int within(int value, int low, int high) {
        if (value < low || value > high) failed = true;
        return failed ? low : value;
    }
};

// Appends the screen as it is now. A read that waits for its line is saved with the
// cursor and style it began with (cursor), so that running it again starts there.
struct CursorState;
void saveScreenState(std::string& out, const CursorState* cursor = nullptr);
// Puts a saved screen back, at its saved size, every row to be painted; false (nothing
// changed) when the bytes are not one.
bool loadScreenState(const uint8_t* data, size_t length);

// Version 6's screen (screen/v6.h): the windows, the echo's place between them and the
// canvas as the front end holds it; only a byte for other versions. Read whole and checked
// (false: not one, nothing changed), then put in place after the grid's screen.
void saveV6State(std::string& out);
bool readV6State(const uint8_t* data, size_t length);
void putV6StateInPlace();

}  // namespace velbrin
