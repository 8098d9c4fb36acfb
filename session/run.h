// Start-up and shutdown steps shared by the front ends.
#pragma once

namespace velbrin {

// "Usage: %s gamefile [xoptions]\n" on standard error.
void printUsage(const char* program);
// Opens the story file; on failure names the file and the system's reason on standard error.
bool openStoryOrReport(const char* program, const char* path);
// Closes the transcript, the command files and the story file: the end of every run.
void closeRunFiles();
// "\nVelbrin has terminated - press any key to quit", then one key.
void terminationPrompt();

// SIGTERM and SIGHUP (a kill, a logout, a shutdown) end the run cleanly. The handler only
// notes the signal, stops the instruction loop at the next instruction and makes
// stopSignalDescriptor readable, which a front end's wait for input watches.
void catchStopSignals();
int stopSignalDescriptor();   // -1 until catchStopSignals
bool stopSignalCaught();
// Completes and closes the transcript and the command record and exits with status 0.
[[noreturn]] void endAfterStopSignal();
// Ends the program at once with status, the transcript completed and the files closed
// quietly: for ways out that have no screen left to show a closing prompt.
[[noreturn]] void endRunNow(int status);

}  // namespace velbrin
