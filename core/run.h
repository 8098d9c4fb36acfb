// Start-up and shutdown steps shared by the front ends.
#pragma once
#include "core/machine.h"

namespace velbrin {

// "Usage: %s gamefile [xoptions]\n" on standard error.
void printUsage(const char* program);
// Opens the story file; on failure names the file and the system's reason on standard error.
bool openStoryOrReport(const char* program, const char* path);
// After loadStory and once the screen exists (grid sized, banner printed):
// shows messages of a failed load, resets the machine, runs the story until it stops,
// shows the closing prompt, closes the transcript and the story file. A story that reaches
// the options' instruction limit stops with a fatal error.
void runStory(const LoopOptions& options = {});
// "\nVelbrin has terminated - press any key to quit", then one key.
void terminationPrompt();

}  // namespace velbrin
