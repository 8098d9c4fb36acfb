// Placeholder until the core lands.
#include "core/machine.h"
namespace velbrin {
bool haltRequested = false;
bool fatalStop = false;
uint64_t instructionCount = 0;
uint32_t pc = 0;
OperandSet operands;
uint16_t stackStorage[stackGuard + stackWords];
int stackTop = stackWords - 1;
int framePointer = stackWords - 1;
uint8_t argumentCount = 0;
uint16_t randomWordA = 0, randomWordB = 0, predictablePeriod = 0, predictableCounter = 0;
void fatalError(const char*) { haltRequested = fatalStop = true; }
void setPC(uint16_t block, int16_t offset) { pc = static_cast<uint32_t>(block * 512 + offset); }
void adjustPC(int16_t) {}
void resetStack() {}
void pushWord(uint16_t) {}
uint16_t popWord() { return 0; }
uint16_t readVariable(uint8_t) { return 0; }
uint16_t peekVariable(uint8_t) { return 0; }
void writeVariable(uint8_t, uint16_t) {}
void storeResult(uint16_t) {}
void branchOn(bool) {}
void callRoutine(bool) {}
void returnFromRoutine(uint16_t) {}
void reinitialise(bool) {}
void runInstructionLoop() {}
void seedRandom() {}
void seedRandomWith(uint32_t) {}
}  // namespace velbrin
