// The instruction loop: decoding, dispatch by version, the value stack, routine frames,
// variables and branches, and the arithmetic, table and random opcodes. Kept in one
// translation unit so that the small handlers inline into the loop.
#include "core/machine.h"

#include <cstddef>
#include <ctime>

#include "input/input.h"
#include "objects/objects.h"
#include "persist/persist.h"
#include "screen/output.h"
#include "screen/status.h"
#include "screen/windows.h"
#include "text/parse.h"
#include "text/text.h"

namespace velbrin {

// Runs the story: runLoop fetches an instruction at the program counter, decodes its operands and
// jumps through a per-version table to a handler, until haltRequested is set or a step limit is
// reached. The value stack grows downwards and also holds the routine frames, which the call
// functions build and returnAt takes apart again. Inside the loop the program counter is a local,
// copied to the global pc around handlers from other modules. Errors go through fatalError, which
// only raises flags, so a handler still returns normally and the loop stops before the next
// instruction.
bool haltRequested = false;
bool fatalStop = false;
uint64_t instructionCount = 0;
uint32_t pc = 0;
OperandSet operands;
uint16_t stackStorage[stackGuard + stackWords];
// One word below the end is the starting position, so linkWord() gives -1 for the outermost frame
// and returnAt can recognise that there is nothing to return to.
int stackTop = stackWords - 1;
int framePointer = stackWords - 1;
uint8_t argumentCount = 0;
uint16_t randomWordA = 0, randomWordB = 0, predictablePeriod = 0, predictableCounter = 0;

// Target of in-place stack operations when the stack is empty (after the fatal message).
static uint16_t scratchWord;

const char* fatalMessage = nullptr;

// The first message is the one kept in fatalMessage, though later ones are printed too. Control
// comes back to the caller, so each caller has to leave the machine in a state it can return from.
void fatalError(const char* message) {
    if (!fatalMessage) fatalMessage = message;
    printMessage(message);
    haltRequested = true;
    fatalStop = true;
}

// Depths count from the high end of the stack, so they do not depend on where it lies in memory. A
// frame needs at least its own link word, hence the minimum of 1; a rejected depth puts the frame
// pointer back at its starting place.
void setFrameDepth(int d) {
    if (d < 1 || d > stackWords) {
        fatalError("Fatal: the saved stack is damaged");
        framePointer = stackWords - 1;
        return;
    }
    framePointer = stackWords - d;
}

// Here 0 is allowed, unlike for a frame: it means an empty stack, with stackTop equal to
// stackWords.
void setStackDepth(int d) {
    if (d < 0 || d > stackWords) {
        fatalError("Fatal: the saved stack is damaged");
        stackTop = stackWords - 1;
        return;
    }
    stackTop = stackWords - d;
}

// ---------------------------------------------------------------------------------------
// Program counter

void setPC(uint16_t block, int16_t offset) {
    // A negative result wraps to a huge value, which the loop's PC check rejects.
    pc = static_cast<uint32_t>(static_cast<int32_t>(block) * static_cast<int32_t>(blockSize) + offset);
}

// The sum is cut to 16 bits and read as signed before the block is added. With pc 500 bytes into
// its block and a delta of -600, the sum is -100 and the result lies 100 bytes before the block.
void adjustPC(int16_t delta) {
    int16_t sum = static_cast<int16_t>(static_cast<uint16_t>((pc & 511) + static_cast<uint16_t>(delta)));
    setPC(pcBlock(), sum);
}

// ---------------------------------------------------------------------------------------
// Stack and variables

[[gnu::cold, gnu::noinline]] static void stackOverflow() {
    // One call can push many words after the stack is full; testing fatalStop keeps that to a
    // single message.
    if (!fatalStop) fatalError("Fatal: stack overflow");
}

[[gnu::cold, gnu::noinline]] static void stackUnderflow() {
    if (!fatalStop) fatalError("Fatal: stack underflow");
}

void resetStack() {
    stackTop = stackWords - 1;
    framePointer = stackWords - 1;
}

// stackTop is the index of the top word, so a push decrements first. Index 0 is the last usable
// word, and a value pushed after that is dropped.
[[gnu::always_inline]] static inline void push(uint16_t value) {
    if (stackTop <= 0) [[unlikely]] {
        stackOverflow();
        return;
    }
    valueStack[--stackTop] = value;
}

[[gnu::always_inline]] static inline uint16_t pop() {
    if (stackTop >= stackWords) [[unlikely]] {
        stackUnderflow();
        return 0;
    }
    return valueStack[stackTop++];
}

void pushWord(uint16_t value) { push(value); }
uint16_t popWord() { return pop(); }

// The top of the stack, for the opcodes that work on it in place.
[[gnu::always_inline]] static inline uint16_t& topWord() {
    // The caller gets a reference to write through, so an empty stack needs a real word to point
    // at; it is zeroed each time so that no earlier value shows.
    if (stackTop >= stackWords) [[unlikely]] {
        stackUnderflow();
        scratchWord = 0;
        return scratchWord;
    }
    return valueStack[stackTop];
}

// Globals past 255 (indirect opcodes use all 16 bits) land past the table; the accessors
// mask the address into the image.
static inline uint32_t globalAddress(uint32_t v) { return globalsAddress() + 2u * v - 32u; }

// Variable 0 pops, so reading it changes the stack and must happen exactly once per operand. Local
// v lies v words below the frame word, and 16 upwards are globals.
[[gnu::always_inline]] static inline uint16_t readVar(uint8_t v) {
    if (v == 0) return pop();
    if (v < 16) return valueStack[framePointer - v];
    return readWord(globalAddress(v));
}

[[gnu::always_inline]] static inline void writeVar(uint8_t v, uint16_t value) {
    if (v == 0) push(value);
    else if (v < 16) valueStack[framePointer - v] = value;
    else writeWord(globalAddress(v), value);
}

uint16_t readVariable(uint8_t v) { return readVar(v); }
void writeVariable(uint8_t v, uint16_t value) { writeVar(v, value); }

// Differs from readVariable for variable 0 alone: the top word stays on the stack.
uint16_t peekVariable(uint8_t v) {
    if (v == 0) return topWord();
    return readVar(v);
}

// For opcodes whose operand names a variable. Variable 0 here means the top word in place, neither
// popped nor pushed, so inc or store on it leaves the stack depth unchanged.
[[gnu::always_inline]] static inline uint16_t readIndirect(uint16_t v) {
    if (v == 0) return topWord();
    if (v < 16) return valueStack[framePointer - v];
    return readWord(globalAddress(v));
}

[[gnu::always_inline]] static inline void writeIndirect(uint16_t v, uint16_t value) {
    if (v == 0) topWord() = value;
    else if (v < 16) valueStack[framePointer - v] = value;
    else writeWord(globalAddress(v), value);
}

// The loop keeps the PC in a local (`p`) so that it stays in a register; the helpers
// below take it by reference. The public forms work on the global `pc`.

[[gnu::always_inline]] static inline uint8_t next8(uint32_t& p) { return storyImage[p++ & addressMask]; }

// The high byte is read in a statement of its own because both reads advance p and their order
// matters.
[[gnu::always_inline]] static inline uint16_t next16(uint32_t& p) {
    uint16_t high = next8(p);
    return static_cast<uint16_t>(high << 8 | next8(p));
}

// Instruction bytes right after the loop's PC check: the PC is inside the image and no
// instruction reaches past the buffer's slack, so no mask is needed.
static_assert(imageSlack >= 1 + 2 + 8 * 2 + 1 + 2, "the longest instruction must fit in the slack");
[[gnu::always_inline]] static inline uint8_t decode8(uint32_t& p) { return storyImage[p++]; }

[[gnu::always_inline]] static inline uint16_t decode16(uint32_t& p) {
    uint16_t high = decode8(p);
    return static_cast<uint16_t>(high << 8 | decode8(p));
}

// The destination byte follows the operands in the code, so this also moves p past it. An opcode
// that both stores and branches must store first, since the branch bytes come after.
[[gnu::always_inline]] static inline void storeAt(uint32_t& p, uint16_t value) { writeVar(next8(p), value); }

static inline void jumpTo(uint32_t& p, uint16_t block, int16_t offset) {
    p = static_cast<uint32_t>(static_cast<int32_t>(block) * static_cast<int32_t>(blockSize) + offset);
}

static uint32_t returnAt(uint32_t p, uint16_t value);

// Bit 7 of the first byte is the condition to branch on, bit 6 marks a one-byte offset. Offsets 0
// and 1 return that value from the current routine instead of jumping.
[[gnu::always_inline]] static inline void branchAt(uint32_t& p, bool condition) {
    uint8_t b = next8(p);
    int offset;
    if (b & 0x40) {
        offset = b & 0x3F;
    } else {
        // The long form is a signed 14-bit number: bytes 0x3F 0xFE give 0x3FFE, which becomes -2
        // and moves p back by 4.
        offset = (b & 0x3F) << 8 | next8(p);
        if (offset >= 0x2000) offset -= 0x4000;
    }
    // Tested only after all the offset bytes are read, so that an untaken branch leaves p at the
    // next instruction.
    if (static_cast<bool>(b & 0x80) != condition) return;
    // A 14-bit displacement cannot wrap the 16-bit offset sum, so a plain add is exact.
    if (offset > 1 || offset < 0) [[likely]] p += static_cast<uint32_t>(offset - 2);
    else p = returnAt(p, static_cast<uint16_t>(offset));
}

// For handlers that work on the global pc; the local copy lets them share the code the loop uses.
void storeResult(uint16_t value) {
    uint32_t p = pc;
    storeAt(p, value);
    pc = p;
}

void branchOn(bool condition) {
    uint32_t p = pc;
    branchAt(p, condition);
    pc = p;
}

// ---------------------------------------------------------------------------------------
// Calls and returns

static inline uint16_t linkWord() { return static_cast<uint16_t>(framePointer - stackWords); }

// Pushes the return block, the return offset and the link, and then the locals. The saved address
// still points at the call's store byte, which returnAt reads when the result is known.
static uint32_t callVersion4(uint32_t p, uint16_t packed) {
    if (packed == 0) {
        storeAt(p, 0);
        return p;
    }
    uint32_t routine = unpackRoutineAddress(packed);
    push(static_cast<uint16_t>(p >> 9));
    push(static_cast<uint16_t>(p & 511));
    push(linkWord());
    framePointer = stackTop;
    p = routine;
    int locals = next8(p);
    for (int i = 1; i <= locals; ++i) {
        // The default value has to be read even when an argument replaces it, because p must end
        // up after the whole routine header. Operand 0 is the routine, so argument i sits at index
        // i and fills local i.
        uint16_t w = next16(p);
        if (i < operands.count) w = operands.values[i];
        push(w);
    }
    return p;
}

// Builds the same frame as callVersion5, but through push, which checks for room at each word. A
// change to the frame layout has to be made in both, and in returnAt.
[[gnu::noinline]] static uint32_t callVersion5Checked(uint32_t p, uint16_t packed, bool stores) {
    uint32_t routine = unpackRoutineAddress(packed);
    int args = operands.count - 1;
    push(static_cast<uint16_t>(p >> 9));
    push(static_cast<uint16_t>(p & 511));
    // The caller's argument count shares a word with bit 8, which records whether a result is
    // wanted on return.
    push(static_cast<uint16_t>((stores ? 0x100 : 0) | argumentCount));
    push(linkWord());
    framePointer = stackTop;
    p = routine;
    argumentCount = static_cast<uint8_t>(args);
    int locals = next8(p);
    if (locals >= 16) {
        printMessage("Bad loc num");
        locals = 15;
    }
    int given = args < locals ? args : locals;
    for (int i = 1; i <= given; ++i) push(operands.values[i]);
    for (int i = given; i < locals; ++i) push(0);
    return p;
}

// With stackTop at 100 the return block goes to 99, the offset to 98, the flags to 97 and the link
// to 96, which becomes the frame pointer. Local 1 is then at 95, and three locals leave stackTop
// at 93.
static uint32_t callVersion5(uint32_t p, uint16_t packed, bool stores) {
    if (packed == 0) {
        if (stores) storeAt(p, 0);
        return p;
    }
    int top = stackTop;
    // Near the bottom of the stack, push word by word so that overflow is reported.
    if (top < 4 + 15) [[unlikely]] return callVersion5Checked(p, packed, stores);
    uint32_t routine = unpackRoutineAddress(packed);
    int args = operands.count - 1;
    uint16_t* s = valueStack;
    s[top - 1] = static_cast<uint16_t>(p >> 9);
    s[top - 2] = static_cast<uint16_t>(p & 511);
    s[top - 3] = static_cast<uint16_t>((stores ? 0x100 : 0) | argumentCount);
    s[top - 4] = linkWord();
    int frame = top - 4;
    framePointer = frame;
    argumentCount = static_cast<uint8_t>(args);
    int locals = readByte(routine);
    if (locals >= 16) [[unlikely]] {
        printMessage("Bad loc num");
        locals = 15;
    }
    // Arguments beyond the routine's locals are dropped here, yet argumentCount keeps the full
    // number for the check_arg_count handler. Locals without an argument start at 0.
    int given = args < locals ? args : locals;
    for (int i = 1; i <= given; ++i) s[frame - i] = operands.values[i];
    for (int i = given + 1; i <= locals; ++i) s[frame - i] = 0;
    stackTop = frame - locals;
    return routine + 1;
}

static inline uint32_t callAt(uint32_t p, bool stores) {
    // A call without operands has no routine: treat it as a call to address 0.
    uint16_t packed = operands.count ? operands.values[0] : 0;
    return isVersion5Plus() ? callVersion5(p, packed, stores) : callVersion4(p, packed);
}

// pc must stand just after the operands: on the store byte when stores is true, or on the next
// instruction when it is false.
void callRoutine(bool stores) { pc = callAt(pc, stores); }

// Undoes a call: restores the caller's frame, stack top and address, then stores the value if the
// call wanted one. The stack may have come from a saved game, so the link is checked before it is
// used.
static uint32_t returnAt(uint32_t p, uint16_t value) {
    bool layout5 = isVersion5Plus();
    int frame = framePointer;
    if (frame >= stackWords - 1) {
        fatalError("Fatal: return with no routine to return to");
        return p;
    }
    // The caller's frame lies above this frame's return data, inside the stack.
    int caller = stackWords + static_cast<int16_t>(valueStack[frame]);
    int returnWords = layout5 ? 3 : 2;
    // The caller's frame word can be no lower than the stack top at the time of the call. For a
    // version 5 frame at 96, whose return data ends at 99, the link must lead to 100 or above.
    if (caller <= frame + returnWords || caller > stackWords - 1) {
        fatalError("Fatal: a routine frame on the stack is damaged");
        return p;
    }
    framePointer = caller;
    const uint16_t* s = valueStack;
    uint16_t w = s[frame + 1];
    uint16_t offset, block;
    if (layout5) {
        // The cast drops the store flag in bit 8 and keeps the count; w is tested for that flag
        // below.
        argumentCount = static_cast<uint8_t>(w);
        offset = s[frame + 2];
        block = s[frame + 3];
    } else {
        offset = w;
        block = s[frame + 2];
    }
    stackTop = frame + 1 + returnWords;
    jumpTo(p, block, static_cast<int16_t>(offset));
    // Comes last because a result for variable 0 is pushed, and it has to land on the caller's
    // stack, with stackTop and framePointer already restored. Before version 5 every call stores.
    if (!layout5 || (w & 0x100)) storeAt(p, value);
    return p;
}

void returnFromRoutine(uint16_t value) { pc = returnAt(pc, value); }

// Unwinds to the frame that catch named and returns from it, so the value goes to that routine's
// caller. The word comes from the story and may be anything, so it is accepted only if the chain
// of links reaches it.
static uint32_t throwAt(uint32_t p, uint16_t value, uint16_t frameWord) {
    int target = stackWords + static_cast<int16_t>(frameWord);
    // Walk the chain of active frames: links strictly increase, so this ends.
    int f = framePointer;
    while (f < stackWords - 1 && f != target) {
        int next = stackWords + static_cast<int16_t>(valueStack[f]);
        if (next <= f) break;
        f = next;
    }
    // The outermost frame is refused as well, since it has no caller. The frame pointer is
    // untouched until this test has passed.
    if (f != target || target >= stackWords - 1) {
        fatalError("Fatal: throw to a routine frame that is not active");
        return p;
    }
    framePointer = target;
    return returnAt(p, value);
}

// ---------------------------------------------------------------------------------------
// Arithmetic and tables

static inline int16_t asSigned(uint16_t v) { return static_cast<int16_t>(v); }

[[gnu::always_inline]] static inline void opDiv(uint32_t& p, uint16_t a, uint16_t b) {
    // Nothing is stored on this path, so p stays on the store byte; the halt flag stops the loop
    // before that byte could be taken for an opcode.
    if (b == 0) {
        fatalError("Fatal: division by zero");
        return;
    }
    // Promoted to int, so -32768 / -1 is 32768, whose low 16 bits are -32768.
    storeAt(p, static_cast<uint16_t>(asSigned(a) / asSigned(b)));
}

[[gnu::always_inline]] static inline void opMod(uint32_t& p, uint16_t a, uint16_t b) {
    if (b == 0) {
        fatalError("Fatal: remainder of a division by zero");
        return;
    }
    // The remainder takes the sign of the dividend: -13 by 5 gives -3.
    storeAt(p, static_cast<uint16_t>(asSigned(a) % asSigned(b)));
}

// A positive count shifts left, a negative one right with zeros coming in. The count is taken
// modulo 32, so 33 acts as 1, and 16 to 31 push out every bit. The range test keeps such counts
// away from the shift itself.
static uint16_t logShift(uint16_t a, uint16_t count) {
    int n = asSigned(count);
    if (n >= 0) {
        n %= 32;
        return n >= 16 ? 0 : static_cast<uint16_t>(a << n);
    }
    n = -n % 32;
    return n >= 16 ? 0 : static_cast<uint16_t>(a >> n);
}

// Left shifts are those of logShift; right shifts copy the sign bit, so 0x8000 by -1 is 0xC000.
// From 16 places on only copies of the sign are left, giving 0xFFFF or 0.
static uint16_t artShift(uint16_t a, uint16_t count) {
    int n = asSigned(count);
    if (n >= 0) return logShift(a, count);
    n = -n % 32;
    if (n >= 16) return (a & 0x8000) ? 0xFFFF : 0;
    return static_cast<uint16_t>(asSigned(a) >> n);
}

[[gnu::cold, gnu::noinline]] static void tableOutside() {
    fatalError("Fatal: a table access left the story");
}

// True when count bytes from start (each address taken modulo 65536) lie in the story.
static bool rangeInStory(uint32_t start, uint32_t count) {
    if (count == 0) return true;
    if (start + count <= 0x10000) return start + count <= imageSize;
    return imageSize >= 0x10000;
}

[[gnu::always_inline]] static inline void opLoadw(uint32_t& p, uint16_t a, uint16_t i) {
    // Worked out in 32 bits, so a large index is not folded back to a low address but meets the
    // size check.
    uint32_t address = a + 2u * i;
    if (address >= imageSize) [[unlikely]] return tableOutside();
    storeAt(p, readWord(address));
}

[[gnu::always_inline]] static inline void opLoadb(uint32_t& p, uint16_t a, uint16_t i) {
    uint32_t address = static_cast<uint32_t>(a) + i;
    if (address >= imageSize) [[unlikely]] return tableOutside();
    storeAt(p, readByte(address));
}

// Takes its operands from the shared set rather than as parameters, as it has three and the loop
// only hands over two.
static void opStorew() {
    uint32_t address = operands.values[0] + 2u * operands.values[1];
    if (address >= imageSize) [[unlikely]] return tableOutside();
    writeWord(address, operands.values[2]);
}

static void opStoreb() {
    uint32_t address = static_cast<uint32_t>(operands.values[0]) + operands.values[1];
    if (address >= imageSize) [[unlikely]] return tableOutside();
    writeByte(address, operands.values[2] & 0xFF);
}

// Searches words only, and a match gives the address of the word, not its index. An entry outside
// the image is an error only if the search gets that far without a match.
static uint32_t opScanTable4(uint32_t p) {
    uint16_t x = operands.values[0];
    uint32_t table = operands.values[1];
    uint16_t length = operands.values[2];
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t address = table + 2 * i;
        if (address >= imageSize) {
            tableOutside();
            return p;
        }
        if (readWord(address) == x) {
            // The store byte precedes the branch bytes in the code, so these two calls cannot be
            // swapped.
            storeAt(p, static_cast<uint16_t>(address));
            branchAt(p, true);
            return p;
        }
    }
    storeAt(p, 0);
    branchAt(p, false);
    return p;
}

