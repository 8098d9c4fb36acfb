// Saved games, the undo snapshots and the names offered at the file-name prompt.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/state.h"
#include "machine/story.h"
#include "screen/files.h"

namespace velbrin {

// The file-name prompt, askFileName, is declared in screen/files.h (the output streams'
// files ask for names too) and defined here, with the saved games.

// The offered name for kind, zero-terminated in buffer of capacity bytes.
void offeredFileName(FileKind kind, uint8_t* buffer, int capacity);
// Remembers a name given at the prompt (an empty one is not kept).
void rememberFileName(FileKind kind, const uint8_t* name);
void resetFileNames();

// Where the running story's files go: the folder chosen with setSaveDirectory, else the
// story's own, $XDG_DATA_HOME/velbrin/NAME-RRELEASE-SERIAL-CHECKSUM (XDG_DATA_HOME being
// ~/.local/share when unset), NAME the Blorb's title or the story file's name made safe.
void setSaveDirectory(const char* folder);   // null or empty: each story's own folder
std::string saveDirectory();
std::string storyFolderName();               // the last part of the story's own folder
// The path a name given at a prompt means: one with a slash as it is, any other in the folder.
std::string filePathFor(const char* name);
// Makes the folder (and any missing folder above it) with mode 0700: false, errno set,
// when it cannot be made.
bool makeSaveDirectory();
// Whether the system would refuse the path as too long, whole or in one of its names.
bool nameTooLong(const std::string& path);

void saveGame();
// The reading half of restore: asks for the file and, when it holds a sound game of this
// story, puts its memory, stack and PC into the machine and returns true. Otherwise the
// game in progress is untouched and the reason said. The session's restoreGame then starts
// the story over from it and gives the result.
bool loadSavedGame();
// What save and restore give the story: a store from version 4 on (successValue, or 0 on
// failure), a branch before.
void giveResult(bool success, uint16_t successValue);
// Which format saves write; restore reads either.
enum class SaveFormat { native, quetzal };
void setSaveFormat(SaveFormat format);
SaveFormat saveFormat();
bool parseSaveFormat(const char* name, SaveFormat& format);   // "native" or "quetzal"

// Files the story names (versions 5 and later): save and restore with the operands table,
// bytes, name and prompt write and read a region of memory as raw bytes. Such files are no
// part of the game: restart, restore and undo leave them alone, and their names are not
// offered for saved games.
constexpr char storyDataExtension[] = ".aux";
// The one folder these files live in: the saved games' (saveDirectory).
std::string storyDataDirectory();
// A name made safe for that folder, into out (fileNameCapacity bytes): cut at its first
// full stop, only ASCII letters, digits, '-' and '_' kept, "NULL" when nothing is left,
// then the extension. No folder can be reached through it.
void safeStoryDataName(const uint8_t* name, size_t length, char* out);
// Whether a save or restore has the operands of this form (an extended one of version 5 or
// later with any operand; the game's save has none).
inline bool namesStoryData(const OperandSet& operands) { return isVersion5Plus() && operands.count > 0; }
// save stores 1, or 0 when the region lies outside memory or the file cannot be written.
// restore stores the number of bytes read (no more than `bytes`), or 0 with memory
// unchanged: no such file, or a region outside dynamic memory.
void saveStoryData(const OperandSet& operands);
void restoreStoryData(const OperandSet& operands);

// Codes one 512-byte difference block (zero runs as 0 and a count) into out, which
// must hold maxBlockCodeLength bytes; returns the number of bytes written.
constexpr int maxBlockCodeLength = 768;
int encodeBlock(const uint8_t* difference, uint8_t* out);
// The same code for the difference of two blocks, now XOR was, without forming it.
int encodeBlockAgainst(const uint8_t* now, const uint8_t* was, uint8_t* out);

// An empty name buffer, as at start.
void resetSaveFile();

// XORs block b of the story file (as read at load) into buffer. False when no story is
// loaded; the message has then been given and the run stops after this instruction.
bool xorWithStoryBlock(uint32_t block, uint8_t* buffer);

// save_undo stores 1 (taken) or 0 (undo off, or no memory). loadUndoSnapshot, the reading
// half of restore_undo, brings back the newest snapshot not yet restored and returns true,
// or false with none left; the session's restoreUndo then starts the story over from it,
// and the snapshot's save_undo stores 2 (restore_undo stores 0 when there was none).
void saveUndo();
bool loadUndoSnapshot();
void discardUndo();   // forget every snapshot (a new story is loaded in the same process)
// How many snapshots are kept, the oldest dropped beyond it; 0 turns undo off. Setting it
// forgets the snapshots taken so far.
constexpr int defaultUndoLevels = 100;
constexpr int maxUndoLevels = 10000;   // larger settings keep this many
void setUndoLevels(int levels);
int undoLevels();
size_t undoBytesHeld();   // what the snapshots take, their bookkeeping apart

}  // namespace velbrin
