// Saved games, the undo snapshots and the transcript file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "machine/story.h"

namespace velbrin {

constexpr int fileNameCapacity = 256;
// What a file-name prompt is for: each kind offers the name last given for it in this
// run, or the story's name with its own extension.
enum class FileKind { savedGame, transcript, commands };
// Prompts "Filename: " with the kind's name offered, ready to accept, edit or type over,
// and returns the name given (always zero-terminated).
const char* askFileName(FileKind kind);
// The offered name for kind, zero-terminated in buffer of capacity bytes.
void offeredFileName(FileKind kind, uint8_t* buffer, int capacity);
// Remembers a name given at the prompt (an empty one is not kept).
void rememberFileName(FileKind kind, const uint8_t* name);
void resetFileNames();
// Prints format (with %s for name and then for reason) as a message on a line of its own.
void tellFileProblem(const char* format, const char* name, const char* reason);

void saveGame();
void restoreGame();
// Which format saves write; restore reads either.
enum class SaveFormat { native, quetzal };
void setSaveFormat(SaveFormat format);
SaveFormat saveFormat();
bool parseSaveFormat(const char* name, SaveFormat& format);   // "native" or "quetzal"

// Codes one 512-byte difference block (zero runs as 0 and a count) into out, which
// must hold maxBlockCodeLength bytes; returns the number of bytes written.
constexpr int maxBlockCodeLength = 768;
int encodeBlock(const uint8_t* difference, uint8_t* out);

// An empty name buffer, as at start.
void resetSaveFile();

// XORs block b of the story file (as read at load) into buffer. False when no story is
// loaded; the message has then been given and the run stops after this instruction.
bool xorWithStoryBlock(uint32_t block, uint8_t* buffer);

// save_undo stores 1 (taken) or 0 (undo off, or no memory); restore_undo brings back the
// newest snapshot not yet restored (its save_undo then stores 2) or stores 0 with none left.
void saveUndo();
void restoreUndo();
void discardUndo();   // forget every snapshot (a new story is loaded in the same process)
// How many snapshots are kept, the oldest dropped beyond it; 0 turns undo off. Setting it
// forgets the snapshots taken so far.
constexpr int defaultUndoLevels = 100;
constexpr int maxUndoLevels = 10000;   // larger settings keep this many
void setUndoLevels(int levels);
int undoLevels();
size_t undoBytesHeld();   // what the snapshots take, their bookkeeping apart

struct TranscriptState {
    bool transcriptActive = false;
    FILE* transcriptFile = nullptr;
    int heldSpaces = 0;   // spaces not yet written: dropped if the line ends after them
    int writeError = 0;   // errno of a failed write, reported (and the transcript stopped) next
    char fileName[fileNameCapacity] = {};   // the open file's, for that report
};
extern TranscriptState transcript;
// Closes a transcript that is still open and forgets it.
void resetTranscript();
void transcriptPutChar(uint16_t code);
// Whether transcriptPutChar has anything to do: a transcript is on, or the story asks for one.
inline bool transcriptFollowing() { return transcript.transcriptActive || transcriptBit(); }
bool openTranscriptFile();
void closeTranscriptFile();
// Writes out what the file holds so far; called at every wait for a key. A failed write
// stops the transcript and is said with the next character printed, or here with
// sayFailureNow (before a line is edited, never while a prompt is on the screen).
void flushTranscript(bool sayFailureNow = false);
// For any way out of the program (a signal, the window closed): the file is completed and
// closed, quietly, and nothing more is written.
void closeTranscriptAtExit();

// Output stream 4 and input stream 1: the command lines read, one a text line, to a file
// named at the file-name prompt, and such a file read back in place of the keyboard.
struct CommandFileState {
    FILE* recordFile = nullptr;
    FILE* replayFile = nullptr;
};
extern CommandFileState commandFiles;
void openCommandRecord();    // output_stream 4
void closeCommandRecord();   // output_stream -4
void recordCommandLine(const uint8_t* line, int length);
void selectInputStream(uint16_t number);   // input_stream: 0 the keyboard, 1 a file
// Whether the replayed file has a key left; at its end it is closed (the keyboard again).
bool replayPending();
// The next replayed key: a line's characters, then Return; -1 when the file has ended.
int replayedKey();
// Closes both files and forgets them.
void resetCommandFiles();

}  // namespace velbrin
