// Undo: a ring of snapshots, each dynamic memory coded as its difference from the story
// file (the saved games' block code), the stack words in use, the PC and the current
// routine's argument count. restore_undo takes the newest one back off the ring.
// Each block's code is kept from one snapshot to the next and made again only for the
// blocks written since (machine/story.h marks them), so a snapshot costs what changed.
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

// The code of each block as the last snapshot found it, maxBlockCodeLength bytes apart;
// valid for the first codedBlocks blocks.
struct BlockCodes {
    uint8_t code[maxDynamicBlocks][maxBlockCodeLength];
    uint16_t length[maxDynamicBlocks];
    uint32_t codedBlocks = 0;
};
BlockCodes blockCodes;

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

// Whether a byte of block b was marked since the marks were last taken; clears them.
// `edge` tells whether its last byte was (a word written there reaches the next block).
bool takeBlockMarks(uint32_t b, bool& edge) {
    static const uint8_t none[blockSize] = {};
    uint8_t* marks = loaded.writtenBytes + b * blockSize;
    edge = marks[blockSize - 1] != 0;
    if (std::memcmp(marks, none, blockSize) == 0) return false;
    std::memset(marks, 0, blockSize);
    return true;
}

// Brings each block's code up to date with memory; returns the length of them all. A
// block is coded again when a write marked it since the last snapshot, when memory was
// replaced as a whole, and always for the global variables, which the loop stores
// without marks.
size_t updateBlockCodes(uint32_t blocks) {
    bool all = loaded.allWritten || blockCodes.codedBlocks != blocks;
    if (all) {
        std::memset(loaded.writtenBytes, 0, static_cast<size_t>(blocks) * blockSize);
        loaded.allWritten = false;
        blockCodes.codedBlocks = blocks;
    }
    // The table where the loop stores (placed at the last load or start over), where the
    // header says and where the story file said, should the story have moved it since.
    const uint32_t filed = static_cast<uint32_t>(undo.original[header::globals] << 8 | undo.original[header::globals + 1]);
    const uint32_t globals[3] = {loaded.globalsBase + 32u, globalsAddress(), filed};
    auto holdsGlobals = [&globals](uint32_t b) {
        for (uint32_t at : globals)
            if (b >= at / blockSize && b <= (at + 2 * 240 - 1) / blockSize) return true;
        return false;
    };
    size_t total = 0;
    bool edge = false;
    for (uint32_t b = 0; b < blocks; ++b) {
        bool reached = edge;
        bool written = takeBlockMarks(b, edge) || reached || all || holdsGlobals(b);
        if (written) {
            const uint8_t* was = undo.original + b * blockSize;
            blockCodes.length[b] = static_cast<uint16_t>(encodeBlockAgainst(blockPointer(b), was, blockCodes.code[b]));
        }
        total += blockCodes.length[b];
    }
    return total;
}

void copyBlockCodes(uint32_t blocks, uint8_t* out) {
    for (uint32_t b = 0; b < blocks; ++b) {
        std::memcpy(out, blockCodes.code[b], blockCodes.length[b]);
        out += blockCodes.length[b];
    }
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
    markAllWritten();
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
    size_t codeLength = updateBlockCodes(blocks);
    int depth = stackDepth();
    size_t stackBytes = sizeof(uint16_t) * static_cast<size_t>(depth);
    size_t length = codeLength + stackBytes;
    uint8_t* data = static_cast<uint8_t*>(std::malloc(length));
    if (!data) {
        storeResult(0);
        return;
    }
    copyBlockCodes(blocks, data);
    std::memcpy(data + codeLength, valueStack + machine.stackTop, stackBytes);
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
    blockCodes.codedBlocks = 0;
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
