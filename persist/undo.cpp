// Undo: a ring of snapshots, each dynamic memory coded as its difference from the story
// file (the saved games' block code), the stack words in use, the PC and the current
// routine's argument count. restore_undo takes the newest one back off the ring.
#include <cstdlib>
#include <cstring>

#include "machine/state.h"
#include "machine/story.h"
#include "persist/autosave.h"
#include "persist/persist.h"
#include "screen/state.h"

namespace velbrin {

namespace {

constexpr uint32_t maxDynamicBlocks = (0xFFFFu + blockSize - 1) / blockSize;

struct UndoSnapshot {
    uint8_t* data;   // the block codes, then the stack words in use
    size_t length;
    size_t codeLength;
    uint16_t block, offset;
    uint16_t depth, frames;
    uint8_t argumentCount;
};

struct UndoState {
    // The story file's dynamic memory, read at the first save_undo: what the codes are against.
    uint8_t* original = nullptr;
    uint32_t originalBlocks = 0;
    UndoSnapshot* ring = nullptr;   // levels entries
    int newest = -1;
    int count = 0;
    size_t heldBytes = 0;
};

UndoState undo;
// A setting, not state: it outlives the stories loaded in the process.
int levelSetting = defaultUndoLevels;

uint8_t codeScratch[maxDynamicBlocks * maxBlockCodeLength + sizeof(uint16_t) * stackWords];

void dropSnapshot(UndoSnapshot& s) {
    undo.heldBytes -= s.length;
    std::free(s.data);
    s.data = nullptr;
}

// False when the story file could not be read (the message has been given).
bool readOriginal(uint32_t blocks) {
    if (undo.original && undo.originalBlocks == blocks) return true;
    // Another story was put in place without a load: its snapshots mean nothing.
    discardUndo();
    undo.original = static_cast<uint8_t*>(std::calloc(blocks ? blocks : 1, blockSize));
    if (!undo.original) return false;
    for (uint32_t b = 0; b < blocks; ++b) {
        if (!xorWithStoryBlock(b, undo.original + b * blockSize)) {
            discardUndo();
            return false;
        }
    }
    undo.originalBlocks = blocks;
    return true;
}

size_t encodeMemory(uint32_t blocks) {
    size_t at = 0;
    uint8_t difference[blockSize];
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint8_t* now = blockPointer(b);
        const uint8_t* was = undo.original + b * blockSize;
        for (uint32_t i = 0; i < blockSize; ++i) difference[i] = now[i] ^ was[i];
        at += static_cast<size_t>(encodeBlock(difference, codeScratch + at));
    }
    return at;
}

// The codes are the snapshot's own, so a damaged one cannot occur; each block ends where
// its 512 bytes are filled.
void decodeMemory(const uint8_t* code, uint32_t blocks) {
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t* out = blockPointer(b);
        const uint8_t* was = undo.original + b * blockSize;
        uint32_t i = 0;
        while (i < blockSize) {
            uint8_t value = *code++;
            out[i] = value ^ was[i];
            ++i;
            if (value != 0) continue;
            for (uint32_t end = i + *code++; i < end; ++i) out[i] = was[i];
        }
    }
}

}  // namespace

void setUndoLevels(int levels) {
    discardUndo();
    levelSetting = levels < 0 ? 0 : levels > maxUndoLevels ? maxUndoLevels : levels;
    undoAvailable = levelSetting != 0;
}

int undoLevels() { return levelSetting; }

size_t undoBytesHeld() { return undo.heldBytes; }

void saveUndo() {
    uint32_t blocks = loaded.loadedDynamicBlocks;
    if (levelSetting == 0 || !readOriginal(blocks)) {
        storeResult(0);
        return;
    }
    if (!undo.ring) {
        undo.ring = static_cast<UndoSnapshot*>(std::calloc(static_cast<size_t>(levelSetting), sizeof(UndoSnapshot)));
        if (!undo.ring) {
            storeResult(0);
            return;
        }
    }
    size_t codeLength = encodeMemory(blocks);
    int depth = stackDepth();
    size_t stackBytes = sizeof(uint16_t) * static_cast<size_t>(depth);
    std::memcpy(codeScratch + codeLength, valueStack + machine.stackTop, stackBytes);
    size_t length = codeLength + stackBytes;
    uint8_t* data = static_cast<uint8_t*>(std::malloc(length));
    if (!data) {
        storeResult(0);
        return;
    }
    std::memcpy(data, codeScratch, length);
    // A full ring drops its oldest snapshot, the one in the slot after the newest.
    int slot = (undo.newest + 1) % levelSetting;
    if (undo.count == levelSetting) dropSnapshot(undo.ring[slot]);
    else ++undo.count;
    undo.ring[slot] = {data, length, codeLength, pcBlock(), pcOffset(), static_cast<uint16_t>(depth),
                       static_cast<uint16_t>(frameDepth()), machine.argumentCount};
    undo.newest = slot;
    undo.heldBytes += length;
    storeResult(1);
}

