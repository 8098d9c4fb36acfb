// The machine's state: the run, the PC, the value stack and its frames, the random
// generator; and the steps that handlers outside the instruction loop take on them.
#include "machine/state.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "machine/message.h"
#include "machine/registers.h"
#include "machine/story.h"

namespace velbrin {

MachineState machine;
uint16_t scratchWord;

void resetMachine() {
    MachineState fresh;
    fresh.instructionCount = machine.instructionCount;
    fresh.loopDepth = machine.loopDepth;
    fresh.randomWordA = machine.randomWordA;
    fresh.randomWordB = machine.randomWordB;
    fresh.predictablePeriod = machine.predictablePeriod;
    fresh.predictableCounter = machine.predictableCounter;
    machine = fresh;
}


// The kept message, which grows by the instruction's address when it is shown.
static char fatalText[320];

// Keeps the message when it is the first since loading (false for a later one).
static bool keepFatalMessage(const char* message) {
    machine.haltRequested = true;
    pcLimit().store(0, std::memory_order_relaxed);
    if (machine.fatalStop) return false;   // what follows from the first is no news
    machine.fatalStop = true;
    // Its line breaks are the display's business.
    size_t length = std::strlen(message);
    while (length > 0 && message[length - 1] == '\n') --length;
    std::snprintf(fatalText, sizeof fatalText, "%.*s", static_cast<int>(length), message);
    machine.fatalMessage = fatalText;
    return true;
}

void fatalError(const char* message) {
    if (!keepFatalMessage(message)) return;
    if (machine.loopDepth > 0) {
        machine.fatalUnshown = true;
        return;
    }
    showFatalMessage(fatalText);
}

void fatalErrorAt(const char* message, uint32_t at) {
    if (!keepFatalMessage(message)) return;
    machine.fatalUnshown = true;
    fatalErrorShownAt(at);
}

void fatalErrorShownAt(uint32_t at) {
    if (!machine.fatalUnshown) return;
    machine.fatalUnshown = false;
    undoRefusedWrite();
    size_t length = std::strlen(fatalText);
    std::snprintf(fatalText + length, sizeof fatalText - length, " at 0x%04X", static_cast<unsigned>(at));
    showFatalMessage(fatalText);
}

void setFrameDepth(int d) {
    if (d < 1 || d > stackWords) {
        fatalError("Fatal: the saved stack is damaged");
        machine.framePointer = stackWords - 1;
        return;
    }
    machine.framePointer = stackWords - d;
}

void setStackDepth(int d) {
    if (d < 0 || d > stackWords) {
        fatalError("Fatal: the saved stack is damaged");
        machine.stackTop = stackWords - 1;
        return;
    }
    machine.stackTop = stackWords - d;
}

// ---------------------------------------------------------------------------------------
// Program counter

void setPC(uint16_t block, int16_t offset) {
    // A negative result wraps to a huge value, which the loop's PC check rejects.
    machine.pc = static_cast<uint32_t>(static_cast<int32_t>(block) * static_cast<int32_t>(blockSize) + offset);
}

// ---------------------------------------------------------------------------------------
// Stack and variables

void stackOverflow() {
    if (!machine.fatalStop) fatalError("Fatal: stack overflow");
}

uint16_t emptyStackValue() {
    noteEmptyStack();
    return 0;
}

void resetStack() {
    machine.stackTop = stackWords - 1;
    machine.framePointer = stackWords - 1;
    setTopLevelLocals(0);
}

void setTopLevelLocals(int locals) { valueStack[stackWords] = frameLocalsField(locals); }

void settleFrameWords() {
    // Restores check that links lead further out; the test keeps the walk finite anyway.
    for (int f = machine.framePointer; f >= 0 && f < stackWords - 1;) {
        if (frameLocals(valueStack[f + 1]) < 0) valueStack[f + 1] |= frameLocalsField(0);
        const int caller = stackWords + static_cast<int16_t>(valueStack[f]);
        if (caller <= f) break;
        f = caller;
    }
}

void pushWord(uint16_t value) {
    Registers r = loadRegisters();
    push(r, value);
    saveRegisters(r);
}

uint16_t peekVariable(uint8_t v) {
    Registers r = loadRegisters();
    if (v == 0) return topWord(r);
    return readVar(r, v);
}

void badReturn(bool noRoutine) {
    fatalError(noRoutine ? "Fatal: return with no routine to return to"
                         : "Fatal: a routine frame on the stack is damaged");
}

void storeResult(uint16_t value) {
    Registers r = loadRegisters();
    storeAt<true>(r, value);
    saveRegisters(r);
}

void branchOn(bool condition) {
    Registers r = loadRegisters();
    branchAt<true>(r, condition);
    saveRegisters(r);
}

void returnFromRoutine(uint16_t value) {
    Registers r = loadRegisters();
    returnAt(r, value);
    saveRegisters(r);
}


// ---------------------------------------------------------------------------------------
// Random generator

static inline uint16_t generatorStep() {
    uint16_t s = static_cast<uint16_t>(machine.randomWordA >> 1 | (machine.randomWordB & 1) << 15);
    machine.randomWordA = machine.randomWordB;
    machine.randomWordB ^= s;
    return machine.randomWordB & 0x7FFF;
}

static uint16_t randomStep() {
    if (machine.predictablePeriod == 0) return generatorStep();
    uint16_t next = static_cast<uint16_t>(machine.predictableCounter + 1);
    machine.predictableCounter = next == machine.predictablePeriod ? 0 : next;
    return machine.predictableCounter & 0x7FFF;
}


uint16_t randomValue(uint16_t rangeWord) {
    int range = static_cast<int16_t>(rangeWord);
    if (range <= 0) {
        machine.predictableCounter = 0;
        machine.predictablePeriod = static_cast<uint16_t>(-range);
        randomStep();
        return 0;
    }
    uint16_t drawn = randomStep();
    return static_cast<uint16_t>(drawn % range + 1);
}

void seedRandomWith(uint32_t seed) {
    machine.randomWordB = static_cast<uint16_t>(seed);
    machine.randomWordA = static_cast<uint16_t>(seed >> 16);
    machine.predictablePeriod = 0;
    machine.predictableCounter = 0;
}

void seedRandom() { seedRandomWith(static_cast<uint32_t>(std::time(nullptr))); }

}  // namespace velbrin
