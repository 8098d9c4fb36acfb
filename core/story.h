// Story image, block reading, memory accessors, packed addresses and header fields.
#pragma once
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace velbrin {

constexpr uint32_t blockSize = 512;
// Every address an accessor can form (packed addresses, table sums) is masked into this
// space; the image buffer covers it plus a little slack, so no access leaves the buffer.
constexpr uint32_t addressSpace = 1u << 20;
constexpr uint32_t addressMask = addressSpace - 1;
constexpr uint32_t imageSlack = 64;

// The image buffer: addressSpace + imageSlack bytes, zero past the story's own bytes.
extern uint8_t storyImage[addressSpace + imageSlack];
extern uint32_t imageBlocks;   // blocks loaded from the story file
extern uint32_t imageSize;     // imageBlocks * 512; addresses at or past it are outside the story
extern uint16_t loadedDynamicBlocks;  // dynamicBlockCount as computed at load (undo uses it)
extern int versionShift;       // packed-address shift: 1, 2 or 3
extern FILE* storyFile;        // open for the whole run
extern uint32_t storyFileSize; // bytes in the story file as opened

struct BlockPos {
    uint16_t block;
    uint16_t offset;
};

inline uint8_t readByte(uint32_t address) { return storyImage[address & addressMask]; }
inline uint16_t readWord(uint32_t address) {
    address &= addressMask;
    // One load and a byte swap: the slack keeps address + 1 inside the buffer.
    uint16_t w;
    std::memcpy(&w, storyImage + address, 2);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap16(w);
    return w;
}
inline uint16_t readWordAtPos(uint16_t block, uint16_t offset) {
    return readWord(static_cast<uint32_t>(block) * blockSize + offset);
}
inline void writeByte(uint32_t address, uint16_t value) {
    storyImage[address & addressMask] = static_cast<uint8_t>(value);
}
inline void writeWord(uint32_t address, uint16_t value) {
    storyImage[address & addressMask] = static_cast<uint8_t>(value >> 8);
    storyImage[(address + 1) & addressMask] = static_cast<uint8_t>(value);
}
inline uint8_t* blockPointer(uint32_t block) { return storyImage + ((block * blockSize) & addressMask); }
inline bool insideStory(uint32_t address) { return address < imageSize; }

// Header fields (the first 64 bytes of block 0).
inline int storyVersion() { return storyImage[0]; }
inline bool isVersion4Plus() { return storyImage[0] >= 4; }
inline bool isVersion5Plus() { return storyImage[0] >= 5; }
inline uint8_t flags1() { return storyImage[1]; }
inline uint16_t startAddress() { return readWord(0x06); }
inline uint16_t dictionaryAddress() { return readWord(0x08); }
inline uint16_t objectTableAddress() { return readWord(0x0A); }
inline uint16_t globalsAddress() { return readWord(0x0C); }
inline uint16_t abbreviationsAddress() { return readWord(0x18); }
inline uint16_t fileLengthWord() { return readWord(0x1A); }
inline uint16_t checksumWord() { return readWord(0x1C); }
inline uint16_t routinesOffset() { int v = storyVersion(); return (v == 6 || v == 7) ? readWord(0x28) : 0; }
inline uint16_t stringsOffset() { int v = storyVersion(); return (v == 6 || v == 7) ? readWord(0x2A) : 0; }
inline int screenRows() { return storyImage[0x20] + 1; }
inline int screenColumns() { return storyImage[0x21]; }
inline uint16_t dynamicBlockCount() { return static_cast<uint16_t>((readWord(0x0E) + 511u) / 512u); }
inline int transcriptBit() { return storyImage[0x11] & 1; }
inline int fixedPitchBit() { return (storyImage[0x11] >> 1) & 1; }
void setScreenSize(int rows, int columns);
void setTranscriptBit(int on);
void setFixedPitchBit(int on);
void markTranscriptFailure();
// False when the display cannot show colours (the window set-up finds out): then
// writeIdentification tells stories of version 5 and later that colours are unavailable.
extern bool displayHasColour;
void writeIdentification();
void markSplitScreenAvailable();
uint32_t storyFileLength();   // the file length the header states (word 0x1A scaled), 0 if none

inline uint32_t unpackRoutineAddress(uint16_t packed) {
    return (static_cast<uint32_t>(packed) << versionShift) + 8u * routinesOffset();
}
inline uint32_t unpackStringAddress(uint16_t packed) {
    return (static_cast<uint32_t>(packed) << versionShift) + 8u * stringsOffset();
}

// Reads blocks of storyFile; reports failure by message and haltRequested.
void readBlocks(uint32_t first, uint32_t count, uint8_t* destination);

bool openStoryFile(const char* path);
void closeStoryFile();
void loadStory();
void restartStory();
void verifyStory();

[[noreturn]] void exitOutOfMemory();
void* allocateOrExit(size_t size);
void* allocateZeroedOrExit(size_t size);

}  // namespace velbrin