static uint32_t opScanTable5(uint32_t p) {
    uint16_t x = operands.values[0];
    uint16_t address = operands.values[1];
    uint16_t length = operands.values[2];
    // The default form 0x82 means words, from bit 7, spaced 2 bytes apart, from the low seven
    // bits. A form of 0x03 would compare single bytes 3 apart.
    uint16_t form = operands.count >= 4 ? operands.values[3] : 0x82;
    uint16_t entry = form & 0x7F;
    bool words = form & 0x80;
    for (uint32_t i = 0; i < length; ++i) {
        if (address >= imageSize) {
            tableOutside();
            return p;
        }
        bool match = words ? readWord(address) == x : readByte(address) == (x & 0xFF);
        if (match) {
            storeAt(p, address);
            branchAt(p, true);
            return p;
        }
        // Kept to 16 bits, so a table that passes 0xFFFF goes on at address 0.
        address = static_cast<uint16_t>(address + entry);
    }
    storeAt(p, 0);
    branchAt(p, false);
    return p;
}

// A second table of 0 means clearing the first. Otherwise the sign of the size chooses the
// behaviour on overlap: positive preserves the data, negative asks for a plain forward copy. Both
// ranges are checked before the first write, so a failed copy changes nothing.
static void opCopyTable() {
    uint16_t first = operands.values[0];
    uint16_t second = operands.values[1];
    int size = asSigned(operands.values[2]);
    if (first == second || size == 0) return;
    uint32_t count = static_cast<uint32_t>(size < 0 ? -size : size);
    if (second == 0) {
        if (!rangeInStory(first, count)) return tableOutside();
        for (uint32_t i = 0; i < count; ++i) writeByte((first + i) & 0xFFFF, 0);
        return;
    }
    if (!rangeInStory(first, count) || !rangeInStory(second, count)) return tableOutside();
    // Copying from the end reads each source byte before it is overwritten. With first 100, second
    // 101 and size -3, the forward loop below instead spreads the byte at 100 over 101 to 103,
    // which stories can use to fill a table.
    if (size > 0 && second > first) {
        for (uint32_t i = count; i-- > 0;) writeByte((second + i) & 0xFFFF, readByte((first + i) & 0xFFFF));
    } else {
        for (uint32_t i = 0; i < count; ++i) writeByte((second + i) & 0xFFFF, readByte((first + i) & 0xFFFF));
    }
}

