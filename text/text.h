// Z-string decoding, numbers and object names.
#pragma once
#include <cstdint>
#include "core/story.h"

namespace velbrin {

extern const char alphabetV1[79];
extern const char alphabetV2[79];
extern const char* alphabetTable;   // the table in force, chosen by initTextCodec

void initTextCodec();
void decodeString(BlockPos& pos);
void decodeZChar(int z);
int shiftForChar(int ch);
void newLine();
void printNumber(uint16_t n);
void printObjectName(uint16_t object);

// Opcode handlers.
void opPrint();                      // inline string at the PC
void opPrintRet();
void opPrintAddr(uint16_t address);
void opPrintPaddr(uint16_t packed);
void opPrintChar(uint16_t code);

}  // namespace velbrin
