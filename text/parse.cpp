// Placeholder until input parsing lands.
#include "text/parse.h"
namespace velbrin {
uint8_t inputLine[256];
void buildDictionaryIndex(uint32_t) {}
void forgetDictionaryIndex() {}
uint32_t lookupWord(const uint16_t*, int) { return 0; }
void encodeWord(const uint8_t*, uint16_t out[3]) { out[0] = out[1] = out[2] = 0; }
int findWord(uint32_t&, int, uint16_t out[3]) { out[0] = out[1] = out[2] = 0; return 0; }
void tokeniseInto(uint32_t, uint32_t, uint32_t, uint16_t) {}
int charIndex(const char*, uint8_t) { return -1; }
void opRead() {}
void opTokenise() {}
void opEncodeText() {}
}  // namespace velbrin
