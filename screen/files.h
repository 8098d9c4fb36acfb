// The files that output streams write: the transcript (stream 2) and the command record
// (stream 4), and the file-name prompt at which the player names them.
#pragma once
#include <cstdint>
#include <cstdio>

#include "machine/story.h"

namespace velbrin {

constexpr int fileNameCapacity = 256;
// The longest path a prompt gives back: a typed name with the story's folder before it.
constexpr int filePathCapacity = 4096;
// What a file-name prompt is for: each kind offers the name last given for it in this
// run, or the story's name with its own extension.
enum class FileKind { savedGame, transcript, commands, scrollback };
// What will be done with the file: an existing one is asked about before it is replaced
// (write) or added to (append), and none of them takes a pipe, device or folder.
enum class FileUse { read, write, append };
// Prompts "Filename: " with the kind's name offered, ready to accept, edit or type over,
// and returns the path to use (always zero-terminated): a name with a slash as it is,
// any other in the story's folder. Empty when no name was given, or the file was refused
// (which has been said) or not to be touched (the player answered no).
// Defined above the screen, with the saved games (persist/savefile.cpp): it edits a line.
const char* askFileName(FileKind kind, FileUse use = FileUse::write);
// Whether the last askFileName gave no name because the prompt refused it or was told no
// (its message given), rather than because none was typed.
bool fileNameRefused();

struct TranscriptState {
    bool transcriptActive = false;
    FILE* transcriptFile = nullptr;
    int heldSpaces = 0;   // spaces not yet written: dropped if the line ends after them
    int writeError = 0;   // errno of a failed write, reported (and the transcript stopped) next
    char fileName[filePathCapacity] = {};   // the open file's, for that report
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

// Output stream 4: the command lines read, one a text line, to a file named at the
// file-name prompt (input stream 1 reads such a file back: input/input.h).
void openCommandRecord();    // output_stream 4
void closeCommandRecord();   // output_stream -4
void recordCommandLine(const uint8_t* line, int length);
// Asks for a command file's name and opens it in mode; null for an empty name, and for
// a name that cannot be opened, which is said.
FILE* openNamedCommandFile(const char* mode);

// At the player's asking (a front end's command key, keySaveScrollback): writes
// scrollbackText() (screen/scrollback.h) as it is now to a file named at the prompt, on a
// line of its own below, and says how that went.
void saveScrollback();

}  // namespace velbrin
