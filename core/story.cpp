// Placeholder until the core lands.
#include "core/story.h"
#include <cstdlib>
namespace velbrin {
uint8_t storyImage[addressSpace + imageSlack];
uint32_t imageBlocks = 0;
uint32_t imageSize = 0;
uint16_t loadedDynamicBlocks = 0;
int versionShift = 1;
FILE* storyFile = nullptr;
uint32_t storyFileSize = 0;
void setScreenSize(int rows, int columns) {
    storyImage[0x20] = storyImage[0x25] = static_cast<uint8_t>(rows - 1);
    storyImage[0x21] = storyImage[0x23] = static_cast<uint8_t>(columns);
}
void setTranscriptBit(int) {}
void setFixedPitchBit(int) {}
void markTranscriptFailure() {}
void writeIdentification() {}
void markSplitScreenAvailable() {}
uint32_t storyFileLength() { return 0; }
void readBlocks(uint32_t, uint32_t, uint8_t*) {}
bool openStoryFile(const char*) { return false; }
void closeStoryFile() {}
void loadStory() {}
void restartStory() {}
void verifyStory() {}
void exitOutOfMemory() { std::exit(1); }
void* allocateOrExit(size_t size) { void* p = std::malloc(size ? size : 1); if (!p) exitOutOfMemory(); return p; }
void* allocateZeroedOrExit(size_t size) { void* p = std::calloc(1, size ? size : 1); if (!p) exitOutOfMemory(); return p; }
}  // namespace velbrin
#include "core/run.h"
namespace velbrin {
void printUsage(const char*) {}
bool openStoryOrReport(const char*, const char*) { return false; }
void runStory() {}
void terminationPrompt() {}
}  // namespace velbrin
