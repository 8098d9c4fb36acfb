// The instruction loop: running a story's code, tracing and limiting a run, asking the
// running loop for attention, routines called from inside an opcode, and a story's whole
// run.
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
    bool banner = false;   // runStory prints the start-up banner on the story's first screen
    bool resumed = false;  // the state came from an autosave: the story goes on, not from its start
};
// Makes the running loop call its options' attend before the next instruction. It only
// lowers the PC limit that the loop checks anyway, so it is safe in a signal handler and
// costs the loop nothing until it is called.
void requestAttention();
// Runs until halt (or the limit); returns how many instructions ran.
uint64_t runInstructionLoop(const LoopOptions& options = {});

// Stops the story with the fatal error for a run that reached its instruction limit.
void stopAtInstructionLimit(uint64_t limit);
// callInterrupt, the routine that timed input runs from inside an opcode, is defined in
// loop.cpp; the line editor that calls it declares it (input/input.h).

// After loadStory and once the screen exists (grid sized): resets the machine (from version
// 4 the screen is cleared), prints the banner if asked and the messages of the load, runs the story until it stops, shows the closing
// prompt, closes the transcript and the story file. A story that reaches the options'
// instruction limit stops with a fatal error.
void runStory(const LoopOptions& options = {});

}  // namespace velbrin
