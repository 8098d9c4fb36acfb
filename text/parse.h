// The read opcode, word encoding, the bucket-indexed dictionary and tokenising.
#pragma once
#include <cstdint>

namespace velbrin {

struct OperandSet;

extern uint8_t inputLine[256];

// Separators of every split besides the dictionary's own: space, tab, CR, . , ?
extern const char builtinSeparators[7];

// Index of one dictionary: entries with key j (bits 14-7 of their first word) are the
// entries numbered dictIndex[j] up to, not including, dictIndex[j + 1].
constexpr uint32_t noDictionary = 0xFFFFFFFFu;
extern uint32_t dictCacheKey;
extern uint16_t dictEntryLength;
extern uint16_t dictEntryCount;
extern uint16_t dictFirstEntry;
extern uint16_t dictIndex[257];

void buildDictionaryIndex(uint32_t dictionary);
void forgetDictionaryIndex();   // next buildDictionaryIndex rebuilds (new story loaded)
uint32_t lookupWord(const uint16_t* words, int count);
void encodeWord(const uint8_t* text, uint16_t out[3]);
int findWord(uint32_t& cursor, int window, uint16_t out[3]);
void tokeniseInto(uint32_t text, uint32_t parse, uint32_t dictionary, uint16_t flag);
int charIndex(const char* text, uint8_t byte);

// Opcode handlers; operands come from the current OperandSet.
// The opcodes of variable form take their whole operand set.
void opRead(const OperandSet& args);
void opTokenise(const OperandSet& args);
void opEncodeText(const OperandSet& args);

}  // namespace velbrin
