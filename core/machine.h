// Program counter, operands, the value stack, routine frames, results and branches.
#pragma once
#include <cstdint>
#include <cstdio>
#include "core/story.h"

namespace velbrin {

extern bool haltRequested;   // set by quit and by every fatal error
extern bool fatalStop;       // set only by fatal errors (not by quit)
extern uint64_t instructionCount;

// Prints the message through printMessage and stops the run after this instruction.
void fatalError(const char* message);
// The message of the first fatal error since the story was loaded, or null.
extern const char* fatalMessage;

// The PC is kept flat; pcBlock/pcOffset give the block and offset form.
extern uint32_t pc;
inline uint16_t pcBlock() { return static_cast<uint16_t>(pc >> 9); }
inline uint16_t pcOffset() { return static_cast<uint16_t>(pc & 511); }
inline uint8_t fetchByte() { return storyImage[pc++ & addressMask]; }
void setPC(uint16_t block, int16_t offset);
void adjustPC(int16_t delta);

struct OperandSet {
    uint16_t count;
    uint16_t values[8];
};
extern OperandSet operands;

// Value stack: 1024 words, growing towards index 0. A few guard words sit below index 0
// so that local-variable access from a frame near the bottom stays inside the array.
constexpr int stackWords = 1024;
constexpr int stackGuard = 16;
extern uint16_t stackStorage[stackGuard + stackWords];
inline uint16_t* const valueStack = stackStorage + stackGuard;
extern int stackTop;
extern int framePointer;
extern uint8_t argumentCount;
inline int stackDepth() { return stackWords - stackTop; }
inline int frameDepth() { return stackWords - framePointer; }
// Both refuse depths outside the stack (a damaged saved game) with a fatal error.
void setStackDepth(int d);
void setFrameDepth(int d);
void resetStack();
void pushWord(uint16_t value);
uint16_t popWord();

uint16_t readVariable(uint8_t v);
uint16_t peekVariable(uint8_t v);
void writeVariable(uint8_t v, uint16_t value);
void storeResult(uint16_t value);
void branchOn(bool condition);
void callRoutine(bool stores);
void returnFromRoutine(uint16_t value);

void reinitialise(bool startOver);
// How a run is watched. The plain loop runs unless a limit or a trace is asked for, so
// neither costs anything otherwise.
struct LoopOptions {
    uint64_t instructionLimit = 0;   // stop after this many instructions; 0: no limit
    FILE* trace = nullptr;           // one line per instruction, when set
};
// Runs until halt (or the limit); returns how many instructions ran.
uint64_t runInstructionLoop(const LoopOptions& options = {});
// Runs at most `steps` instructions (or until halt); returns how many ran.
uint64_t runSteps(uint64_t steps);

// Random generator (exposed for tests and for a fixed seed).
extern uint16_t randomWordA, randomWordB, predictablePeriod, predictableCounter;
void seedRandom();
void seedRandomWith(uint32_t seed);

}  // namespace velbrin
