// Z-string decoding, numbers and object names.
#pragma once
#include <cstdint>
#include <string>

#include "machine/story.h"

namespace velbrin {

extern const char alphabetV1[79];
extern const char alphabetV2[79];
const char* alphabetTable();   // the table in force, chosen by initTextCodec
// Where a ZSCII code sits in the table in force (26 per alphabet), -1 when only the escape
// can encode it.
int alphabetPosition(uint8_t ch);

// Limits that keep hostile strings from recursing or running without end.
constexpr int maxAbbrevDepth = 8;
constexpr uint32_t maxStringWords = 1u << 22;   // words per print, abbreviations included

// Puts the decoder back to its start state and chooses the table and rules for the version.
void initTextCodec();
void decodeString(BlockPos& pos);
// The text of the string at address as it would print, in UTF-8 (a new line as '\n'),
// printing nothing: for the trace. A damaged string gives what was decoded before it.
std::string stringText(uint32_t address);
int shiftForChar(int ch);
void newLine();
void printNumber(uint16_t n);
void printDigits(uint32_t n);
void printObjectName(uint16_t object);

// Opcode handlers.
void opPrint();                      // inline string at the PC
void opPrintRet();
void opPrintAddr(uint16_t address);
void opPrintPaddr(uint16_t packed);
void opPrintChar(uint16_t code);
void opPrintUnicode(uint16_t u);
uint16_t checkUnicode(uint16_t u);   // what check_unicode stores

}  // namespace velbrin
