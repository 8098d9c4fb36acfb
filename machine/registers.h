// The machine's registers as the instruction loop keeps them, and the stack, variable,
// store, branch and return steps on them: the one place where frames are read and written.
#pragma once
#include <cstddef>
#include <cstdint>

#include "machine/state.h"
#include "machine/story.h"

namespace velbrin {

// The fatal errors of these steps, out of line and cold.
[[gnu::cold, gnu::noinline]] void stackOverflow();
[[gnu::cold, gnu::noinline]] void badReturn(bool noRoutine);
// A value taken from the routine's empty stack: 0, and a note for the trace.
[[gnu::cold, gnu::noinline]] uint16_t emptyStackValue();
// Target of in-place stack operations when the stack is empty: read as 0, written in vain.
extern uint16_t scratchWord;

// The loop keeps the PC, the stack top and the frame in locals so that they stay in
// registers: as globals they would be reloaded after every store into the image, which
// may alias them. The helpers take them by reference; code outside the loop works on
// the globals, which the loop writes back around such calls.
struct Registers {
    uint64_t p;     // 64 bits so that it indexes the image without a zero extension
    uint16_t* sp;   // valueStack + stackTop
    uint16_t* fp;   // valueStack + framePointer
};

// The stack top at which the current frame's own stack is empty, just below its locals: no
// pop goes past it into the locals, the frame's return data or the caller's values. Set
// with the frame (loadRegisters, calls, returns). A global rather than a register: the
// loop's function has more state than the host has registers that survive calls, and a
// pop's compare takes this from memory as cheaply as from a register.
inline uint16_t* stackBase = nullptr;

inline uint16_t* const stackEnd = valueStack + stackWords;

// The base of the frame at fp, from the local count its second word records: every frame
// word says (settleFrameWords sees to those of older saves), and the top level's is the
// word past the stack's end.
[[gnu::always_inline]] inline uint16_t* frameBase(uint16_t* fp) {
    static_assert(frameLocalsMask >> 9 == 0x1F && frameLocalsField(0) >> 9 == 1);
    // The count plus one, in bytes: the word's high byte less its lowest bit.
    const unsigned bytes = (fp[1] >> 8) & 0x3E;
    return reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(fp + 1) - bytes);
}

inline Registers loadRegisters() {
    uint16_t* fp = valueStack + machine.framePointer;
    stackBase = frameBase(fp);
    return {machine.pc, valueStack + machine.stackTop, fp};
}

inline void saveRegisters(const Registers& r) {
    machine.pc = static_cast<uint32_t>(r.p);
    machine.stackTop = static_cast<int>(r.sp - valueStack);
    machine.framePointer = static_cast<int>(r.fp - valueStack);
}

[[gnu::always_inline]] inline void push(Registers& r, uint16_t value) {
    if (r.sp <= valueStack) [[unlikely]] {
        stackOverflow();
        return;
    }
    *--r.sp = value;
}

// An empty stack gives 0 and stays empty (the check also keeps the pop inside the stack).
[[gnu::always_inline]] inline uint16_t pop(Registers& r) {
    if (r.sp >= stackBase) [[unlikely]] return emptyStackValue();
    return *r.sp++;
}

// The top of the stack, for the opcodes that work on it in place.
[[gnu::always_inline]] inline uint16_t& topWord(Registers& r) {
    if (r.sp >= stackBase) [[unlikely]] {
        scratchWord = emptyStackValue();
        return scratchWord;
    }
    return *r.sp;
}

// Globals past 255 (indirect opcodes use all 16 bits) land past the table; the accessors
// mask the address into the image.
inline uint32_t globalAddress(uint32_t v) { return loaded.globalsBase + 2u * v; }

[[gnu::always_inline]] inline uint16_t readVar(Registers& r, uint8_t v) {
    // Locals first: most operands are locals.
    if (static_cast<uint8_t>(v - 1) < 15) return r.fp[-static_cast<ptrdiff_t>(v)];
    if (v == 0) return pop(r);
    return readWord(globalAddress(v));
}

[[gnu::always_inline]] inline void writeVar(Registers& r, uint8_t v, uint16_t value) {
    // Locals first: most results go to them.
    if (static_cast<uint8_t>(v - 1) < 15) r.fp[-static_cast<ptrdiff_t>(v)] = value;
    else if (v == 0) push(r, value);
    else writeGlobalWord(globalAddress(v), value);
}


[[gnu::always_inline]] inline uint16_t readIndirect(Registers& r, uint16_t v) {
    if (v == 0) return topWord(r);
    if (v < 16) return r.fp[-static_cast<ptrdiff_t>(v)];
    return readWord(globalAddress(v));
}

