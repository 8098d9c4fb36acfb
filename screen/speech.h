// Speech: the text the player sees and types, given as UTF-8 lines to the standard input of
// a command of the player's choosing (a speech synthesiser or a screen reader's client).
#pragma once
#include <cstdint>

namespace velbrin {

// Whether speechPutChar has anything to do: speech is on, or a problem with its command
// waits to be told.
extern bool speechListening;

// Starts the command (through /bin/sh -c) once, for the whole run; an empty or null command
// leaves speech off. A command that cannot start, or that ends in the first moments, is
// told with the story's first text.
void startSpeech(const char* command);
// Turns speech off or on again while playing, saying so to the command; false (nothing
// done) when there is no command running.
bool toggleSpeech();
// A line of the program's own that is not shown through the streams (a prompt drawn
// beside them); the line begun so far goes first.
void speechSay(const char* text);
// Every code that reaches the screen stream: lower-window text, the finished command line
// and the program's own messages are gathered into lines, each given when it ends.
void speechFollow(uint16_t code);
inline void speechPutChar(uint16_t code) {
    if (speechListening) speechFollow(code);
}
// At every wait for a key: the line begun so far is given, and before it the upper window's
// text where it changed since it was last given (changes of its digits alone, such as a
// status line's score and turns, are not).
void speechAtWait();

}  // namespace velbrin
