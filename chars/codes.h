// The codes that carry text from the story to the grid: Unicode characters, with three
// in-band controls for the grid below 32; styles and colours take the surrogate range,
// which holds no character.
#pragma once
#include <cstdint>

namespace velbrin {

constexpr uint16_t codeNewLine = 10;
constexpr uint16_t codeWrapMark = 12;         // the row being written was broken by the wrap
constexpr uint16_t codeCarriageReturn = 13;   // back to the start of the cursor's row
// Styles: codeStyleBase alone is roman, which clears them all; + 1 to 15 adds those style
// bits (1 reverse, 2 bold, 4 italic, 8 fixed pitch) to the ones in force.
constexpr uint16_t codeStyleBase = 0xD800;
// A colour in two codes: codeColourHigh + 256 * target (0 text, 1 page) + its high byte,
// then codeColourLow + its low byte. The colour is a grid cell's (screen/grid.h).
constexpr uint16_t codeColourHigh = 0xDC00;
constexpr uint16_t codeColourLow = 0xDE00;
constexpr bool isCharacterCode(uint16_t code) { return (code & 0xF800) != 0xD800; }
// A character that goes into a cell as it is: what the text routines carry in runs.
constexpr bool isTextCode(uint16_t code) { return code >= 32 && isCharacterCode(code); }

}  // namespace velbrin
