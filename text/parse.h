// The read opcode, word encoding, the bucket-indexed dictionary and tokenising.
#pragma once
#include <cstdint>

namespace velbrin {

struct OperandSet;

void buildDictionaryIndex(uint32_t dictionary);
// Back to the start state: no index held, so the next buildDictionaryIndex rebuilds
// (a new story is loaded).
void forgetDictionaryIndex();
uint32_t lookupWord(const uint16_t* words, int count);
// A dictionary word's encoding of the text up to its zero byte, or of `length` bytes.
void encodeWord(const uint8_t* text, uint16_t out[3]);
void encodeWord(const uint8_t* text, int length, uint16_t out[3]);
void tokeniseInto(uint32_t text, uint32_t parse, uint32_t dictionary, uint16_t flag);
int charIndex(const char* text, uint8_t byte);

// Opcode handlers (variable form): they take the instruction's whole operand set.
void opRead(const OperandSet& args);
void opTokenise(const OperandSet& args);
void opEncodeText(const OperandSet& args);

}  // namespace velbrin
