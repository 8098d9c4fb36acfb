// What a saved-game reader hands over before anything in the machine changes, the checks
// every format shares, and the formats' own encoders and decoders; the file steps that the
// story's own data files share with the saved games.
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/state.h"

namespace velbrin {

// The story's identity as the story file states it: release, serial, checksum, length.
constexpr size_t identityLength = 14;
struct StoryIdentity {
    uint8_t bytes[identityLength];
};
// False when the story file cannot be read (the message has been given).
bool storyIdentity(StoryIdentity& identity);
// Block 0 of the story file as it is on disk.
bool originalFirstBlock(uint8_t* block);

// A saved game decoded into scratch space: dynamic memory as whole blocks of game bytes,
// the stack in the machine's layout, the PC.
struct SavedState {
    uint8_t* memory;        // dynamicBlockCount blocks
    uint16_t* stack;        // stackWords words; the words in use end at index stackWords - 1
    uint16_t depth = 0;
    uint16_t frames = 0;
    uint32_t pc = 0;
    int argumentCount = -1;   // the current routine's; -1: the file does not say
};

// Everything a restore would load, checked against the running story: the header bytes a
// story cannot change, the frame chain, each frame's return PC and locals, and the PC at
// the result of a save instruction.
bool savedStateIsSound(const SavedState& state);

enum class Decoded { good, bad, storyUnreadable };

constexpr uint32_t maxDynamicBlocks = (0xFFFFu + blockSize - 1) / blockSize;

// Quetzal ("FORM" ... "IFZS"): the interchange format.
bool looksLikeQuetzal(const uint8_t* data, size_t length);
Decoded decodeQuetzal(const uint8_t* data, size_t length, SavedState& state);
// Lays the running game out as a Quetzal file in out; 0 when it cannot (story unreadable,
// or out too small).
size_t encodeQuetzal(uint8_t* out, size_t capacity);

// Writes data to name through a file beside it, renamed over it once complete: false
// (errno set where the system gave one) when any step fails, the old file intact.
bool replaceFile(const char* name, const uint8_t* data, size_t length);
// The reason to give for a failed save or restore of name, errno being reason.
const char* fileFailureReason(const char* name, int reason);
// The file-name prompt with offered as the suggestion; nothing is remembered for the next
// prompt. Returns the name given, empty when none was.
const char* askFileNameOffering(const char* offered);

}  // namespace velbrin
