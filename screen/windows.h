// Window opcodes: split, select, erase, cursor placement, print_table.
#pragma once
#include <cstdint>

namespace velbrin {

struct OperandSet;

// Forgets the lower window's saved cursor (a fresh screen).
void resetWindows();

void splitWindow(uint16_t lines);
void setWindow(uint16_t window);
void eraseWindow(uint16_t window);
void eraseLine(uint16_t value);
void setCursor(uint16_t line, uint16_t column);
void printTable(const OperandSet& args);

}  // namespace velbrin
