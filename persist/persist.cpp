// Placeholder until persistence lands.
#include "persist/persist.h"
namespace velbrin {
// Gives the save, undo and transcript calls empty bodies, so calling one changes nothing and
// opening a transcript always reports false.
uint8_t fileNameBuffer[fileNameCapacity];
bool transcriptActive = false;
FILE* transcriptFile = nullptr;
void saveGame() {}
void restoreGame() {}
void xorWithStoryBlock(uint32_t, uint8_t*) {}
void saveUndo() {}
void restoreUndo() {}
void discardUndo() {}
void transcriptPutChar(uint16_t) {}
bool openTranscriptFile() { return false; }
void closeTranscriptFile() {}
}  // namespace velbrin
