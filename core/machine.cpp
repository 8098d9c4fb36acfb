// The instruction loop: decoding, dispatch by version, the value stack, routine frames,
// variables and branches, and the arithmetic, table and random opcodes. Kept in one
// translation unit so that the small handlers inline into the loop.
#include "core/machine.h"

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

bool haltRequested = false;
bool fatalStop = false;
uint64_t instructionCount = 0;
uint32_t pc = 0;
OperandSet operands;
uint16_t stackStorage[stackGuard + stackWords];
int stackTop = stackWords - 1;
int framePointer = stackWords - 1;
uint8_t argumentCount = 0;
uint16_t randomWordA = 0, randomWordB = 0, predictablePeriod = 0, predictableCounter = 0;

// Target of in-place stack operations when the stack is empty (after the fatal message).
static uint16_t scratchWord;

const char* fatalMessage = nullptr;

void fatalError(const char* message) {
    if (!fatalMessage) fatalMessage = message;
    printMessage(message);
    haltRequested = true;
    fatalStop = true;
}

void setFrameDepth(int d) {
    if (d < 1 || d > stackWords) {
        fatalError("Fatal: the saved stack is damaged");
        framePointer = stackWords - 1;
        return;
    }
    framePointer = stackWords - d;
}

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

void adjustPC(int16_t delta) {
    int16_t sum = static_cast<int16_t>(static_cast<uint16_t>((pc & 511) + static_cast<uint16_t>(delta)));
    setPC(pcBlock(), sum);
}

// ---------------------------------------------------------------------------------------
// Stack and variables

[[gnu::cold, gnu::noinline]] static void stackOverflow() {
    if (!fatalStop) fatalError("Fatal: stack overflow");
}

[[gnu::cold, gnu::noinline]] static void stackUnderflow() {
    if (!fatalStop) fatalError("Fatal: stack underflow");
}

void resetStack() {
    stackTop = stackWords - 1;
    framePointer = stackWords - 1;
}

void pushWord(uint16_t value) {
    if (stackTop <= 0) [[unlikely]] {
        stackOverflow();
        return;
    }
    valueStack[--stackTop] = value;
}

uint16_t popWord() {
    if (stackTop >= stackWords) [[unlikely]] {
        stackUnderflow();
        return 0;
    }
    return valueStack[stackTop++];
}

