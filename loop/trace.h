// The instruction trace: one line per instruction for story authors, written by the
// tracing variant of the instruction loop.
#pragma once
#include <cstdint>
#include <cstdio>

namespace velbrin {

// Where the lines go; null ends tracing (a pending line is written first).
void traceTo(FILE* out);
// The instruction at `at` (first byte `first`, extended opcode byte `extended`) is decoded:
// its operands end at `operandsEnd`; `count` operands, the first two in x and y, the rest
// in the operand set.
void traceDecoded(uint32_t at, uint8_t first, uint8_t extended, uint64_t operandsEnd, uint16_t count,
                  uint16_t x, uint16_t y);
// The decoded instruction has run: writes its line with what it stored or where it went.
void traceExecuted();

}  // namespace velbrin
