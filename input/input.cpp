// Placeholder until the line editor lands.
#include "input/input.h"
namespace velbrin {
uint8_t historyBuffer[historyCapacity];
int historyLength = 0;
int getline(const char*, uint8_t* buffer, int) { buffer[0] = 0; return 0; }
void redisplayInput(int, const uint8_t*, int, bool) {}
void readChar() {}
}  // namespace velbrin