// The top of the stack, for the opcodes that work on it in place.
static inline uint16_t& topWord() {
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

uint16_t readVariable(uint8_t v) {
    if (v == 0) return popWord();
    if (v < 16) return valueStack[framePointer - v];
    return readWord(globalAddress(v));
}

uint16_t peekVariable(uint8_t v) {
    if (v == 0) return topWord();
    return readVariable(v);
}

void writeVariable(uint8_t v, uint16_t value) {
    if (v == 0) pushWord(value);
    else if (v < 16) valueStack[framePointer - v] = value;
    else writeWord(globalAddress(v), value);
}

static inline uint16_t readIndirect(uint16_t v) {
    if (v == 0) return topWord();
    if (v < 16) return valueStack[framePointer - v];
    return readWord(globalAddress(v));
}

static inline void writeIndirect(uint16_t v, uint16_t value) {
    if (v == 0) topWord() = value;
    else if (v < 16) valueStack[framePointer - v] = value;
    else writeWord(globalAddress(v), value);
}

void storeResult(uint16_t value) { writeVariable(fetchByte(), value); }

void branchOn(bool condition) {
    uint8_t b = fetchByte();
    int offset;
    if (b & 0x40) {
        offset = b & 0x3F;
    } else {
        offset = (b & 0x3F) << 8 | fetchByte();
        if (offset >= 0x2000) offset -= 0x4000;
    }
    if (static_cast<bool>(b & 0x80) != condition) return;
    if (offset == 0 || offset == 1) returnFromRoutine(static_cast<uint16_t>(offset));
    else adjustPC(static_cast<int16_t>(offset - 2));
}

// ---------------------------------------------------------------------------------------
// Calls and returns

static inline uint16_t linkWord() { return static_cast<uint16_t>(framePointer - stackWords); }

static void callVersion4(uint16_t packed) {
    if (packed == 0) {
        storeResult(0);
        return;
    }
    uint32_t routine = unpackRoutineAddress(packed);
    pushWord(pcBlock());
    pushWord(pcOffset());
    pushWord(linkWord());
    framePointer = stackTop;
    pc = routine;
    int locals = fetchByte();
    for (int i = 1; i <= locals; ++i) {
        uint16_t w = fetchWord();
        if (i < operands.count) w = operands.values[i];
        pushWord(w);
    }
}

static void callVersion5(uint16_t packed, bool stores) {
    if (packed == 0) {
        if (stores) storeResult(0);
        return;
    }
    uint32_t routine = unpackRoutineAddress(packed);
    int args = operands.count - 1;
    pushWord(pcBlock());
    pushWord(pcOffset());
    pushWord(static_cast<uint16_t>((stores ? 0x100 : 0) | argumentCount));
    pushWord(linkWord());
    framePointer = stackTop;
    pc = routine;
    argumentCount = static_cast<uint8_t>(args);
    int locals = fetchByte();
    if (locals >= 16) {
        printMessage("Bad loc num");
        locals = 15;
    }
    int given = args < locals ? args : locals;
    for (int i = 1; i <= given; ++i) pushWord(operands.values[i]);
    for (int i = given; i < locals; ++i) pushWord(0);
}

void callRoutine(bool stores) {
    // A call without operands has no routine: treat it as a call to address 0.
    uint16_t packed = operands.count ? operands.values[0] : 0;
    if (isVersion5Plus()) callVersion5(packed, stores);
    else callVersion4(packed);
}

void returnFromRoutine(uint16_t value) {
    bool layout5 = isVersion5Plus();
    int frame = framePointer;
    if (frame >= stackWords - 1) {
        fatalError("Fatal: return with no routine to return to");
        return;
    }
    // The caller's frame lies above this frame's return data, inside the stack.
    int caller = stackWords + static_cast<int16_t>(valueStack[frame]);
    int returnWords = layout5 ? 3 : 2;
    if (caller <= frame + returnWords || caller > stackWords - 1) {
        fatalError("Fatal: a routine frame on the stack is damaged");
        return;
    }
    stackTop = frame + 1;
    framePointer = caller;
    uint16_t w = valueStack[stackTop++];
    uint16_t offset, block;
    if (layout5) {
        argumentCount = static_cast<uint8_t>(w);
        offset = valueStack[stackTop++];
        block = valueStack[stackTop++];
    } else {
        offset = w;
        block = valueStack[stackTop++];
    }
    setPC(block, static_cast<int16_t>(offset));
    if (!layout5 || (w & 0x100)) storeResult(value);
}

static void throwTo(uint16_t value, uint16_t frameWord) {
    int target = stackWords + static_cast<int16_t>(frameWord);
    // Walk the chain of active frames: links strictly increase, so this ends.
    int f = framePointer;
    while (f < stackWords - 1 && f != target) {
        int next = stackWords + static_cast<int16_t>(valueStack[f]);
        if (next <= f) break;
        f = next;
    }
    if (f != target || target >= stackWords - 1) {
        fatalError("Fatal: throw to a routine frame that is not active");
        return;
    }
    framePointer = target;
    returnFromRoutine(value);
}

// ---------------------------------------------------------------------------------------
// Arithmetic and tables

static inline int16_t asSigned(uint16_t v) { return static_cast<int16_t>(v); }

static void opDiv(uint16_t a, uint16_t b) {
    if (b == 0) {
        fatalError("Fatal: division by zero");
        return;
    }
    // Promoted to int, so -32768 / -1 is 32768, whose low 16 bits are -32768.
    storeResult(static_cast<uint16_t>(asSigned(a) / asSigned(b)));
}

static void opMod(uint16_t a, uint16_t b) {
    if (b == 0) {
        fatalError("Fatal: remainder of a division by zero");
        return;
    }
    storeResult(static_cast<uint16_t>(asSigned(a) % asSigned(b)));
}

static uint16_t logShift(uint16_t a, uint16_t count) {
    int n = asSigned(count);
    if (n >= 0) {
        n %= 32;
        return n >= 16 ? 0 : static_cast<uint16_t>(a << n);
    }
    n = -n % 32;
    return n >= 16 ? 0 : static_cast<uint16_t>(a >> n);
}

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

static void opLoadw(uint16_t a, uint16_t i) {
    uint32_t address = a + 2u * i;
    if (address >= imageSize) [[unlikely]] return tableOutside();
    storeResult(readWord(address));
}

static void opLoadb(uint16_t a, uint16_t i) {
    uint32_t address = static_cast<uint32_t>(a) + i;
    if (address >= imageSize) [[unlikely]] return tableOutside();
    storeResult(readByte(address));
}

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

static void opScanTable4() {
    uint16_t x = operands.values[0];
    uint32_t table = operands.values[1];
    uint16_t length = operands.values[2];
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t address = table + 2 * i;
        if (address >= imageSize) return tableOutside();
        if (readWord(address) == x) {
            storeResult(static_cast<uint16_t>(address));
            branchOn(true);
            return;
        }
    }
    storeResult(0);
    branchOn(false);
}