[[gnu::always_inline]] inline void writeIndirect(Registers& r, uint16_t v, uint16_t value) {
    if (v == 0) topWord(r) = value;
    else if (v < 16) r.fp[-static_cast<ptrdiff_t>(v)] = value;
    else writeWord(globalAddress(v), value);
}

[[gnu::always_inline]] inline uint8_t next8(uint64_t& p) { return loaded.storyImage[p++ & addressMask]; }

[[gnu::always_inline]] inline uint16_t next16(uint64_t& p) {
    uint16_t high = next8(p);
    return static_cast<uint16_t>(high << 8 | next8(p));
}

// Instruction bytes right after the loop's PC check: the PC is inside the image and no
// instruction reaches past the buffer's slack, so no mask is needed.
static_assert(imageSlack >= 1 + 2 + 8 * 2 + 1 + 2, "the longest instruction must fit in the slack");
[[gnu::always_inline]] inline uint8_t decode8(uint64_t& p) { return loaded.storyImage[p++]; }


// Stores and branches come in two forms: the loop's, whose bytes belong to the instruction
// just checked (so no mask), and the masked one for a PC from elsewhere (a return, or a
// handler outside the loop).
template <bool masked>
[[gnu::always_inline]] inline uint8_t resultByte(uint64_t& p) { return masked ? next8(p) : decode8(p); }

template <bool masked = false>
[[gnu::always_inline]] inline void storeAt(Registers& r, uint16_t value) {
    uint8_t v = resultByte<masked>(r.p);
    writeVar(r, v, value);
}

inline void jumpTo(uint64_t& p, uint16_t block, int16_t offset) {
    p = static_cast<uint32_t>(static_cast<int32_t>(block) * static_cast<int32_t>(blockSize) + offset);
}

inline uint16_t linkWord(const Registers& r) { return static_cast<uint16_t>(r.fp - stackEnd); }

// A return's result: the frame just popped leaves room on the stack, so a push there
// needs no overflow check. The stack first: a call's result goes there most often.
[[gnu::always_inline]] inline void storeReturned(Registers& r, uint16_t value) {
    const uint8_t v = next8(r.p);
    if (v == 0) *--r.sp = value;
    else if (v < 16) r.fp[-static_cast<ptrdiff_t>(v)] = value;
    else writeGlobalWord(globalAddress(v), value);
}

// The caller's frame lies above this frame's return data, inside the stack. The frame
// pointer never passes the stack's last word (the top level, which has no routine), and
// the two compares of the link exclude it there: a caller above the top level's return
// data would lie past the stack's end.
[[gnu::always_inline]] inline void returnAt(Registers& r, uint16_t value) {
    uint16_t* const f = r.fp;
    uint16_t* const caller = stackEnd + static_cast<int16_t>(f[0]);
    if (isVersion5Plus()) {
        if (caller > f + 3 && caller <= stackEnd - 1) [[likely]] {
            const uint16_t w = f[1];
            machine.argumentCount = static_cast<uint8_t>(w);
            jumpTo(r.p, f[3], static_cast<int16_t>(f[2]));
            r.sp = f + 4;
            r.fp = caller;
            stackBase = frameBase(caller);
            if (w & 0x100) storeReturned(r, value);
            return;
        }
    } else if (caller > f + 2 && caller <= stackEnd - 1) [[likely]] {
        jumpTo(r.p, f[2], static_cast<int16_t>(f[1] & frameOffsetMask));
        r.sp = f + 3;
        r.fp = caller;
        stackBase = frameBase(caller);
        storeReturned(r, value);
        return;
    }
    badReturn(f >= stackEnd - 1);
}

// For the rare returns from inside a branch: a copy keeps the loop's registers private.
[[gnu::noinline]] inline Registers returnOutOfLine(Registers r, uint16_t value) {
    returnAt(r, value);
    return r;
}

template <bool masked = false>
[[gnu::always_inline]] inline void branchAt(Registers& r, bool condition) {
    uint8_t b = resultByte<masked>(r.p);
    int offset;
    if (b & 0x40) {
        offset = b & 0x3F;
    } else {
        offset = (b & 0x3F) << 8 | resultByte<masked>(r.p);
        if (offset >= 0x2000) offset -= 0x4000;
    }
    if (static_cast<bool>(b & 0x80) != condition) return;
    // A 14-bit displacement cannot wrap the 16-bit offset sum, so a plain add is exact.
    if (offset > 1 || offset < 0) [[likely]] r.p += static_cast<uint64_t>(static_cast<int64_t>(offset - 2));
    else r = returnOutOfLine(r, static_cast<uint16_t>(offset));
}

}  // namespace velbrin
