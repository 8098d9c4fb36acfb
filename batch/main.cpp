// Placeholder until the headless front end lands.
#include "screen/frontend.h"
#include "core/machine.h"
namespace velbrin {
void renderRow(int) {}
void scrollCopyUp() {}
int charPixelWidth(int) { return 1; }
int textAreaWidth() { return 80; }
uint8_t waitForKey() { haltRequested = true; return 13; }
void echoPutChar(uint16_t) {}
}  // namespace velbrin
int main() { return 0; }