static void opScanTable5() {
    uint16_t x = operands.values[0];
    uint16_t address = operands.values[1];
    uint16_t length = operands.values[2];
    uint16_t form = operands.count >= 4 ? operands.values[3] : 0x82;
    uint16_t entry = form & 0x7F;
    bool words = form & 0x80;
    for (uint32_t i = 0; i < length; ++i) {
        if (address >= imageSize) return tableOutside();
        bool match = words ? readWord(address) == x : readByte(address) == (x & 0xFF);
        if (match) {
            storeResult(address);
            branchOn(true);
            return;
        }
        address = static_cast<uint16_t>(address + entry);
    }
    storeResult(0);
    branchOn(false);
}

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

static uint16_t randomStep() {
    if (predictablePeriod == 0) return generatorStep();
    uint16_t next = static_cast<uint16_t>(predictableCounter + 1);
    predictableCounter = next == predictablePeriod ? 0 : next;
    return predictableCounter & 0x7FFF;
}

static void opRandom3(uint16_t range) {
    uint16_t r = generatorStep();
    // Range 0 has no result of its own; 0 tells the story nothing was drawn.
    storeResult(range == 0 ? 0 : static_cast<uint16_t>(r % range + 1));
}

static void opRandom4(uint16_t rangeWord) {
    int range = asSigned(rangeWord);
    if (range <= 0) {
        predictableCounter = 0;
        predictablePeriod = static_cast<uint16_t>(-range);
        randomStep();
        storeResult(0);
        return;
    }
    uint16_t r = randomStep();
    storeResult(static_cast<uint16_t>(r % range + 1));
}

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

struct DispatchTable {
    uint8_t longForm[32];   // 2OP in long form: two operands passed directly
    uint8_t varTwo[32];     // 2OP in variable form
    uint8_t one[16];
    uint8_t zero[16];
    uint8_t var[32];
    uint8_t ext[64];
};

static DispatchTable dispatchTables[9];   // index 0: no valid version, everything illegal

