// Saved games, the undo snapshot and the transcript file.
#pragma once
#include <cstdint>
#include <cstdio>

namespace velbrin {

constexpr int fileNameCapacity = 256;
extern uint8_t fileNameBuffer[fileNameCapacity];

void saveGame();
void restoreGame();
void xorWithStoryBlock(uint32_t block, uint8_t* buffer);

void saveUndo();
void restoreUndo();
void discardUndo();   // forget the snapshot (a new story is loaded in the same process)

extern bool transcriptActive;
extern FILE* transcriptFile;
void transcriptPutChar(uint16_t code);
bool openTranscriptFile();
void closeTranscriptFile();

}  // namespace velbrin
