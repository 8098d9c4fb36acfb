// Program counter, operands, the value stack, routine frames, results and branches.
#pragma once
#include <cstdint>
#include <cstdio>
#include "core/story.h"

namespace velbrin {

// The operands of an instruction of variable or extended form. The long and short forms
// do not fill it: their handlers take the operands directly, and the few of them that
// need a set (je, the calls) fill it themselves. Handlers outside the loop take it as an
// argument, so only variable-form opcodes can reach them with one.
struct OperandSet {
    uint16_t count;
    uint16_t values[8];
};

// Value stack: 1024 words, growing towards index 0. A few guard words sit below index 0
// so that local-variable access from a frame near the bottom stays inside the array.
constexpr int stackWords = 1024;
constexpr int stackGuard = 16;

// The machine's whole state: the run, the PC, the operands, the stack and its frames, and
// the random generator.
struct MachineState {
    bool haltRequested = false;           // set by quit and by every fatal error
    bool fatalStop = false;               // set only by fatal errors (not by quit)
    const char* fatalMessage = nullptr;   // the first fatal error's message since loading
    // The loop stops when the PC reaches this: the story's size, or 0 once a fatal error
    // asks for a halt, so that one check per instruction serves both.
    uint64_t pcLimit = 0;
    uint64_t instructionCount = 0;        // over the whole program run
    uint32_t pc = 0;                      // flat; pcBlock/pcOffset give the block form
    OperandSet operands{};
    uint16_t stackStorage[stackGuard + stackWords]{};
    int stackTop = stackWords - 1;
    int framePointer = stackWords - 1;
    uint8_t argumentCount = 0;
    // Restart, restore and undo leave the generator alone.
    uint16_t randomWordA = 0, randomWordB = 0, predictablePeriod = 0, predictableCounter = 0;
};
extern MachineState machine;

// A story is loaded: no halt, no fatal message, PC 0, an empty stack. The instruction
// count and the random generator (seeded after loading) carry on.
void resetMachine();

// Prints the message through printMessage and stops the run after this instruction.
void fatalError(const char* message);

inline uint16_t pcBlock() { return static_cast<uint16_t>(machine.pc >> 9); }
inline uint16_t pcOffset() { return static_cast<uint16_t>(machine.pc & 511); }
inline uint8_t fetchByte() { return loaded.storyImage[machine.pc++ & addressMask]; }
void setPC(uint16_t block, int16_t offset);

inline uint16_t* const valueStack = machine.stackStorage + stackGuard;
inline int stackDepth() { return stackWords - machine.stackTop; }
inline int frameDepth() { return stackWords - machine.framePointer; }
// Both refuse depths outside the stack (a damaged saved game) with a fatal error.
void setStackDepth(int d);
void setFrameDepth(int d);
void resetStack();
void pushWord(uint16_t value);

uint16_t peekVariable(uint8_t v);
void storeResult(uint16_t value);
void branchOn(bool condition);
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

void seedRandom();
void seedRandomWith(uint32_t seed);

}  // namespace velbrin
