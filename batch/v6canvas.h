// velbrin-batch's version 6 screen: a character a pixel, so that a window's units are
// characters and --screen shows its text where it stands.
#pragma once

namespace velbrin {

// The screen's characters, row by row, trailing blanks dropped, as --screen prints them.
void printV6Screen(void (*putRow)(const char* text, int length));

}  // namespace velbrin