// ---------------------------------------------------------------------------------------
// Random generator

static inline uint16_t generatorStep() {
    uint16_t s = static_cast<uint16_t>(randomWordA >> 1 | (randomWordB & 1) << 15);
    randomWordA = randomWordB;
    randomWordB ^= s;
    return randomWordB & 0x7FFF;
}

// A period other than 0 replaces the generator by a counter that runs 0 to period - 1 and starts
// over, leaving the generator's words as they are.
static uint16_t randomStep() {
    if (predictablePeriod == 0) return generatorStep();
    uint16_t next = static_cast<uint16_t>(predictableCounter + 1);
    predictableCounter = next == predictablePeriod ? 0 : next;
    return predictableCounter & 0x7FFF;
}

static uint32_t opRandom3(uint32_t p, uint16_t range) {
    // Drawn before the range is looked at, so a range of 0 still advances the generator.
    uint16_t r = generatorStep();
    // Range 0 has no result of its own; 0 tells the story nothing was drawn.
    storeAt(p, range == 0 ? 0 : static_cast<uint16_t>(r % range + 1));
    return p;
}

static uint32_t opRandom4(uint32_t p, uint16_t rangeWord) {
    int range = asSigned(rangeWord);
    // A negative range starts the counting sequence and 0 goes back to the generator. After -3 the
    // counter is at 1, so draws with range 10 give 3, 1, 2 and then 3 again.
    if (range <= 0) {
        predictableCounter = 0;
        predictablePeriod = static_cast<uint16_t>(-range);
        randomStep();
        storeAt(p, 0);
        return p;
    }
    uint16_t r = randomStep();
    storeAt(p, static_cast<uint16_t>(r % range + 1));
    return p;
}