bool loadUndoSnapshot() {
    // None left (or none taken since this story was put in place): the game goes on.
    if (undo.count == 0 || undo.originalBlocks != loaded.loadedDynamicBlocks) return false;
    UndoSnapshot& s = undo.ring[undo.newest];
    int rows = screenRows();
    int columns = screenColumns();
    decodeMemory(s.data, undo.originalBlocks);
    // The window keeps its size; the snapshot's copy of it may be from before a resize.
    setScreenSize(rows, columns);
    setStackDepth(s.depth);
    setFrameDepth(s.frames);
    std::memcpy(valueStack + machine.stackTop, s.data + s.codeLength, sizeof(uint16_t) * s.depth);
    machine.argumentCount = s.argumentCount;
    setPC(s.block, static_cast<int16_t>(s.offset));
    dropSnapshot(s);
    --undo.count;
    undo.newest = (undo.newest + levelSetting - 1) % levelSetting;
    return true;
}

void discardUndo() {
    for (int i = 0; undo.ring && i < levelSetting; ++i) std::free(undo.ring[i].data);
    std::free(undo.ring);
    std::free(undo.original);
    undo = {};
}

}  // namespace velbrin

// ---------------------------------------------------------------------------------------
// The ring as bytes, for the autosave: each snapshot as it is held, oldest first.

namespace velbrin {

namespace {

// Whether block codes fill exactly `blocks` blocks: the decoder trusts its codes.
bool codesFill(const uint8_t* code, size_t length, uint32_t blocks) {
    size_t at = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        uint32_t i = 0;
        while (i < blockSize) {
            if (at >= length) return false;
            uint8_t value = code[at++];
            ++i;
            if (value != 0) continue;
            if (at >= length) return false;
            i += code[at++];
            if (i > blockSize) return false;
        }
    }
    return at == length;
}

}  // namespace

void saveUndoRing(std::string& out) {
    StateWriter w{out};
    w.word(static_cast<uint32_t>(undo.count));
    for (int k = undo.count - 1; k >= 0; --k) {
        const UndoSnapshot& s = undo.ring[(undo.newest - k + levelSetting) % levelSetting];
        w.number(s.length);
        w.number(s.codeLength);
        w.word(s.block);
        w.word(s.offset);
        w.word(s.depth);
        w.word(s.frames);
        w.byte(s.argumentCount);
        w.bytes(s.data, s.length);
    }
}

bool loadUndoRing(const uint8_t* data, size_t length) {
    StateReader r{data, length};
    int count = static_cast<int>(r.word());
    discardUndo();
    if (count == 0 || levelSetting == 0) return !r.failed;
    if (!readOriginal(loaded.loadedDynamicBlocks)) return false;
    undo.ring = static_cast<UndoSnapshot*>(std::calloc(static_cast<size_t>(levelSetting), sizeof(UndoSnapshot)));
    if (!undo.ring) return false;
    // A smaller setting than the saved game's keeps its newest snapshots.
    for (int k = 0; k < count && !r.failed; ++k) {
        UndoSnapshot s{};
        s.length = static_cast<size_t>(r.number());
        s.codeLength = static_cast<size_t>(r.number());
        s.block = static_cast<uint16_t>(r.word());
        s.offset = static_cast<uint16_t>(r.word());
        s.depth = static_cast<uint16_t>(r.word());
        s.frames = static_cast<uint16_t>(r.word());
        s.argumentCount = static_cast<uint8_t>(r.byte());
        const uint8_t* bytes = r.bytes(s.length);
        if (!bytes || s.codeLength > s.length || s.length - s.codeLength != sizeof(uint16_t) * s.depth ||
            s.depth > stackWords || s.frames > s.depth || !codesFill(bytes, s.codeLength, undo.originalBlocks)) {
            r.failed = true;
            break;
        }
        s.data = static_cast<uint8_t*>(std::malloc(s.length ? s.length : 1));
        if (!s.data) {
            r.failed = true;
            break;
        }
        std::memcpy(s.data, bytes, s.length);
        int slot = (undo.newest + 1) % levelSetting;
        if (undo.count == levelSetting) dropSnapshot(undo.ring[slot]);
        else ++undo.count;
        undo.ring[slot] = s;
        undo.newest = slot;
        undo.heldBytes += s.length;
    }
    if (r.failed || r.at != length) {
        discardUndo();
        return false;
    }
    return true;
}

}  // namespace velbrin
