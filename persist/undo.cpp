// The one-level undo snapshot: an uncompressed copy of dynamic memory, the PC and the
// whole value stack.
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/story.h"
#include "persist/persist.h"

namespace velbrin {

namespace {

struct UndoState {
    uint8_t* undoBuffer = nullptr;
    size_t undoCapacity = 0;
    bool undoValid = false;
    uint32_t undoBlocks = 0;   // dynamic blocks held by the snapshot
};

UndoState undo;

// After the memory: PC block and offset, the 1024 stack words, framePointer, stackTop.
constexpr size_t undoTailWords = 2 + stackWords + 2;

size_t undoSize(uint32_t blocks) { return static_cast<size_t>(blocks) * blockSize + undoTailWords * sizeof(uint16_t); }

}  // namespace

void saveUndo() {
    uint32_t blocks = loaded.loadedDynamicBlocks;
    size_t size = undoSize(blocks);
    if (!undo.undoBuffer) {
        undo.undoBuffer = static_cast<uint8_t*>(allocateOrExit(size));
        undo.undoCapacity = size;
    } else if (undo.undoCapacity < size) {
        void* grown = std::realloc(undo.undoBuffer, size);
        if (!grown) {
            // The old buffer stays allocated for a later attempt, but its contents are stale.
            undo.undoValid = false;
            storeResult(0);
            return;
        }
        undo.undoBuffer = static_cast<uint8_t*>(grown);
        undo.undoCapacity = size;
    }
    size_t memoryBytes = static_cast<size_t>(blocks) * blockSize;
    std::memcpy(undo.undoBuffer, loaded.storyImage, memoryBytes);
    uint16_t tail[undoTailWords];
    tail[0] = pcBlock();
    tail[1] = pcOffset();
    std::memcpy(tail + 2, valueStack, sizeof(uint16_t) * stackWords);
    tail[2 + stackWords] = static_cast<uint16_t>(machine.framePointer);
    tail[3 + stackWords] = static_cast<uint16_t>(machine.stackTop);
    std::memcpy(undo.undoBuffer + memoryBytes, tail, sizeof tail);
    undo.undoBlocks = blocks;
    undo.undoValid = true;
    storeResult(1);
}

void restoreUndo() {
    if (!undo.undoValid) {
        fatalError("Undo attempted when not valid.");
        return;
    }
    int rows = screenRows();
    int columns = screenColumns();
    size_t memoryBytes = static_cast<size_t>(undo.undoBlocks) * blockSize;
    std::memcpy(loaded.storyImage, undo.undoBuffer, memoryBytes);
    // The window keeps its size; the snapshot's copy of it may be from before a resize.
    setScreenSize(rows, columns);
    uint16_t tail[undoTailWords];
    std::memcpy(tail, undo.undoBuffer + memoryBytes, sizeof tail);
    std::memcpy(valueStack, tail + 2, sizeof(uint16_t) * stackWords);
    machine.framePointer = tail[2 + stackWords];
    machine.stackTop = tail[3 + stackWords];
    setPC(tail[0], static_cast<int16_t>(tail[1]));
    reinitialise(false);
    storeResult(2);
}

void discardUndo() {
    std::free(undo.undoBuffer);
    undo = {};
}

}  // namespace velbrin
