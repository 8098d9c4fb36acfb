// Interpreter messages, which the bottom layer's fatal errors print too. Declared here,
// below the output streams that print them; defined with them (screen/output.cpp).
#pragma once

namespace velbrin {

// An interpreter message on the screen and in the transcript; before the screen exists it
// is kept and shown once it does.
void printMessage(const char* text);
// A fatal error's message, on a line of its own where the player reads: the lower window,
// in roman and the default colours, past any stream-3 table and with the screen stream
// on, and in the transcript. Before the screen exists it waits as printMessage's do.
void showFatalMessage(const char* text);

}  // namespace velbrin
