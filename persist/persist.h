// Saved games, the undo snapshot and the transcript file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace velbrin {

constexpr int fileNameCapacity = 256;
// Prompts "Filename: " and returns the typed name (always zero-terminated).
const char* askFileName();

void saveGame();
void restoreGame();

// Codes one 512-byte difference block (zero runs as 0 and a count) into out, which
// must hold maxBlockCodeLength bytes; returns the number of bytes written.
constexpr int maxBlockCodeLength = 768;
int encodeBlock(const uint8_t* difference, uint8_t* out);

// An empty name buffer, as at start.
void resetSaveFile();

void saveUndo();
void restoreUndo();
void discardUndo();   // forget the snapshot (a new story is loaded in the same process)

struct TranscriptState {
    bool transcriptActive = false;
    FILE* transcriptFile = nullptr;
};
extern TranscriptState transcript;
// Closes a transcript that is still open and forgets it.
void resetTranscript();
void transcriptPutChar(uint16_t code);
bool openTranscriptFile();
void closeTranscriptFile();

}  // namespace velbrin