// The same seed gives the same sequence. Clearing the period also ends a counting sequence the
// story had started.
void seedRandomWith(uint32_t seed) {
    randomWordB = static_cast<uint16_t>(seed);
    randomWordA = static_cast<uint16_t>(seed >> 16);
    predictablePeriod = 0;
    predictableCounter = 0;
}

void seedRandom() { seedRandomWith(static_cast<uint32_t>(std::time(nullptr))); }

// ---------------------------------------------------------------------------------------
// Dispatch tables, one set per version, built once.

enum Handler : uint8_t {
    // hIllegal must remain the first entry, with value 0: dispatchTables[0] is never filled in,
    // and its zeros are what make every opcode illegal. The order must match handlerLabels in
    // runLoop, where only the number of entries is checked at compile time.
    hIllegal, hNop,
    // 2OP
    hJe, hJeLong, hJl, hJg, hDecChk, hIncChk, hJin, hTest, hOr, hAnd, hTestAttr, hSetAttr,
    hClearAttr, hStore, hInsertObj, hLoadw, hLoadb, hGetProp, hGetPropAddr, hGetNextProp,
    hAdd, hSub, hMul, hDiv, hMod, hCall2s, hCall2sLong, hCall2n, hCall2nLong, hSetColour, hThrow,
    // 1OP
    hJz, hGetSibling, hGetChild, hGetParent, hGetPropLen, hInc, hDec, hPrintAddr, hCall1s,
    hRemoveObj, hPrintObj, hRet, hJump, hPrintPaddr, hLoad, hNot, hCall1n,
    // 0OP
    hRtrue, hRfalse, hPrint, hPrintRet, hSave, hRestore, hRestart, hRetPopped, hPop, hCatch,
    hQuit, hNewLine, hShowStatus, hVerify, hExtended, hExtendedIllegal, hPiracy,
    // VAR
    hCall, hStorew, hStoreb, hPutProp, hRead, hPrintChar, hPrintNum, hRandom3, hRandom4, hPush,
    hPull, hSplitWindow, hSetWindow, hEraseWindow, hEraseLine, hSetCursor, hSetTextStyle,
    hBufferMode, hOutputStream, hReadChar, hScanTable4, hScanTable5, hNotVar, hCallVn,
    hTokenise, hEncodeText, hCopyTable, hPrintTable, hCheckArgCount,
    // EXT
    hLogShift, hArtShift, hSetFont, hPictureData, hSaveUndo, hRestoreUndo,
};

