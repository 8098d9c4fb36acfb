// The machine's state: the run, the PC, the operands, the value stack and its routine
// frames, the random generator.
#pragma once
#include <atomic>
#include <cstdint>

#include "machine/story.h"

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
// so that local-variable access from a frame near the bottom stays inside the array; the
// word past the end is the top level's frame word, which gives its local count.
constexpr int stackWords = 1024;
constexpr int stackGuard = 16;

// A frame's second word (the return offset in versions 1 to 4, the caller's argument count
// and store flag from version 5) also holds the routine's local count plus one in bits 9
// to 13, which saved games in other formats need and which gives the frame's stack its
// base; 0 there (frames from older saves): unknown, until settleFrameWords. No bit above
// 13 is ever set.
constexpr uint16_t frameOffsetMask = 0x1FF;
constexpr uint16_t frameLocalsMask = 0x1F << 9;
constexpr uint16_t frameLocalsField(int locals) { return locals > 15 ? 0 : static_cast<uint16_t>((locals + 1) << 9); }
// The local count a frame word records, or -1 when it does not say.
constexpr int frameLocals(uint16_t word) { return ((word & frameLocalsMask) >> 9) - 1; }

// The machine's whole state: the run, the PC, the operands, the stack and its frames, and
// the random generator.
struct MachineState {
    bool haltRequested = false;           // set by quit and by every fatal error
    bool fatalStop = false;               // set only by fatal errors (not by quit)
    // The first fatal error's message since loading: once shown, with the address of the
    // instruction that raised it.
    const char* fatalMessage = nullptr;
    bool fatalUnshown = false;            // raised by a running instruction, not shown yet
    int loopDepth = 0;                    // instruction loops running (an interrupt nests one)
    // The loop stops when the PC reaches this: the story's size, or 0 once a fatal error
    // asks for a halt, so that one check per instruction serves both.
    uint64_t pcLimit = 0;
    uint64_t instructionCount = 0;        // over the whole program run
    uint32_t pc = 0;                      // flat; pcBlock/pcOffset give the block form
    OperandSet operands{};
    uint16_t stackStorage[stackGuard + stackWords + 1]{};
    int stackTop = stackWords - 1;
    int framePointer = stackWords - 1;
    uint8_t argumentCount = 0;
    int interruptDepth = 0;               // timed-input routines running inside a read
    // The address of the read or read_char running now: running it again resumes its wait.
    uint32_t inputInstruction = 0;
    // Restart, restore and undo leave the generator alone.
    uint16_t randomWordA = 0, randomWordB = 0, predictablePeriod = 0, predictableCounter = 0;
    // The top level has no locals (but in version 6, see setTopLevelLocals).
    MachineState() { stackStorage[stackGuard + stackWords] = frameLocalsField(0); }
};
extern MachineState machine;

// A story is loaded: no halt, no fatal message, PC 0, an empty stack. The instruction
// count and the random generator (seeded after loading) carry on.
void resetMachine();

// Stops the run after this instruction. The first message since loading is kept and shown
// through showFatalMessage: at once outside the instruction loop, else once the instruction
// has stopped (fatalErrorShownAt), with its address. Later ones only stop the run.
void fatalError(const char* message);
// The loop's side: the instruction at `at` raised the fatal error; its message becomes
// "MESSAGE at 0xADDR" and is shown.
[[gnu::cold]] void fatalErrorShownAt(uint32_t at);
// fatalError for a stop outside any instruction, shown at once with the address `at`.
void fatalErrorAt(const char* message, uint32_t at);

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
// The top level's locals: version 6's main routine runs there with its own.
void setTopLevelLocals(int locals);
// After a restore: a frame whose word does not give its local count (from an older save)
// is taken to have none, so that its stack's base lies below its return data.
void settleFrameWords();
void pushWord(uint16_t value);
// A value was taken from an empty stack (and 0 given): the trace says so. Defined with the
// trace (loop/trace.cpp).
void noteEmptyStack();

uint16_t peekVariable(uint8_t v);
void storeResult(uint16_t value);
void branchOn(bool condition);
void returnFromRoutine(uint16_t value);

// The PC limit as the loop reads it; a signal handler lowers it too.
inline std::atomic_ref<uint64_t> pcLimit() { return std::atomic_ref<uint64_t>(machine.pcLimit); }

// random: what the opcode stores for its range operand (0 after reseeding).
uint16_t randomValue(uint16_t rangeWord);
void seedRandom();
void seedRandomWith(uint32_t seed);

}  // namespace velbrin
