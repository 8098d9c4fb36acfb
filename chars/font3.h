// The character graphics font (font 3): an 8 x 8 drawing of each character 32 to 126, and
// the Unicode character nearest to each drawing, for the text that leaves the program as
// characters (the batch program's output, the transcript, the selection).
#pragma once
#include <cstdint>

namespace velbrin {

constexpr uint16_t graphicsFirst = 32, graphicsLast = 126;
constexpr bool hasGraphicsDrawing(uint16_t ch) { return ch >= graphicsFirst && ch <= graphicsLast; }

// Row `row` (0 the top, 7 the bottom) of the drawing of `ch`, bit 7 its leftmost pixel; 0
// for a character without a drawing.
uint8_t graphicsRow(uint16_t ch, int row);
// The Unicode character that stands for `ch` of the graphics font; `ch` itself for a
// character without a drawing.
uint16_t graphicsUnicode(uint16_t ch);

}  // namespace velbrin
