// Lays out a small story image in memory for tests: header, globals, tables, code.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace velbrin::test {

// Default layout of a built story (byte addresses).
constexpr uint32_t globalsAt = 0x0100;     // 240 words
constexpr uint32_t objectsAt = 0x0300;
constexpr uint32_t dictionaryAt = 0x0A00;
constexpr uint32_t staticAt = 0x1000;      // static memory base (header word 0x0E)
constexpr uint32_t codeAt = 0x2000;        // start address; routines go after it

class StoryBuilder {
public:
    explicit StoryBuilder(int version, uint32_t size = 0x4000);

    StoryBuilder& byte(uint32_t at, uint8_t value);
    StoryBuilder& word(uint32_t at, uint16_t value);
    StoryBuilder& bytes(uint32_t at, std::initializer_list<uint8_t> values);
    StoryBuilder& global(int number, uint16_t value);   // number 16..255

    // Appends instruction bytes at the code cursor (starts at codeAt); returns their address.
    uint32_t code(std::initializer_list<uint8_t> values);
    uint32_t codeCursor() const { return cursor_; }
    void setCodeCursor(uint32_t at) { cursor_ = at; }
    // Places a routine header (locals count, and initial values in versions 1 to 4) at the
    // next address the version can pack, moves the code cursor past it, returns the packed address.
    uint16_t routine(int locals, std::initializer_list<uint16_t> initial = {});

    // Copies the image into the interpreter and resets the machine to run it from the
    // start address: stack, PC, text codec, dictionary index, output state and a sized grid.
    void install() const;
    // install(), then runs at most `limit` instructions (or until halt); returns how many ran.
    uint64_t run(uint64_t limit = 100000) const;
    // Writes the image to a file (for tests that load through the normal path).
    void writeFile(const std::string& path) const;

    int version() const { return version_; }
    std::vector<uint8_t> image;

private:
    int version_;
    uint32_t cursor_ = codeAt;
};

// The value of global variable `number` (16..255) in the interpreter's story memory.
uint16_t globalValue(int number);

// Words of an encoded string as the story's version writes it: lower case and space in
// any version; upper case, digits and punctuation of the standard alphabets through a
// single shift; any other character through the ten-bit escape.
std::vector<uint16_t> encodeText(int version, const std::string& text);

}  // namespace velbrin::test
