// Z-string decoding through per-version Z-character handlers, numbers and object names.
#include "core/machine.h"
#include "core/story.h"
#include "objects/objects.h"
#include "screen/output.h"
#include "text/text.h"

namespace velbrin {

const char alphabetV1[79] =
    "abcdefghijklmnopqrstuvwxyz"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    " 0123456789.,!?_#'\"/\\<-:()";
const char alphabetV2[79] =
    "abcdefghijklmnopqrstuvwxyz"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "  0123456789.,!?_#'\"/\\-:()";
const char* alphabetTable = alphabetV2;

int shiftState = 0;
int lockState = 0;
uint16_t abbrevBase = 0;

static void handleV3(int z);
ZCharHandler zcharHandler = handleV3;

static bool shiftRulesV3 = true;   // which shiftForChar rules initTextCodec chose

// Bounds for hostile stories: nesting depth of abbreviations (the C stack) and the words
// read by one top-level decode (abbreviations that fan out), plus the image end.
static int abbrevDepth = 0;
static uint32_t wordsDecoded = 0;
static bool decodeAborted = false;

static void abortDecode(const char* message) {
    decodeAborted = true;
    fatalError(message);
}

static inline void emit(uint16_t ch) {
    charSink(ch);
    shiftState = lockState;
}

static void decodeWords(BlockPos& pos) {
    for (;;) {
        if (decodeAborted) return;
        uint32_t at = static_cast<uint32_t>(pos.block) * blockSize + pos.offset;
        if (at >= loaded.imageSize) {
            abortDecode("Fatal: a string runs past the end of the story");
            return;
        }
        if (++wordsDecoded > maxStringWords) {
            abortDecode("Fatal: a string expands without end");
            return;
        }
        uint16_t word = readWordAtPos(pos.block, pos.offset);
        if (pos.offset + 2 < 512) {
            pos.offset = static_cast<uint16_t>(pos.offset + 2);
        } else {
            pos.offset = static_cast<uint16_t>(pos.offset - 510);
            ++pos.block;
        }
        decodeZChar((word >> 10) & 31);
        decodeZChar((word >> 5) & 31);
        decodeZChar(word & 31);
        if (word & 0x8000) return;
    }
}

static void expandAbbreviation(int z) {
    int remembered = lockState;
    if (abbrevDepth >= maxAbbrevDepth) {
        abortDecode("Fatal: abbreviations nested too deeply");
        return;
    }
    uint32_t entry = abbreviationsAddress() + static_cast<uint32_t>(abbrevBase) + 2u * static_cast<uint32_t>(z);
    BlockPos pos{readByte(entry), static_cast<uint16_t>(2u * readByte(entry + 1))};
    lockState = shiftState = 0;
    ++abbrevDepth;
    decodeWords(pos);
    --abbrevDepth;
    lockState = shiftState = remembered;
}

// Z-characters 6 to 31: the entry of the current alphabet (callers take out the A2 escape
// and, from version 2 on, the A2 line break first).
static inline void printFromTable(int z) {
    emit(static_cast<uint8_t>(alphabetTable[26 * shiftState + z - 6]));
}

static void shiftV12(int z) {
    int s = shiftState;
    switch (z) {
    case 2: shiftState = (s + 1) % 3; break;
    case 3: shiftState = (s + 2) % 3; break;
    case 4: shiftState = lockState = (s + 1) % 3; break;
    case 5: shiftState = lockState = (s + 2) % 3; break;
    }
}

static void handleV1(int z) {
    if (z == 0) {
        emit(32);
    } else if (z == 1) {
        newLine();
        shiftState = lockState;
    } else if (z <= 5) {
        shiftV12(z);
    } else if (z == 6 && shiftState == 2) {
        shiftState = 3;
    } else {
        printFromTable(z);
    }
}

// Z-characters 6 to 31 from version 2 on: in A2, 6 begins an escape and 7 breaks the line.
static void alphabetCharV2(int z) {
    if (z == 6 && shiftState == 2) {
        shiftState = 3;
    } else if (z == 7 && shiftState == 2) {
        newLine();
        shiftState = lockState;
    } else {
        printFromTable(z);
    }
}

static void handleV2(int z) {
    if (z == 0) {
        emit(32);
    } else if (z == 1) {
        shiftState += 0x80;
        abbrevBase = 0;
    } else if (z <= 5) {
        shiftV12(z);
    } else {
        alphabetCharV2(z);
    }
}

static void handleV3(int z) {
    if (z == 0) {
        emit(32);
    } else if (z <= 3) {
        shiftState += 0x80;
        abbrevBase = static_cast<uint16_t>(64 * (z - 1));
    } else if (z <= 5) {
        int t = z - 3;
        if (shiftState == 0) {
            shiftState = t;
        } else if (shiftState == t) {
            lockState = shiftState;
        } else {
            shiftState = lockState = 0;
        }
    } else {
        alphabetCharV2(z);
    }
}

void initTextCodec() {
    int version = storyVersion();
    if (version == 1) {
        alphabetTable = alphabetV1;
        zcharHandler = handleV1;
        shiftRulesV3 = false;
    } else if (version == 2) {
        alphabetTable = alphabetV2;
        zcharHandler = handleV2;
        shiftRulesV3 = false;
    } else {
        alphabetTable = alphabetV2;
        zcharHandler = handleV3;
        shiftRulesV3 = true;
    }
    shiftState = lockState = 0;
    abbrevBase = 0;
    abbrevDepth = 0;
    decodeAborted = false;
}

void decodeString(BlockPos& pos) {
    lockState = shiftState = 0;
    if (abbrevDepth == 0) {
        wordsDecoded = 0;
        decodeAborted = false;
    }
    decodeWords(pos);
}

void decodeZChar(int z) {
    if (decodeAborted) return;
    z &= 31;
    if (shiftState & 0x80) {
        expandAbbreviation(z);
    } else if (shiftState & 0x40) {
        // Only the two low bits of the first chunk count: the result stays below 128.
        emit(static_cast<uint16_t>((shiftState & 3) * 32 + z));
    } else if (shiftState < 3) {
        zcharHandler(z);
    } else {
        shiftState = 0x40 + z;
    }
}

int shiftForChar(int ch) {
    int b = ch & 0xFF;
    if (b == 0) return 6;
    if (b >= 'a' && b <= 'z') return 0;
    if (b >= 'A' && b <= 'Z') return shiftRulesV3 ? 4 : 2;
    return shiftRulesV3 ? 5 : 3;
}

void newLine() {
    flushWordBuffer(wrapCount);
    streamPutChar(10);
}

void printDigits(uint32_t n) {
    if (n >= 10) printDigits(n / 10);
    charSink(static_cast<uint16_t>('0' + n % 10));
}

void printNumber(uint16_t n) {
    if (n == 0) {
        charSink('0');
        return;
    }
    int32_t value = static_cast<int16_t>(n);
    if (value < 0) {
        charSink('-');
        value = -value;
    }
    printDigits(static_cast<uint32_t>(value));
}

void printObjectName(uint16_t object) {
    // Object 0 is "nothing": its would-be entry lies over the property defaults.
    if (object == 0) return;
    uint32_t table = propertyTableAddress(object);
    // A short name of text-length 0 is empty: the bytes after it are properties, not text.
    if (readByte(table) == 0) return;
    uint32_t start = table + 1;
    BlockPos pos{static_cast<uint16_t>(start / blockSize), static_cast<uint16_t>(start % blockSize)};
    decodeString(pos);
}

void opPrint() {
    BlockPos pos{pcBlock(), pcOffset()};
    decodeString(pos);
    setPC(pos.block, static_cast<int16_t>(pos.offset));
}

void opPrintRet() {
    opPrint();
    newLine();
    returnFromRoutine(1);
}

void opPrintAddr(uint16_t address) {
    BlockPos pos{static_cast<uint16_t>(address / blockSize), static_cast<uint16_t>(address % blockSize)};
    decodeString(pos);
}

void opPrintPaddr(uint16_t packed) {
    uint32_t address = unpackStringAddress(packed);
    BlockPos pos{static_cast<uint16_t>(address / blockSize), static_cast<uint16_t>(address % blockSize)};
    decodeString(pos);
}

void opPrintChar(uint16_t code) { bufferedPutChar(code); }

}  // namespace velbrin
