// Interpreter messages, which the bottom layer's fatal errors print too. Declared here,
// below the output streams that print them; defined with them (screen/output.cpp).
#pragma once

namespace velbrin {

// An interpreter message on the screen and in the transcript; before the screen exists it
// is kept and shown once it does.
void printMessage(const char* text);

}  // namespace velbrin
