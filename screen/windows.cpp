// Placeholder until the window opcodes land.
#include "screen/windows.h"
namespace velbrin {
bool lowerCursorSaved = false;
void splitWindow(uint16_t) {}
void setWindow(uint16_t) {}
void eraseWindow(uint16_t) {}
void eraseLine(uint16_t) {}
void setCursor(uint16_t, uint16_t) {}
void printTable() {}
}  // namespace velbrin