// Relies on hRestoreUndo being the last handler, so new ones belong before it.
constexpr int handlerCount = hRestoreUndo + 1;

// Members must stay byte arrays without padding: runLoop walks the whole struct as one array of
// dispatchEntries bytes and uses the members' offsets as indexes into it.
struct DispatchTable {
    uint8_t longForm[32];   // 2OP in long form: two operands passed directly
    uint8_t varTwo[32];     // 2OP in variable form
    uint8_t one[16];
    uint8_t zero[16];
    uint8_t var[32];
    uint8_t ext[64];
};

constexpr int dispatchEntries = sizeof(DispatchTable);
static_assert(dispatchEntries == 32 + 32 + 16 + 16 + 32 + 64);

static DispatchTable dispatchTables[9];   // index 0: no valid version, everything illegal

// Fills the table with the version 5 set where it can and then changes or removes what version v
// has differently.
static void buildTable(DispatchTable& t, int v) {
    static const uint8_t two[32] = {
        hIllegal, hJe, hJl, hJg, hDecChk, hIncChk, hJin, hTest, hOr, hAnd, hTestAttr,
        hSetAttr, hClearAttr, hStore, hInsertObj, hLoadw, hLoadb, hGetProp, hGetPropAddr,
        hGetNextProp, hAdd, hSub, hMul, hDiv, hMod, hCall2s, hCall2n, hSetColour, hThrow,
        hIllegal, hIllegal, hIllegal};
    for (int i = 0; i < 32; ++i) t.varTwo[i] = two[i];
    if (v < 5) t.varTwo[26] = t.varTwo[27] = t.varTwo[28] = hIllegal;
    // Copied after the version's illegal opcodes are blanked, so the long form inherits them. The
    // Long handlers are for opcodes that read operands, which long-form decoding leaves unset; the
    // others take x and y directly.
    for (int i = 0; i < 32; ++i) t.longForm[i] = t.varTwo[i];
    t.longForm[1] = hJeLong;
    t.longForm[25] = hCall2sLong;
    if (v >= 5) t.longForm[26] = hCall2nLong;

    static const uint8_t one[16] = {
        hJz, hGetSibling, hGetChild, hGetParent, hGetPropLen, hInc, hDec, hPrintAddr,
        hCall1s, hRemoveObj, hPrintObj, hRet, hJump, hPrintPaddr, hLoad, hNot};
    for (int i = 0; i < 16; ++i) t.one[i] = one[i];
    if (v < 4) t.one[8] = hIllegal;
    // The same opcode number is not in earlier versions and a call without a result from version 5
    // on.
    if (v >= 5) t.one[15] = hCall1n;

    static const uint8_t zero[16] = {
        hRtrue, hRfalse, hPrint, hPrintRet, hNop, hSave, hRestore, hRestart, hRetPopped,
        hPop, hQuit, hNewLine, hShowStatus, hVerify, hExtended, hIllegal};
    for (int i = 0; i < 16; ++i) t.zero[i] = zero[i];
    if (v >= 5) t.zero[5] = t.zero[6] = hIllegal;
    if (v >= 5) t.zero[9] = hCatch;
    if (v != 3) t.zero[12] = hIllegal;
    if (v < 3) t.zero[13] = hIllegal;
    // The illegal variant still reads the opcode number and its operands before it reports the
    // error.
    if (v < 5) t.zero[14] = hExtendedIllegal;
    // 0OP 15 is piracy from version 5 on: stories use it, so it runs (as a genuine copy).
    if (v >= 5) t.zero[15] = hPiracy;

    static const uint8_t var[32] = {
        hCall, hStorew, hStoreb, hPutProp, hRead, hPrintChar, hPrintNum, hRandom4, hPush,
        hPull, hSplitWindow, hSetWindow, hCall, hEraseWindow, hEraseLine, hSetCursor,
        hNop /* get_cursor */, hSetTextStyle, hBufferMode, hOutputStream, hNop /* input_stream */,
        hNop /* sound_effect */, hReadChar, hScanTable5, hNotVar, hCallVn, hCallVn, hTokenise,
        hEncodeText, hCopyTable, hPrintTable, hCheckArgCount};
    for (int i = 0; i < 32; ++i) t.var[i] = var[i];
    if (v <= 3) t.var[7] = hRandom3;
    if (v == 4) t.var[23] = hScanTable4;
    if (v < 4)
        for (int i = 13; i <= 23; ++i) t.var[i] = hIllegal;
    if (v < 5)
        for (int i = 24; i <= 31; ++i) t.var[i] = hIllegal;

    // Numbers without an entry below remain illegal.
    for (int i = 0; i < 64; ++i) t.ext[i] = hIllegal;
    static const uint8_t ext[11] = {hSave, hRestore, hLogShift, hArtShift, hSetFont, hNop,
                                    hPictureData, hNop, hNop, hSaveUndo, hRestoreUndo};
    for (int i = 0; i < 11; ++i) t.ext[i] = ext[i];
}