static void buildTable(DispatchTable& t, int v) {
    static const uint8_t two[32] = {
        hIllegal, hJe, hJl, hJg, hDecChk, hIncChk, hJin, hTest, hOr, hAnd, hTestAttr,
        hSetAttr, hClearAttr, hStore, hInsertObj, hLoadw, hLoadb, hGetProp, hGetPropAddr,
        hGetNextProp, hAdd, hSub, hMul, hDiv, hMod, hCall2s, hCall2n, hSetColour, hThrow,
        hIllegal, hIllegal, hIllegal};
    for (int i = 0; i < 32; ++i) t.varTwo[i] = two[i];
    if (v < 5) t.varTwo[26] = t.varTwo[27] = t.varTwo[28] = hIllegal;
    for (int i = 0; i < 32; ++i) t.longForm[i] = t.varTwo[i];
    t.longForm[1] = hJeLong;
    t.longForm[25] = hCall2sLong;
    if (v >= 5) t.longForm[26] = hCall2nLong;

    static const uint8_t one[16] = {
        hJz, hGetSibling, hGetChild, hGetParent, hGetPropLen, hInc, hDec, hPrintAddr,
        hCall1s, hRemoveObj, hPrintObj, hRet, hJump, hPrintPaddr, hLoad, hNot};
    for (int i = 0; i < 16; ++i) t.one[i] = one[i];
    if (v < 4) t.one[8] = hIllegal;
    if (v >= 5) t.one[15] = hCall1n;

    static const uint8_t zero[16] = {
        hRtrue, hRfalse, hPrint, hPrintRet, hNop, hSave, hRestore, hRestart, hRetPopped,
        hPop, hQuit, hNewLine, hShowStatus, hVerify, hExtended, hIllegal};
    for (int i = 0; i < 16; ++i) t.zero[i] = zero[i];
    if (v >= 5) t.zero[5] = t.zero[6] = hIllegal;
    if (v >= 5) t.zero[9] = hCatch;
    if (v != 3) t.zero[12] = hIllegal;
    if (v < 3) t.zero[13] = hIllegal;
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
static inline void decodeOperands(uint16_t types, int max) {
    int n = 0;
    for (; n < max; ++n) {
        int type = types >> 14;
        if (type == 3) break;
        types = static_cast<uint16_t>(types << 2);
        uint16_t value;
        if (type == 0) value = fetchWord();
        else if (type == 1) value = fetchByte();
        else value = readVariable(fetchByte());
        operands.values[n] = value;
    }
    operands.count = static_cast<uint16_t>(n);
}

[[gnu::cold, gnu::noinline]] static void illegalOpcode() { fatalError("Illegal opcode"); }

[[gnu::cold, gnu::noinline]] static void pcOutside() {
    fatalError("Fatal: the program counter left the story");
}

template <bool limited>
static void runLoop(uint64_t limit) {
    if (haltRequested) return;
    if (!tablesBuilt) buildTables();
    int version = storyVersion();
    const DispatchTable& t = dispatchTables[version >= 1 && version <= 8 ? version : 0];
    uint64_t count = 0;
    for (;;) {
        if constexpr (limited) {
            if (count >= limit) break;
        }
        if (pc >= imageSize) [[unlikely]] {
            pcOutside();
            break;
        }
        ++count;
        uint8_t b = fetchByte();
        uint16_t x, y;
        uint8_t h;
        if (b < 0x80) {
            x = fetchByte();
            if (b & 0x40) x = readVariable(static_cast<uint8_t>(x));
            y = fetchByte();
            if (b & 0x20) y = readVariable(static_cast<uint8_t>(y));
            h = t.longForm[b & 0x1F];
        } else if (b < 0xB0) {
            switch (b & 0x30) {
            case 0x00: x = fetchWord(); break;
            case 0x10: x = fetchByte(); break;
            default: x = readVariable(fetchByte()); break;
            }
            y = 0;
            h = t.one[b & 0x0F];
        } else if (b < 0xC0) {
            x = y = 0;
            h = t.zero[b & 0x0F];
        } else {
            if (b == 0xEC || b == 0xFA) decodeOperands(fetchWord(), 8);
            else decodeOperands(static_cast<uint16_t>(fetchByte() << 8), 4);
            x = operands.values[0];
            y = operands.values[1];
            h = b < 0xE0 ? t.varTwo[b & 0x1F] : t.var[b & 0x1F];
        }
    dispatch:
        switch (h) {
        case hIllegal: illegalOpcode(); break;
        case hNop: break;

        case hJeLong:
            operands.count = 2;
            operands.values[0] = x;
            operands.values[1] = y;
            branchOn(x == y);
            break;
        case hJe: {
            bool equal = false;
            for (int i = 1; i < operands.count; ++i) equal |= operands.values[i] == operands.values[0];
            branchOn(equal);
            break;
        }
        case hJl: branchOn(asSigned(x) < asSigned(y)); break;
        case hJg: branchOn(asSigned(x) > asSigned(y)); break;
        case hDecChk: {
            uint16_t value = static_cast<uint16_t>(readIndirect(x) - 1);
            writeIndirect(x, value);
            branchOn(asSigned(value) < asSigned(y));
            break;
        }
        case hIncChk: {
            uint16_t value = static_cast<uint16_t>(readIndirect(x) + 1);
            writeIndirect(x, value);
            branchOn(asSigned(value) > asSigned(y));
            break;
        }
        case hJin: opJin(x, y); break;
        case hTest: branchOn((y & ~x) == 0); break;
        case hOr: storeResult(x | y); break;
        case hAnd: storeResult(x & y); break;
        case hTestAttr: opTestAttr(x, y); break;
        case hSetAttr: opSetAttr(x, y); break;
        case hClearAttr: opClearAttr(x, y); break;
        case hStore: writeIndirect(x, y); break;
        case hInsertObj: opInsertObj(x, y); break;
        case hLoadw: opLoadw(x, y); break;
        case hLoadb: opLoadb(x, y); break;
        case hGetProp: opGetProp(x, y); break;
        case hGetPropAddr: opGetPropAddr(x, y); break;
        case hGetNextProp: opGetNextProp(x, y); break;
        case hAdd: storeResult(static_cast<uint16_t>(x + y)); break;
        case hSub: storeResult(static_cast<uint16_t>(x - y)); break;
        case hMul: storeResult(static_cast<uint16_t>(x * y)); break;
        case hDiv: opDiv(x, y); break;
        case hMod: opMod(x, y); break;
        case hCall2sLong:
            operands.count = 2;
            operands.values[0] = x;
            operands.values[1] = y;
            callRoutine(true);
            break;
        case hCall2s: callRoutine(true); break;
        case hCall2nLong:
            operands.count = 2;
            operands.values[0] = x;
            operands.values[1] = y;
            callRoutine(false);
            break;
        case hCall2n: callRoutine(false); break;
        case hSetColour: setColour(x, y); break;
        case hThrow: throwTo(x, y); break;

        case hJz: branchOn(x == 0); break;
        case hGetSibling: opGetSibling(x); break;
        case hGetChild: opGetChild(x); break;
        case hGetParent: opGetParent(x); break;
        case hGetPropLen: opGetPropLen(x); break;
        case hInc: writeIndirect(x, static_cast<uint16_t>(readIndirect(x) + 1)); break;
        case hDec: writeIndirect(x, static_cast<uint16_t>(readIndirect(x) - 1)); break;
        case hPrintAddr: opPrintAddr(x); break;
        case hCall1s:
            operands.count = 1;
            operands.values[0] = x;
            callRoutine(true);
            break;
        case hCall1n:
            operands.count = 1;
            operands.values[0] = x;
            callRoutine(false);
            break;
        case hRemoveObj: opRemoveObj(x); break;
        case hPrintObj: printObjectName(x); break;
        case hRet: returnFromRoutine(x); break;
        case hJump: adjustPC(static_cast<int16_t>(static_cast<uint16_t>(x - 2))); break;
        case hPrintPaddr: opPrintPaddr(x); break;
        case hLoad: storeResult(readIndirect(x)); break;
        case hNot: storeResult(static_cast<uint16_t>(~x)); break;

        case hRtrue: returnFromRoutine(1); break;
        case hRfalse: returnFromRoutine(0); break;
        case hPrint: opPrint(); break;
        case hPrintRet: opPrintRet(); break;
        case hSave: saveGame(); break;
        case hRestore: restoreGame(); break;
        case hRestart: restartStory(); break;
        case hRetPopped: returnFromRoutine(popWord()); break;
        case hPop: popWord(); break;
        case hCatch: storeResult(linkWord()); break;
        case hQuit: haltRequested = true; break;
        case hNewLine: newLine(); break;
        case hShowStatus: showStatus(); break;
        case hVerify: verifyStory(); break;
        case hPiracy: branchOn(true); break;
        case hExtended:
        case hExtendedIllegal: {
            uint8_t number = fetchByte() & 0x3F;
            decodeOperands(static_cast<uint16_t>(fetchByte() << 8), 4);
            x = operands.values[0];
            y = operands.values[1];
            h = h == hExtended ? t.ext[number] : static_cast<uint8_t>(hIllegal);
            goto dispatch;
        }

        case hCall: callRoutine(true); break;
        case hStorew: opStorew(); break;
        case hStoreb: opStoreb(); break;
        case hPutProp: opPutProp(x, y, operands.values[2]); break;
        case hRead: opRead(); break;
        case hPrintChar: opPrintChar(x); break;
        case hPrintNum: printNumber(x); break;
        case hRandom3: opRandom3(x); break;
        case hRandom4: opRandom4(x); break;
        case hPush: pushWord(x); break;
        case hPull: {
            uint16_t value = popWord();
            writeIndirect(x, value);
            break;
        }
        case hSplitWindow: splitWindow(x); break;
        case hSetWindow: setWindow(x); break;
        case hEraseWindow: eraseWindow(x); break;
        case hEraseLine: eraseLine(x); break;
        case hSetCursor: setCursor(x, y); break;
        case hSetTextStyle: setTextStyle(x); break;
        case hBufferMode: setBufferMode(x); break;
        case hOutputStream: selectOutputStream(asSigned(x), y); break;
        case hReadChar: readChar(); break;
        case hScanTable4: opScanTable4(); break;
        case hScanTable5: opScanTable5(); break;
        case hNotVar: storeResult(static_cast<uint16_t>(~x)); break;
        case hCallVn: callRoutine(false); break;
        case hTokenise: opTokenise(); break;
        case hEncodeText: opEncodeText(); break;
        case hCopyTable: opCopyTable(); break;
        case hPrintTable: printTable(); break;
        case hCheckArgCount: branchOn(argumentCount >= x); break;

        case hLogShift: storeResult(logShift(x, y)); break;
        case hArtShift: storeResult(artShift(x, y)); break;
        case hSetFont: storeResult(0); break;
        case hPictureData: branchOn(false); break;
        case hSaveUndo: saveUndo(); break;
        case hRestoreUndo: restoreUndo(); break;
        default: illegalOpcode(); break;
        }
        if (haltRequested) break;
    }
    instructionCount += count;
}

void runInstructionLoop() { runLoop<false>(0); }

uint64_t runSteps(uint64_t steps) {
    uint64_t before = instructionCount;
    runLoop<true>(steps);
    return instructionCount - before;
}

// ---------------------------------------------------------------------------------------

void reinitialise(bool startOver) {
    if (startOver) {
        resetStack();
        if (storyVersion() == 6) {
            // Version 6 starts in a routine of its own: no frame, locals from its header.
            pc = unpackRoutineAddress(startAddress());
            argumentCount = 0;
            int locals = fetchByte();
            if (locals > 15) locals = 15;
            for (int i = 0; i < locals; ++i) pushWord(0);
        } else {
            uint16_t start = startAddress();
            setPC(static_cast<uint16_t>(start / blockSize), static_cast<int16_t>(start % blockSize));
        }
    }
    resetOutput();
    if (isVersion4Plus()) writeIdentification();
    else markSplitScreenAvailable();
    splitWindow(0);
}

}  // namespace velbrin
