// Placeholder until the decoder lands.
#include "text/text.h"
namespace velbrin {
const char alphabetV1[79] = "";
const char alphabetV2[79] = "";
const char* alphabetTable = alphabetV2;
void initTextCodec() {}
void decodeString(BlockPos&) {}
void decodeZChar(int) {}
int shiftForChar(int) { return 0; }
void newLine() {}
void printNumber(uint16_t) {}
void printObjectName(uint16_t) {}
void opPrint() {}
void opPrintRet() {}
void opPrintAddr(uint16_t) {}
void opPrintPaddr(uint16_t) {}
void opPrintChar(uint16_t) {}
}  // namespace velbrin