static bool tablesBuilt = false;

static void buildTables() {
    for (int v = 1; v <= 8; ++v) buildTable(dispatchTables[v], v);
    tablesBuilt = true;
}

// Reads a type byte or word (given left-aligned in 16 bits) and up to max operands.
[[gnu::always_inline]] static inline void decodeOperands(uint32_t& p, uint16_t types, int max) {
    int n = 0;
    for (; n < max; ++n) {
        int type = types >> 14;
        if (type == 3) break;
        types = static_cast<uint16_t>(types << 2);
        uint16_t value;
        if (type == 0) value = decode16(p);
        else if (type == 1) value = decode8(p);
        else value = readVar(decode8(p));
        operands.values[n] = value;
    }
    // Entries from n on still hold values of earlier instructions; only the count tells which are
    // current.
    operands.count = static_cast<uint16_t>(n);
}

[[gnu::cold, gnu::noinline]] static void illegalOpcode() { fatalError("Illegal opcode"); }

[[gnu::cold, gnu::noinline]] static void pcOutside() {
    fatalError("Fatal: the program counter left the story");
}

// Handlers of other modules work on the global PC.
#define EXTERNAL(call) \
    do {                \
        pc = p;         \
        call;           \
        p = pc;         \
    } while (0)

// limited selects at compile time whether the step count is tested, so the unlimited loop pays
// nothing for it. Handlers end with goto next, and p is the true program counter all the while;
// the global is brought up to date by EXTERNAL and on leaving.
template <bool limited>
static void runLoop(uint64_t limit) {
    if (haltRequested) return;
    if (!tablesBuilt) buildTables();
    // Handler code addresses in the order of Handler, and per-version tables of them.
    static const void* const handlerLabels[] = {
        &&L_hIllegal, &&L_hNop, &&L_hJe, &&L_hJeLong, &&L_hJl, &&L_hJg, &&L_hDecChk, &&L_hIncChk,
        &&L_hJin, &&L_hTest, &&L_hOr, &&L_hAnd, &&L_hTestAttr, &&L_hSetAttr, &&L_hClearAttr,
        &&L_hStore, &&L_hInsertObj, &&L_hLoadw, &&L_hLoadb, &&L_hGetProp, &&L_hGetPropAddr,
        &&L_hGetNextProp, &&L_hAdd, &&L_hSub, &&L_hMul, &&L_hDiv, &&L_hMod, &&L_hCall2s,
        &&L_hCall2sLong, &&L_hCall2n, &&L_hCall2nLong, &&L_hSetColour, &&L_hThrow, &&L_hJz,
        &&L_hGetSibling, &&L_hGetChild, &&L_hGetParent, &&L_hGetPropLen, &&L_hInc, &&L_hDec,
        &&L_hPrintAddr, &&L_hCall1s, &&L_hRemoveObj, &&L_hPrintObj, &&L_hRet, &&L_hJump,
        &&L_hPrintPaddr, &&L_hLoad, &&L_hNot, &&L_hCall1n, &&L_hRtrue, &&L_hRfalse, &&L_hPrint,
        &&L_hPrintRet, &&L_hSave, &&L_hRestore, &&L_hRestart, &&L_hRetPopped, &&L_hPop, &&L_hCatch,
        &&L_hQuit, &&L_hNewLine, &&L_hShowStatus, &&L_hVerify, &&L_hExtended, &&L_hExtendedIllegal,
        &&L_hPiracy, &&L_hCall, &&L_hStorew, &&L_hStoreb, &&L_hPutProp, &&L_hRead, &&L_hPrintChar,
        &&L_hPrintNum, &&L_hRandom3, &&L_hRandom4, &&L_hPush, &&L_hPull, &&L_hSplitWindow,
        &&L_hSetWindow, &&L_hEraseWindow, &&L_hEraseLine, &&L_hSetCursor, &&L_hSetTextStyle,
        &&L_hBufferMode, &&L_hOutputStream, &&L_hReadChar, &&L_hScanTable4, &&L_hScanTable5,
        &&L_hNotVar, &&L_hCallVn, &&L_hTokenise, &&L_hEncodeText, &&L_hCopyTable, &&L_hPrintTable,
        &&L_hCheckArgCount, &&L_hLogShift, &&L_hArtShift, &&L_hSetFont, &&L_hPictureData,
        &&L_hSaveUndo, &&L_hRestoreUndo};
    static_assert(sizeof handlerLabels / sizeof handlerLabels[0] == handlerCount);
    static const void* targets[9][dispatchEntries];
    static bool targetsBuilt = false;
    // The label addresses exist only inside this function, so the byte tables from buildTables are
    // turned into addresses here, once for each instance of the template. buildTables must have
    // run before that.
    if (!targetsBuilt) {
        for (int v = 0; v <= 8; ++v) {
            const uint8_t* ids = &dispatchTables[v].longForm[0];
            for (int i = 0; i < dispatchEntries; ++i) targets[v][i] = handlerLabels[ids[i]];
        }
        targetsBuilt = true;
    }
    int version = storyVersion();
    const void* const* jt = targets[version >= 1 && version <= 8 ? version : 0];
    const void* const* longTargets = jt + offsetof(DispatchTable, longForm);
    const void* const* varTwoTargets = jt + offsetof(DispatchTable, varTwo);
    const void* const* oneTargets = jt + offsetof(DispatchTable, one);
    const void* const* zeroTargets = jt + offsetof(DispatchTable, zero);
    const void* const* varTargets = jt + offsetof(DispatchTable, var);
    const void* const* extTargets = jt + offsetof(DispatchTable, ext);
    const void* illegalTarget = handlerLabels[hIllegal];
    // Bounded by both sizes, because decode8 indexes the image without a mask.
    const uint32_t size = imageSize < addressSpace ? imageSize : addressSpace;
    uint32_t p = pc;
    uint64_t count = 0;
    uint8_t b;
    uint16_t x, y;
    bool extendedLegal;
    goto start;

next:
    // Tested after each instruction; this is what turns a fatal error, quit or any other halt
    // request into an end of the loop.
    if (haltRequested) goto done;
start:
    if constexpr (limited) {
        if (count >= limit) goto done;
    }
    if (p >= size) [[unlikely]] {
        pcOutside();
        goto done;
    }
    // Counted before it runs, so an instruction that fails or quits is included.
    ++count;
    b = decode8(p);
    // Long form: bit 6 makes the first operand a variable and bit 5 the second; otherwise they are
    // byte constants. x is resolved before y is fetched, which keeps the order of pops right.
    if (b < 0x80) {
        x = decode8(p);
        if (b & 0x40) x = readVar(static_cast<uint8_t>(x));
        y = decode8(p);
        if (b & 0x20) y = readVar(static_cast<uint8_t>(y));
        goto *longTargets[b & 0x1F];
    }
    if (b < 0xB0) {
        // Bits 4 and 5 hold the operand type. The fourth combination begins at 0xB0 and is the
        // group without operands, handled next, so the default here can only be a variable.
        switch (b & 0x30) {
        case 0x00: x = decode16(p); break;
        case 0x10: x = decode8(p); break;
        default: x = readVar(decode8(p)); break;
        }
        y = 0;
        goto *oneTargets[b & 0x0F];
    }
    if (b < 0xC0) {
        x = y = 0;
        goto *zeroTargets[b & 0x0F];
    }
    // These two opcodes carry two type bytes and so up to eight operands; the others have one type
    // byte and at most four.
    if (b == 0xEC || b == 0xFA) decodeOperands(p, decode16(p), 8);
    else decodeOperands(p, static_cast<uint16_t>(decode8(p) << 8), 4);
    x = operands.values[0];
    y = operands.values[1];
    // From 0xC0 to 0xDF the opcodes are the two-operand ones written in variable form, from 0xE0
    // on the VAR set.
    goto *(b < 0xE0 ? varTwoTargets[b & 0x1F] : varTargets[b & 0x1F]);

    {
        L_hIllegal: illegalOpcode(); goto next;
        L_hNop: goto next;

        // The common case with two operands, compared without a loop.
        L_hJeLong:
            operands.count = 2;
            operands.values[0] = x;
            operands.values[1] = y;
            branchAt(p, x == y);
            goto next;
        L_hJe: {
            bool equal = false;
            // Branches if the first operand equals any of the others; with a single operand there
            // is nothing to compare and the condition is false.
            for (int i = 1; i < operands.count; ++i) equal |= operands.values[i] == operands.values[0];
            branchAt(p, equal);
            goto next;
        }
        L_hJl: branchAt(p, asSigned(x) < asSigned(y)); goto next;
        L_hJg: branchAt(p, asSigned(x) > asSigned(y)); goto next;
        // The new value wraps at 16 bits and is written back before the comparison, which is
        // signed. A variable operand of 0 changes the top of the stack in place.
        L_hDecChk: {
            uint16_t value = static_cast<uint16_t>(readIndirect(x) - 1);
            writeIndirect(x, value);
            branchAt(p, asSigned(value) < asSigned(y));
            goto next;
        }
        L_hIncChk: {
            uint16_t value = static_cast<uint16_t>(readIndirect(x) + 1);
            writeIndirect(x, value);
            branchAt(p, asSigned(value) > asSigned(y));
            goto next;
        }
        L_hJin: EXTERNAL(opJin(x, y)); goto next;
        // True when every bit set in y is also set in x, and so for y = 0 whatever x is.
        L_hTest: branchAt(p, (y & ~x) == 0); goto next;
        L_hOr: storeAt(p, x | y); goto next;
        L_hAnd: storeAt(p, x & y); goto next;
        L_hTestAttr: EXTERNAL(opTestAttr(x, y)); goto next;
        L_hSetAttr: EXTERNAL(opSetAttr(x, y)); goto next;
        L_hClearAttr: EXTERNAL(opClearAttr(x, y)); goto next;
        L_hStore: writeIndirect(x, y); goto next;
        L_hInsertObj: EXTERNAL(opInsertObj(x, y)); goto next;
        L_hLoadw: opLoadw(p, x, y); goto next;
        L_hLoadb: opLoadb(p, x, y); goto next;
        L_hGetProp: EXTERNAL(opGetProp(x, y)); goto next;
        L_hGetPropAddr: EXTERNAL(opGetPropAddr(x, y)); goto next;
        L_hGetNextProp: EXTERNAL(opGetNextProp(x, y)); goto next;
        L_hAdd: storeAt(p, static_cast<uint16_t>(x + y)); goto next;
        L_hSub: storeAt(p, static_cast<uint16_t>(x - y)); goto next;
        L_hMul: storeAt(p, static_cast<uint16_t>(static_cast<uint32_t>(x) * y)); goto next;
        L_hDiv: opDiv(p, x, y); goto next;
        L_hMod: opMod(p, x, y); goto next;
        L_hCall2sLong:
            operands.count = 2;
            operands.values[0] = x;
            operands.values[1] = y;
            p = callAt(p, true);
            goto next;
        L_hCall2s: p = callAt(p, true); goto next;
        L_hCall2nLong:
            operands.count = 2;
            operands.values[0] = x;
            operands.values[1] = y;
            p = callAt(p, false);
            goto next;
        L_hCall2n: p = callAt(p, false); goto next;
        L_hSetColour: EXTERNAL(setColour(x, y)); goto next;
        L_hThrow: p = throwAt(p, x, y); goto next;

        L_hJz: branchAt(p, x == 0); goto next;
        L_hGetSibling: EXTERNAL(opGetSibling(x)); goto next;
        L_hGetChild: EXTERNAL(opGetChild(x)); goto next;
        L_hGetParent: EXTERNAL(opGetParent(x)); goto next;
        L_hGetPropLen: EXTERNAL(opGetPropLen(x)); goto next;
        L_hInc: writeIndirect(x, static_cast<uint16_t>(readIndirect(x) + 1)); goto next;
        L_hDec: writeIndirect(x, static_cast<uint16_t>(readIndirect(x) - 1)); goto next;
        L_hPrintAddr: EXTERNAL(opPrintAddr(x)); goto next;
        L_hCall1s:
            operands.count = 1;
            operands.values[0] = x;
            p = callAt(p, true);
            goto next;
        L_hCall1n:
            operands.count = 1;
            operands.values[0] = x;
            p = callAt(p, false);
            goto next;
        L_hRemoveObj: EXTERNAL(opRemoveObj(x)); goto next;
        L_hPrintObj: EXTERNAL(printObjectName(x)); goto next;
        // p needs no adjustment beforehand, since returnAt replaces it with the caller's address.
        L_hRet: p = returnAt(p, x); goto next;
        L_hJump: {
            // The offset sum wraps at 16 bits, as adjustPC specifies.
            int16_t sum = static_cast<int16_t>(static_cast<uint16_t>((p & 511) + x - 2));
            jumpTo(p, static_cast<uint16_t>(p >> 9), sum);
            goto next;
        }
        L_hPrintPaddr: EXTERNAL(opPrintPaddr(x)); goto next;
        L_hLoad: storeAt(p, readIndirect(x)); goto next;
        L_hNot: storeAt(p, static_cast<uint16_t>(~x)); goto next;

        L_hRtrue: p = returnAt(p, 1); goto next;
        L_hRfalse: p = returnAt(p, 0); goto next;
        L_hPrint: EXTERNAL(opPrint()); goto next;
        L_hPrintRet: EXTERNAL(opPrintRet()); goto next;
        L_hSave: EXTERNAL(saveGame()); goto next;
        L_hRestore: EXTERNAL(restoreGame()); goto next;
        L_hRestart: EXTERNAL(restartStory()); goto next;
        L_hRetPopped: p = returnAt(p, pop()); goto next;
        L_hPop: pop(); goto next;
        // linkWord() names the frame now running, so a later throw with this value returns from
        // this routine.
        L_hCatch: storeAt(p, linkWord()); goto next;
        L_hQuit: haltRequested = true; goto next;
        L_hNewLine: EXTERNAL(newLine()); goto next;
        L_hShowStatus: EXTERNAL(showStatus()); goto next;
        L_hVerify: EXTERNAL(verifyStory()); goto next;
        L_hPiracy: branchAt(p, true); goto next;
        L_hExtended:
            extendedLegal = true;
            goto extended;
        L_hExtendedIllegal:
            extendedLegal = false;
        extended: {
            // Masked to the 64 entries of the table, so a larger number is taken modulo 64.
            uint8_t number = decode8(p) & 0x3F;
            decodeOperands(p, static_cast<uint16_t>(decode8(p) << 8), 4);
            x = operands.values[0];
            y = operands.values[1];
            goto *(extendedLegal ? extTargets[number] : illegalTarget);
        }

        L_hCall: p = callAt(p, true); goto next;
        L_hStorew: opStorew(); goto next;
        L_hStoreb: opStoreb(); goto next;
        L_hPutProp: EXTERNAL(opPutProp(x, y, operands.values[2])); goto next;
        L_hRead: EXTERNAL(opRead()); goto next;
        L_hPrintChar: EXTERNAL(opPrintChar(x)); goto next;
        L_hPrintNum: EXTERNAL(printNumber(x)); goto next;
        L_hRandom3: p = opRandom3(p, x); goto next;
        L_hRandom4: p = opRandom4(p, x); goto next;
        L_hPush: push(x); goto next;
        // The value is popped before the target is written, so pulling into variable 0 replaces
        // the word that was below it.
        L_hPull: {
            uint16_t value = pop();
            writeIndirect(x, value);
            goto next;
        }
        L_hSplitWindow: EXTERNAL(splitWindow(x)); goto next;
        L_hSetWindow: EXTERNAL(setWindow(x)); goto next;
        L_hEraseWindow: EXTERNAL(eraseWindow(x)); goto next;
        L_hEraseLine: EXTERNAL(eraseLine(x)); goto next;
        L_hSetCursor: EXTERNAL(setCursor(x, y)); goto next;
        L_hSetTextStyle: EXTERNAL(setTextStyle(x)); goto next;
        L_hBufferMode: EXTERNAL(setBufferMode(x)); goto next;
        L_hOutputStream: EXTERNAL(selectOutputStream(asSigned(x), y)); goto next;
        L_hReadChar: EXTERNAL(readChar()); goto next;
        L_hScanTable4: p = opScanTable4(p); goto next;
        L_hScanTable5: p = opScanTable5(p); goto next;
        L_hNotVar: storeAt(p, static_cast<uint16_t>(~x)); goto next;
        L_hCallVn: p = callAt(p, false); goto next;
        L_hTokenise: EXTERNAL(opTokenise()); goto next;
        L_hEncodeText: EXTERNAL(opEncodeText()); goto next;
        L_hCopyTable: opCopyTable(); goto next;
        L_hPrintTable: EXTERNAL(printTable()); goto next;
        // argumentCount leaves out the routine operand, so the branch is taken when argument
        // number x was supplied.
        L_hCheckArgCount: branchAt(p, argumentCount >= x); goto next;

        L_hLogShift: storeAt(p, logShift(x, y)); goto next;
        L_hArtShift: storeAt(p, artShift(x, y)); goto next;
        // Stores 0 for each request, the answer that the font is not available, and leaves the
        // font as it is.
        L_hSetFont: storeAt(p, 0); goto next;
        L_hPictureData: branchAt(p, false); goto next;
        L_hSaveUndo: EXTERNAL(saveUndo()); goto next;
        L_hRestoreUndo: EXTERNAL(restoreUndo()); goto next;
    }

done:
    // Reached on a halt, on the step limit and on a bad program counter alike, so the global pc
    // and the count are right for whoever looks next or calls again.
    pc = p;
    instructionCount += count;
}

