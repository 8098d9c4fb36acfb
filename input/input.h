// The line editor with its history, and single-key input.
#pragma once
#include <cstdint>

namespace velbrin {

struct OperandSet;

constexpr int historyCapacity = 256;   // bytes of earlier lines the editor keeps
// Forgets the history (a new story is loaded).
void resetInput();

// read_char's translation of key bytes; 0 marks a byte that is not in the table.
extern const uint8_t singleKeyTable[256];

// Reads one edited line into buffer (zero-terminated, at most max - 1 characters).
// With max below 1 nothing at all is written to buffer and 0 is returned at Return.
int getline(const char* prompt, uint8_t* buffer, int max);
// getline for read: the keys come from a replayed command file while it lasts, and the
// line read goes to the command record (output stream 4) when one is open.
int readCommandLine(uint8_t* buffer, int max);
void redisplayInput(int startColumn, const uint8_t* text, int cursorIndex, bool final);
void readChar(const OperandSet& args);   // the read_char opcode

}  // namespace velbrin
