// The instruction loop: running a story's code, tracing and limiting a run, asking the
// running loop for attention, and routines called from inside an opcode.
#pragma once
#include <cstdint>
#include <cstdio>

#include "machine/state.h"

namespace velbrin {

// How a run is watched. The plain loop runs unless a limit or a trace is asked for, so
// neither costs anything otherwise.
struct LoopOptions {
    uint64_t instructionLimit = 0;   // stop after this many instructions; 0: no limit
    FILE* trace = nullptr;           // one line per instruction, when set
    // Called between two instructions after requestAttention, with the machine's state
    // saved: a front end handles its window there while a story runs without input.
    void (*attend)() = nullptr;
};
// Makes the running loop call its options' attend before the next instruction. It only
// lowers the PC limit that the loop checks anyway, so it is safe in a signal handler and
// costs the loop nothing until it is called.
void requestAttention();
// Runs until halt (or the limit); returns how many instructions ran.
uint64_t runInstructionLoop(const LoopOptions& options = {});

// Runs the routine at packed address `routine` from inside an opcode (timed input) and
// returns its value; the opcode's PC, stack and operands are as before. 0 when the story
// stopped inside it.
uint16_t callInterrupt(uint16_t routine);
// Stops the story with the fatal error for a run that reached its instruction limit.
void stopAtInstructionLimit(uint64_t limit);

}  // namespace velbrin
