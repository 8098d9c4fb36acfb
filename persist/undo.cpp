// The one-level undo snapshot: an uncompressed copy of dynamic memory, the PC and the
// whole value stack.
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/story.h"
#include "persist/persist.h"

namespace velbrin {

namespace {

uint8_t* undoBuffer = nullptr;
size_t undoCapacity = 0;
bool undoValid = false;
uint32_t undoBlocks = 0;   // dynamic blocks held by the snapshot

// After the memory: PC block and offset, the 1024 stack words, framePointer, stackTop.
constexpr size_t undoTailWords = 2 + stackWords + 2;

size_t undoSize(uint32_t blocks) { return static_cast<size_t>(blocks) * blockSize + undoTailWords * sizeof(uint16_t); }

}  // namespace

bool undoAvailable() { return undoValid; }

void saveUndo() {
    uint32_t blocks = loaded.loadedDynamicBlocks;
    size_t size = undoSize(blocks);
    if (!undoBuffer) {
        undoBuffer = static_cast<uint8_t*>(allocateOrExit(size));
        undoCapacity = size;
    } else if (undoCapacity < size) {
        void* grown = std::realloc(undoBuffer, size);
        if (!grown) {
            // The old buffer stays allocated for a later attempt, but its contents are stale.
            undoValid = false;
            storeResult(0);
            return;
        }
        undoBuffer = static_cast<uint8_t*>(grown);
        undoCapacity = size;
    }
    size_t memoryBytes = static_cast<size_t>(blocks) * blockSize;
    std::memcpy(undoBuffer, loaded.storyImage, memoryBytes);
    uint16_t tail[undoTailWords];
    tail[0] = pcBlock();
    tail[1] = pcOffset();
    std::memcpy(tail + 2, valueStack, sizeof(uint16_t) * stackWords);
    tail[2 + stackWords] = static_cast<uint16_t>(machine.framePointer);
    tail[3 + stackWords] = static_cast<uint16_t>(machine.stackTop);
    std::memcpy(undoBuffer + memoryBytes, tail, sizeof tail);
    undoBlocks = blocks;
    undoValid = true;
    storeResult(1);
}

void restoreUndo() {
    if (!undoValid) {
        fatalError("Undo attempted when not valid.");
        return;
    }
    int rows = screenRows();
    int columns = screenColumns();
    size_t memoryBytes = static_cast<size_t>(undoBlocks) * blockSize;
    std::memcpy(loaded.storyImage, undoBuffer, memoryBytes);
    // The window keeps its size; the snapshot's copy of it may be from before a resize.
    setScreenSize(rows, columns);
    uint16_t tail[undoTailWords];
    std::memcpy(tail, undoBuffer + memoryBytes, sizeof tail);
    std::memcpy(valueStack, tail + 2, sizeof(uint16_t) * stackWords);
    machine.framePointer = tail[2 + stackWords];
    machine.stackTop = tail[3 + stackWords];
    setPC(tail[0], static_cast<int16_t>(tail[1]));
    reinitialise(false);
    storeResult(2);
}

void discardUndo() {
    std::free(undoBuffer);
    undoBuffer = nullptr;
    undoCapacity = 0;
    undoValid = false;
    undoBlocks = 0;
}

}  // namespace velbrin
