// The codes that carry text from the story to the grid: Unicode characters, with three
// in-band controls for the grid below 32; styles and colours take the surrogate range,
// which holds no character.
#pragma once
#include <cstdint>

namespace velbrin {

constexpr uint16_t codeNewLine = 10;
constexpr uint16_t codeWrapMark = 12;         // the row being written was broken by the wrap
constexpr uint16_t codeCarriageReturn = 13;   // back to the start of the cursor's row
constexpr uint16_t codeStyleBase = 0xD800;    // 0xD801..0xD806 select styles 1..6
constexpr uint16_t codeColourBase = 0xD900;   // 0xD900 + fg*16 + bg
constexpr bool isCharacterCode(uint16_t code) { return (code & 0xF800) != 0xD800; }
// A character that goes into a cell as it is: what the text routines carry in runs.
constexpr bool isTextCode(uint16_t code) { return code >= 32 && isCharacterCode(code); }

}  // namespace velbrin