void runInstructionLoop() { runLoop<false>(0); }

// May do fewer steps than asked if the story halts, and returns 0 when it had halted already. The
// difference is used because instructionCount runs on across calls.
uint64_t runSteps(uint64_t steps) {
    uint64_t before = instructionCount;
    runLoop<true>(steps);
    return instructionCount - before;
}

// ---------------------------------------------------------------------------------------

void reinitialise(bool startOver) {
    // Without startOver the stack and program counter are left alone and only the output side
    // below is set up again.
    if (startOver) {
        resetStack();
        if (storyVersion() == 6) {
            // Version 6 starts in a routine of its own: no frame, locals from its header.
            pc = unpackRoutineAddress(startAddress());
            argumentCount = 0;
            // Reading the count advances pc, which then stands on the routine's first instruction.
            int locals = fetchByte();
            if (locals > 15) locals = 15;
            // resetStack left stackTop equal to framePointer, so the first push lands one word
            // below the frame, exactly where readVar looks for local 1.
            for (int i = 0; i < locals; ++i) pushWord(0);
        } else {
            uint16_t start = startAddress();
            setPC(static_cast<uint16_t>(start / blockSize), static_cast<int16_t>(start % blockSize));
        }
    }
    resetOutput();
    if (isVersion4Plus()) writeIdentification();
    else markSplitScreenAvailable();
    // Done after the output is reset, so the story begins with no upper window.
    splitWindow(0);
}

}  // namespace velbrin
