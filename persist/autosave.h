// The autosave: at the end of every move, and when the player leaves while the story
// waits, the whole state goes to one file in the state folder; the next start of the same
// story resumes from it. What the file holds: the machine (memory, stack, the PC of the
// waiting read or read_char, the random generator), undo's snapshots, the screen
// (screen/state.h) and the line being typed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace velbrin {

// $XDG_STATE_HOME/velbrin, or ~/.local/state/velbrin when that is unset or not absolute.
std::string defaultStateFolder();

// Turns the autosave on, writing to folder (made, mode 0700, when first written).
// freshStart: the game starts afresh and the file is left alone until the first move.
void enableAutosave(const std::string& folder, bool freshStart);
bool autosaveEnabled();
std::string autosavePath();   // empty while the autosave is off

// The front end's window as it was (its pixel size), kept in the file; 0 for none.
void setAutosaveWindow(int width, int height);

// Reads and checks the story's autosave (after loadStory). A file that is damaged,
// truncated, from another build or of another story is renamed to PATH.bad, with a message
// on standard error. true: one is held, to be put in place by the session's resume.
enum class AutosaveFound { none, good, setAside };
AutosaveFound findAutosave();
// The held file's window size, when it has one.
bool autosavedWindow(int& width, int& height);
// Puts the held file's machine, undo ring and screen in place (the grid exists); the
// typed line waits for the read that will run again. False, nothing changed, if it does
// not fit the story as loaded (set aside like a damaged file).
bool loadHeldAutosave();

// Writes the file now, when the story waits for input: what the end of a move does.
void writeAutosave();
// The player leaves (the window closed, a stop signal, the display or the input gone):
// the state is written with the line being typed if the story waits, and no more after.
void autosaveOnLeaving();
// The run is over: unless the player left, or a fatal error stopped the story (whose last
// move may be worth resuming), the story ended and its autosave is removed.
void finishAutosave();

// The undo ring as bytes (persist/undo.cpp): its snapshots as held, oldest first.
void saveUndoRing(std::string& out);
bool loadUndoRing(const uint8_t* data, size_t length);

}  // namespace velbrin
