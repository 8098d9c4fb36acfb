// The session: loading a story, and the steps that start it over (restart, restore,
// undo). It owns the resets of every module.
#pragma once

namespace velbrin {

// Loads the opened story file: every module's state back to its start, then the image,
// the dictionary index, the text codec and the random seed.
void loadStory();
// PC at the start (startOver), or as restored, output reset, the interpreter's
// identification in the header, no upper window.
void reinitialise(bool startOver);
void restartStory();
// restore and restore_undo: the saved game or the newest snapshot is read into the machine
// (persist/), then the story starts over from it and the opcode gives its result.
void restoreGame();
void restoreUndo();
// After loadStory, once the grid exists: puts the autosave found by findAutosave in
// place, the story then at the start of the read it waited in. False: start afresh.
bool resumeFromAutosave();

}  // namespace velbrin
