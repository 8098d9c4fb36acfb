// Quetzal saved games: an IFF "FORM" of type "IFZS" with the story's identity and the PC
// ("IFhd"), dynamic memory coded against the story file ("CMem") or plain ("UMem"), and
// the routine frames oldest first ("Stks"). Other chunks are skipped.
#include <cstring>

#include "machine/state.h"
#include "machine/story.h"
#include "persist/persist.h"
#include "persist/saved_state.h"

namespace velbrin {

namespace {

// Turns the running machine's state into one IFF form and back. encodeQuetzal writes identity,
// memory and frames in that order through a Writer that drops whatever passes the buffer's end, so
// overflow is tested once, at the end. decodeQuetzal first finds the chunks, then checks the
// identity, and only then decodes memory and frames into a SavedState, whose contents count only
// when the result is good. It reads the form's length unchecked, so looksLikeQuetzal must have
// accepted the data first. Both directions need the story file's own bytes, since memory is stored
// as its difference from them.
constexpr size_t idLength = 4;
// Release (2 bytes), serial (6), checksum (2) and PC (3); a longer chunk is accepted and its extra
// bytes ignored.
constexpr size_t headerChunkLength = 13;
// A bit in a frame's flags byte, above the four bits that hold the number of locals: the routine's
// result is thrown away.
constexpr uint8_t discardResult = 0x10;

uint32_t bigEndian(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
    return value;
}

// Appends big-endian data to a buffer of fixed size. Once a byte does not fit, full stays set and
// the output is unusable, but nothing is written out of bounds, so callers need not test each
// write.
struct Writer {
    uint8_t* out;
    size_t capacity;
    size_t at = 0;
    bool full = false;
    void byte(uint32_t value) {
        if (at >= capacity) {
            full = true;
            return;
        }
        out[at++] = static_cast<uint8_t>(value);
    }
    void number(uint32_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) byte(value >> (8 * i));
    }
    void id(const char* name) {
        for (size_t i = 0; i < idLength; ++i) byte(static_cast<uint8_t>(name[i]));
    }
    // Starts a chunk; the length is filled in by endChunk.
    size_t beginChunk(const char* name) {
        id(name);
        size_t lengthAt = at;
        number(0, 4);
        return lengthAt;
    }
    void endChunk(size_t lengthAt) {
        // After an overflow the four length bytes may never have been reached, so filling them in
        // could write past the buffer.
        if (full) return;
        size_t length = at - lengthAt - 4;
        for (int i = 0; i < 4; ++i) out[lengthAt + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
        // IFF chunks start at even offsets; the padding byte is not counted in the length, which
        // is already stored.
        if (length % 2) byte(0);
    }
};

// Dynamic memory runs from address 0 up to the start of static memory, so that header word is also
// its size in bytes.
int dynamicSize(const uint8_t* firstBlock) { return static_cast<int>(bigEndian(firstBlock + header::staticMemory, 2)); }

void writeMemory(Writer& w, const uint8_t* original) {
    size_t lengthAt = w.beginChunk("CMem");
    int size = dynamicSize(original);
    int zeros = 0;
    auto flushZeros = [&] {
        // A run is written as 0 and its length less one, at most 256 a pair: 300 zeros become 0,
        // 255, 0, 43. The last step takes the counter below zero, hence the reset after the loop.
        for (; zeros > 0; zeros -= 256) {
            w.byte(0);
            w.byte((zeros > 256 ? 256 : zeros) - 1);
        }
        zeros = 0;
    };
    for (int a = 0; a < size; ++a) {
        uint8_t d = readByte(static_cast<uint32_t>(a)) ^ original[a];
        if (d == 0) {
            ++zeros;
            continue;
        }
        flushZeros();
        w.byte(d);
    }
    // Trailing zeros are left out: the reader fills them in.
    w.endChunk(lengthAt);
}

// The stack grows towards lower indices, so walking down from the frame's first word gives locals
// first, then evaluation words in the order they were pushed.
void writeFrameWords(Writer& w, int from, int count) {
    for (int i = 0; i < count; ++i) w.number(valueStack[from - i], 2);
}

void writeStacks(Writer& w) {
    bool layout5 = isVersion5Plus();
    // Words pushed for a call besides the link to the caller's frame: block, offset and info in
    // the newer layout, block and a combined offset and info in the older.
    int returnWords = layout5 ? 3 : 2;
    // The frames from the innermost out, then walked oldest first.
    int frames[stackWords];
    int count = 0;
    // Each frame's link holds the caller's frame index less stackWords, as a negative number: -1
    // leads to stackWords - 1, the outermost level, where the walk ends. The bound on count keeps
    // the walk inside the array.
    for (int f = machine.framePointer; f < stackWords - 1 && count < stackWords;
         f = stackWords + static_cast<int16_t>(valueStack[f]))
        frames[count++] = f;
    size_t lengthAt = w.beginChunk("Stks");
    // The outermost level: version 6's main routine with its locals, else a dummy frame.
    int mainEnd = count ? frames[count - 1] + returnWords + 1 : machine.stackTop;
    int mainWords = stackWords - 1 - mainEnd;
    int mainLocals = 0;
    if (storyVersion() == 6) {
        // The outermost level has no info word to consult, so the count comes from the first byte
        // of the main routine, cut to what the format and the stack can hold.
        mainLocals = readByte(unpackRoutineAddress(startAddress()));
        if (mainLocals > 15) mainLocals = 15;
        if (mainLocals > mainWords) mainLocals = mainWords;
    }
    w.number(0, 3);
    w.byte(static_cast<uint32_t>(mainLocals));
    w.byte(0);
    w.byte(0);
    w.number(static_cast<uint32_t>(mainWords - mainLocals), 2);
    writeFrameWords(w, stackWords - 2, mainWords);
    for (int k = count - 1; k >= 0; --k) {
        int f = frames[k];
        uint16_t info = valueStack[f + 1];
        // The older layout has no flag for a discarded result, so its frames are all written as
        // storing one.
        bool stores = !layout5 || (info & 0x100);
        uint32_t offset = layout5 ? valueStack[f + 2] : info & frameOffsetMask;
        uint32_t block = layout5 ? valueStack[f + 3] : valueStack[f + 2];
        uint32_t resume = block * blockSize + offset;
        // The words of frame k end just above the return words that the next inner call pushed;
        // the innermost frame ends at the top of the stack.
        int end = k ? frames[k - 1] + returnWords + 1 : machine.stackTop;
        int words = f - end;
        int locals = frameLocals(info);
        // A frame from an older save does not say: as many words as a routine can have.
        if (locals < 0) locals = words < 15 ? words : 15;
        if (locals > words) locals = words;
        // A frame's argument count is kept in the info word of the routine it called, and for the
        // innermost frame in the machine itself. The older layout records none.
        int arguments = !layout5 ? 0 : k ? valueStack[frames[k - 1] + 1] & 0xFF : machine.argumentCount;
        // The machine's resume address is that of the store byte; the file gets the address after
        // it, with the variable in a byte of its own. A store byte at 0x5000 is written as 0x5001.
        w.number(stores ? resume + 1 : resume, 3);
        w.byte(static_cast<uint32_t>(locals) | (stores ? 0 : discardResult));
        w.byte(stores ? readByte(resume) : 0);
        // One bit for each argument supplied, from the lowest up: three arguments give 7.
        w.byte((1u << arguments) - 1);
        w.number(static_cast<uint32_t>(words - locals), 2);
        writeFrameWords(w, f - 1, words);
    }
    w.endChunk(lengthAt);
}

// A view into the caller's data, not a copy. Null data means the chunk was not found, which
// differs from a chunk of length 0.
struct Chunk {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
};

bool decodeMemory(const Chunk& compressed, const Chunk& plain, const uint8_t* original, SavedState& state) {
    uint32_t blocks = dynamicBlockCount();
    uint32_t size = static_cast<uint32_t>(dynamicSize(original));
    // Positions the compressed data skips or never reaches must be zero, so that the XOR below
    // turns them into the story's original bytes.
    std::memset(state.memory, 0, blocks * blockSize);
    if (compressed.data) {
        uint32_t at = 0;
        for (uint32_t i = 0; i < compressed.length; ++i) {
            uint8_t b = compressed.data[i];
            if (b != 0) {
                if (at >= size) return false;
                state.memory[at++] = b;
                continue;
            }
            if (++i >= compressed.length) return false;
            // The count byte is one less than the run, so 0, 43 skips 44 bytes. Ending exactly at
            // size is allowed.
            at += compressed.data[i] + 1u;
            if (at > size) return false;
        }
    }
    for (uint32_t b = 0; b < blocks; ++b)
        if (!xorWithStoryBlock(b, state.memory + b * blockSize)) return false;
    // Plain memory replaces the story's bytes only up to size; the rest of the last block keeps
    // them. When both kinds are present the compressed one is used.
    if (!compressed.data) {
        if (plain.length != size) return false;
        std::memcpy(state.memory, plain.data, size);
    }
    return true;
}

// Builds the machine's stack from the frames, oldest first, checking each as it goes.
bool decodeStacks(const Chunk& stacks, SavedState& state) {
    bool layout5 = isVersion5Plus();
    uint16_t* stack = state.stack;
    int top = stackWords - 1;   // the lowest index in use
    stack[top] = 0;             // the word that stands for "no frame"
    int fp = stackWords - 1;
    int callerArguments = 0;
    // Fails when the stack is full, so a file with too many frames or words is refused instead of
    // writing below index 0.
    auto push = [&](uint32_t value) {
        if (top == 0) return false;
        stack[--top] = static_cast<uint16_t>(value);
        return true;
    };
    bool outermost = true;
    uint32_t i = 0;
    while (i < stacks.length) {
        if (stacks.length - i < 8) return false;
        const uint8_t* p = stacks.data + i;
        uint32_t resume = bigEndian(p, 3);
        uint8_t flags = p[3];
        uint8_t variable = p[4];
        uint8_t mask = p[5];
        uint32_t evaluation = bigEndian(p + 6, 2);
        int locals = flags & 0x0F;
        // Arguments are supplied from the first on: a gap in the mask is damage.
        if ((flags & 0xE0) != 0 || mask > 0x7F || (mask & (mask + 1)) != 0) return false;
        uint32_t words = static_cast<uint32_t>(locals) + evaluation;
        // Dividing the bytes left, rather than doubling words, also proves that the reads of the
        // words below stay inside the chunk.
        if ((stacks.length - i - 8) / 2 < words) return false;
        int arguments = 0;
        while (mask >> arguments) ++arguments;
        if (outermost) {
            // Only version 6 runs its outermost level in a routine with locals.
            if (locals != 0 && storyVersion() != 6) return false;
        } else {
            bool stores = !(flags & discardResult);
            // The older layout could not record that the result is discarded, so such a frame
            // cannot be represented.
            if (!layout5 && !stores) return false;
            // The machine keeps the PC of the store byte, which the code must hold.
            if (stores) {
                // Accepts an address either just after the store byte or on it. With the
                // variable's byte at 0x5000, both 0x5001 and 0x5000 give 0x5000; if neither place
                // holds it, the file is refused.
                if (resume >= 1 && readByte(resume - 1) == variable) --resume;
                else if (readByte(resume) != variable) return false;
            }
            if (resume >= loaded.imageSize) return false;
            uint16_t localsField = frameLocalsField(locals);
            if (layout5) {
                // The push order fixes the layout writeStacks reads: link at the frame pointer,
                // then info, offset and block at rising indices. The info word carries the
                // caller's argument count, not this routine's.
                if (!push(resume / blockSize) || !push(resume % blockSize) ||
                    !push((stores ? 0x100u : 0) | localsField | static_cast<uint32_t>(callerArguments)))
                    return false;
            } else if (!push(resume / blockSize) || !push((resume % blockSize) | localsField)) {
                return false;
            }
            // The first routine frame links to the outermost level as -1. The link must be pushed
            // before fp moves to it.
            if (!push(static_cast<uint16_t>(fp - stackWords))) return false;
            fp = top;
        }
        for (uint32_t k = 0; k < words; ++k)
            if (!push(bigEndian(p + 8 + 2 * k, 2))) return false;
        // Kept for the next frame's info word or, after the last frame, for the machine's own
        // count.
        callerArguments = arguments;
        outermost = false;
        i += 8 + 2 * words;
    }
    if (outermost) return false;   // not even the outermost level
    // Both are distances from the stack's high end: an outermost level with no words gives 1 for
    // each.
    state.depth = static_cast<uint16_t>(stackWords - top);
    state.frames = static_cast<uint16_t>(stackWords - fp);
    state.argumentCount = layout5 ? callerArguments : -1;
    return true;
}

}  // namespace

bool looksLikeQuetzal(const uint8_t* data, size_t length) {
    return length >= 12 && std::memcmp(data, "FORM", idLength) == 0 && std::memcmp(data + 8, "IFZS", idLength) == 0;
}

Decoded decodeQuetzal(const uint8_t* data, size_t length, SavedState& state) {
    // Added in 64 bits, so a length near the 32-bit limit cannot wrap round and pass the check.
    // Bytes after the form are ignored.
    uint64_t formEnd = 8 + static_cast<uint64_t>(bigEndian(data + 4, 4));
    if (formEnd > length || formEnd < 12) return Decoded::bad;
    Chunk identity, compressed, plain, stacks;
    for (uint64_t at = 12; at < formEnd;) {
        if (formEnd - at < 8) return Decoded::bad;
        const uint8_t* p = data + at;
        uint32_t chunkLength = bigEndian(p + 4, 4);
        if (chunkLength > formEnd - at - 8) return Decoded::bad;
        Chunk chunk{p + 8, chunkLength};
        Chunk* slot = std::memcmp(p, "IFhd", idLength) == 0   ? &identity
                      : std::memcmp(p, "CMem", idLength) == 0 ? &compressed
                      : std::memcmp(p, "UMem", idLength) == 0 ? &plain
                      : std::memcmp(p, "Stks", idLength) == 0 ? &stacks
                                                              : nullptr;
        if (slot && slot->data) return Decoded::bad;   // two of one kind: which is meant?
        if (slot) *slot = chunk;
        // Skips the padding byte of an odd chunk; if it is absent from the last one, at passes
        // formEnd and the loop still ends.
        at += 8 + chunkLength + (chunkLength & 1);
    }
    if (!identity.data || identity.length < headerChunkLength || !stacks.data) return Decoded::bad;
    if (!compressed.data && !plain.data) return Decoded::bad;
    uint8_t original[blockSize];
    if (!originalFirstBlock(original)) return Decoded::storyUnreadable;
    const uint8_t* id = identity.data;
    // Compared with the story file's bytes, not with the header in memory.
    if (std::memcmp(id, original + 0x02, 2) != 0 || std::memcmp(id + 2, original + 0x12, 6) != 0 ||
        std::memcmp(id + 8, original + header::checksum, 2) != 0)
        return Decoded::bad;
    state.pc = bigEndian(id + 10, 3);
    // A failed read of the story file sets fatalStop, which tells it apart from damaged memory
    // data.
    if (!decodeMemory(compressed, plain, original, state)) return machine.fatalStop ? Decoded::storyUnreadable : Decoded::bad;
    return decodeStacks(stacks, state) ? Decoded::good : Decoded::bad;
}

// Returns the number of bytes written, or 0 when the story file cannot be read or the form does
// not fit in capacity; out may then hold part of a form.
size_t encodeQuetzal(uint8_t* out, size_t capacity) {
    uint8_t original[blockSize];
    if (!originalFirstBlock(original)) return 0;
    Writer w{out, capacity};
    w.id("FORM");
    w.number(0, 4);
    w.id("IFZS");
    size_t lengthAt = w.beginChunk("IFhd");
    for (int i = 0; i < 2; ++i) w.byte(original[0x02 + i]);
    for (int i = 0; i < 6; ++i) w.byte(original[0x12 + i]);
    for (int i = 0; i < 2; ++i) w.byte(original[header::checksum + i]);
    w.number(machine.pc, 3);
    w.endChunk(lengthAt);
    // The memory is coded against the whole story file, past block 0 too.
    static uint8_t originalMemory[maxDynamicBlocks * blockSize];
    uint32_t blocks = dynamicBlockCount();
    // XOR into zeros yields the story's bytes themselves, so the buffer, which outlives the call,
    // must be cleared each time.
    std::memset(originalMemory, 0, blocks * blockSize);
    for (uint32_t b = 0; b < blocks; ++b)
        if (!xorWithStoryBlock(b, originalMemory + b * blockSize)) return 0;
    writeMemory(w, originalMemory);
    writeStacks(w);
    if (w.full) return 0;
    // The form's length leaves out its id and the length field, but counts the type and all
    // padding.
    size_t formLength = w.at - 8;
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(formLength >> (24 - 8 * i));
    return w.at;
}

}  // namespace velbrin
