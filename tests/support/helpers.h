// Small helpers the unit tests share: quit as a raw byte for the tests about encodings,
// the machine's stop message and stack, and whole files as bytes.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/state.h"

namespace velbrin::test {

// For code written as raw bytes where the encoding is the point.
namespace raw {
constexpr uint8_t quit = 0xBA;
}  // namespace raw

// The message of a fatal stop, or "" (for the failure text of a check).
inline std::string fatalText() { return machine.fatalMessage ? machine.fatalMessage : ""; }

// The evaluation stack from its end (just below the no-frame word) up to the top.
inline std::vector<uint16_t> stackContents() {
    std::vector<uint16_t> words;
    for (int i = stackWords - 2; i >= machine.stackTop; --i) words.push_back(valueStack[i]);
    return words;
}

inline std::vector<uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velbrin::test
