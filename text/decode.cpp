// Z-string decoding through per-version Z-character handlers, numbers, object names and
// the print opcodes of single characters.
#include "chars/charset.h"
#include "machine/state.h"
#include "machine/story.h"
#include "objects/objects.h"
#include "screen/frontend.h"
#include "screen/output.h"
#include "screen/v6.h"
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
static void handleV3(int z);

// Prints a ZSCII output code through `sink`; a new line goes through newLine.
static inline void putZscii(uint16_t z, CharRoutine sink) {
    uint16_t u = unicodeFromZscii(z);
    if (u > codeNewLine) sink(u);
    else if (u == codeNewLine) newLine();
}

namespace {

using ZCharHandler = void (*)(int z);

// The decoder's whole state; initTextCodec puts it back to these values for the version.
// shiftState: 0..2 alphabet, 3 escape begun, 0x40 + c first escape chunk read, 0x80 +
// alphabet abbreviation pending. lockState: the alphabet returned to after a character.
struct DecoderState {
    const char* alphabetTable = alphabetV2;
    char storyAlphabet[79] = {};   // a version 5+ story's own table, copied at the start
    // Each byte's first position in the table, plus one (0: not there), for encoding.
    uint8_t positionPlusOne[256] = {};
    ZCharHandler zcharHandler = handleV3;
    bool shiftRulesV3 = true;   // which shiftForChar rules apply
    int shiftState = 0;
    int lockState = 0;
    uint16_t abbrevBase = 0;
    // Bounds for hostile stories: nesting depth of abbreviations (the C stack) and the
    // words read by one top-level decode (abbreviations that fan out), plus the image end.
    int abbrevDepth = 0;
    uint32_t wordsDecoded = 0;
    bool decodeAborted = false;
    // Characters decoded but not yet printed: each decodeString's own buffer, given to the
    // output in runs (a new line, the end of the string or a full buffer ends a run).
    uint16_t* run = nullptr;
    int runLength = 0;
    // The ZSCII code that Z-character z prints in alphabet a, at plain[a][z]: a space or a
    // letter of the table; 0 for the others (shifts, abbreviations, A2's escape and line
    // break), which take the full rules.
    uint8_t plain[3][32] = {};
};

constexpr int runCapacity = 128;

DecoderState decoder;

// While stringText decodes, the text goes here, in UTF-8, instead of to the output: its
// characters through the sink collectCode, the new lines too, as newLineMark. So that the
// printing paths test nothing for it, stringText puts the mark in place of the new line in
// the character table and its own handler in front of the version's Z-character handler.
std::string* collected = nullptr;
constexpr uint16_t newLineMark = 0xFFFF;   // no character
ZCharHandler versionHandler = nullptr;

void collectCode(uint16_t code) {
    char bytes[3];
    if (code == newLineMark) collected->push_back('\n');
    else collected->append(bytes, static_cast<size_t>(encodeUtf8(code, bytes)));
}

}  // namespace

const char* alphabetTable() { return decoder.alphabetTable; }

int alphabetPosition(uint8_t ch) { return decoder.positionPlusOne[ch] - 1; }

static void indexAlphabet() {
    // Position 52 (A2's Z-character 6) is the escape in every version, 53 the line break from
    // version 2 on: whatever a table holds there cannot be reached.
    int reserved = decoder.alphabetTable == alphabetV1 ? 52 : 53;
    for (int i = 77; i >= 0; --i) {
        if (i >= 52 && i <= reserved) continue;
        decoder.positionPlusOne[static_cast<uint8_t>(decoder.alphabetTable[i])] = static_cast<uint8_t>(i + 1);
    }
    // Version 1's A2 Z-character 7 is a letter too, but rare enough to take the full rules.
    for (int a = 0; a < 3; ++a) {
        decoder.plain[a][0] = ' ';
        for (int z = a == 2 ? 8 : 6; z < 32; ++z)
            decoder.plain[a][z] = static_cast<uint8_t>(decoder.alphabetTable[26 * a + z - 6]);
    }
}

// Prints the characters decoded so far. The run is emptied first: printing it may decode
// another string (a status line redrawn during a More prompt's wait), with its own run.
static void printRun() {
    int n = decoder.runLength;
    if (n == 0) return;
    decoder.runLength = 0;
    if (output.charSink == bufferedPutChar) {
        bufferedPutText(decoder.run, n);
    } else {
        for (int i = 0; i < n; ++i) output.charSink(decoder.run[i]);
    }
}

static void abortDecode(const char* message) {
    decoder.decodeAborted = true;
    printRun();
    fatalError(message);
}

static void decodedNewLine() {
    printRun();
    newLine();
}

[[gnu::always_inline]] static inline void emit(uint16_t ch) {
    // Most captured text is plain ASCII, which a capture stores as it comes (the status
    // line's sink is never in use during a capture). A capture takes every character
    // as it comes, so nothing waits in the run then.
    if (output.memoryStreamOn) {
        if (ch >= 32 && ch < 127)
            captureAscii(static_cast<uint8_t>(ch));
        else
            putZscii(ch, output.charSink);
    } else {
        uint16_t u = unicodeFromZscii(ch);
        if (u > codeNewLine) {
            decoder.run[decoder.runLength++] = u;
            if (decoder.runLength == runCapacity) printRun();
        } else if (u == codeNewLine) {
            decodedNewLine();
        }
    }
    decoder.shiftState = decoder.lockState;
}

// Z-characters 6 to 31: the entry of the current alphabet (callers take out the A2 escape
// and, from version 2 on, the A2 line break first).
static inline void printFromTable(int z) {
    emit(static_cast<uint8_t>(decoder.alphabetTable[26 * decoder.shiftState + z - 6]));
}

static void decodeZChar(int z);

// One Z-character; false once the string has been abandoned. The usual ones, a space or a
// letter, are printed here; decodeZChar takes every other.
static inline bool decodeOne(int z) {
    int s = decoder.shiftState;
    if (s < 3 && decoder.plain[s][z] != 0) {
        emit(decoder.plain[s][z]);
        return true;
    }
    decodeZChar(z);
    return !decoder.decodeAborted;
}

// The walk keeps its place as one address and gives the caller's position back at the end.
static void decodeWords(BlockPos& pos) {
    uint32_t at = static_cast<uint32_t>(pos.block) * blockSize + pos.offset;
    for (;;) {
        if (decoder.decodeAborted) break;
        if (at >= loaded.imageSize) {
            abortDecode("Fatal: a string runs past the end of the story");
            break;
        }
        if (++decoder.wordsDecoded > maxStringWords) {
            abortDecode("Fatal: a string expands without end");
            break;
        }
        const uint16_t word = readWord(at);
        at += 2;
        if (!decodeOne((word >> 10) & 31) || !decodeOne((word >> 5) & 31) || !decodeOne(word & 31)) break;
        if (word & 0x8000) break;
    }
    pos = {static_cast<uint16_t>(at / blockSize), static_cast<uint16_t>(at % blockSize)};
}

static void expandAbbreviation(int z) {
    int remembered = decoder.lockState;
    if (decoder.abbrevDepth >= maxAbbrevDepth) {
        abortDecode("Fatal: abbreviations nested too deeply");
        return;
    }
    uint32_t entry = abbreviationsAddress() + static_cast<uint32_t>(decoder.abbrevBase) + 2u * static_cast<uint32_t>(z);
    BlockPos pos{readByte(entry), static_cast<uint16_t>(2u * readByte(entry + 1))};
    decoder.lockState = decoder.shiftState = 0;
    ++decoder.abbrevDepth;
    decodeWords(pos);
    --decoder.abbrevDepth;
    decoder.lockState = decoder.shiftState = remembered;
}

static void shiftV12(int z) {
    int s = decoder.shiftState;
    switch (z) {
    case 2: decoder.shiftState = (s + 1) % 3; break;
    case 3: decoder.shiftState = (s + 2) % 3; break;
    case 4: decoder.shiftState = decoder.lockState = (s + 1) % 3; break;
    case 5: decoder.shiftState = decoder.lockState = (s + 2) % 3; break;
    }
}

static void handleV1(int z) {
    if (z == 0) {
        emit(32);
    } else if (z == 1) {
        decodedNewLine();
        decoder.shiftState = decoder.lockState;
    } else if (z <= 5) {
        shiftV12(z);
    } else if (z == 6 && decoder.shiftState == 2) {
        decoder.shiftState = 3;
    } else {
        printFromTable(z);
    }
}

// Z-characters 6 to 31 from version 2 on: in A2, 6 begins an escape and 7 breaks the line.
static void alphabetCharV2(int z) {
    if (z == 6 && decoder.shiftState == 2) {
        decoder.shiftState = 3;
    } else if (z == 7 && decoder.shiftState == 2) {
        decodedNewLine();
        decoder.shiftState = decoder.lockState;
    } else {
        printFromTable(z);
    }
}

static void handleV2(int z) {
    if (z == 0) {
        emit(32);
    } else if (z == 1) {
        decoder.shiftState += 0x80;
        decoder.abbrevBase = 0;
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
        decoder.shiftState += 0x80;
        decoder.abbrevBase = static_cast<uint16_t>(64 * (z - 1));
    } else if (z <= 5) {
        int t = z - 3;
        if (decoder.shiftState == 0) {
            decoder.shiftState = t;
        } else if (decoder.shiftState == t) {
            decoder.lockState = decoder.shiftState;
        } else {
            decoder.shiftState = decoder.lockState = 0;
        }
    } else {
        alphabetCharV2(z);
    }
}

void initTextCodec() {
    decoder = {};
    initCharset();
    int version = storyVersion();
    if (version == 1) {
        decoder.alphabetTable = alphabetV1;
        decoder.zcharHandler = handleV1;
        decoder.shiftRulesV3 = false;
    } else if (version == 2) {
        decoder.zcharHandler = handleV2;
        decoder.shiftRulesV3 = false;
    }
    uint16_t table = version >= 5 ? readWord(header::alphabetTable) : 0;
    if (table != 0 && static_cast<uint32_t>(table) + 78 <= loaded.imageSize) {
        for (int i = 0; i < 78; ++i) decoder.storyAlphabet[i] = static_cast<char>(readByte(table + static_cast<uint32_t>(i)));
        decoder.alphabetTable = decoder.storyAlphabet;
    }
    indexAlphabet();
}

void decodeString(BlockPos& pos) {
    uint16_t run[runCapacity];
    uint16_t* outerRun = decoder.run;
    int outerLength = decoder.runLength;
    decoder.run = run;
    decoder.runLength = 0;
    decoder.lockState = decoder.shiftState = 0;
    if (decoder.abbrevDepth == 0) {
        decoder.wordsDecoded = 0;
        decoder.decodeAborted = false;
    }
    decodeWords(pos);
    printRun();
    if (output.memoryStreamOn) writeCaptureCount();
    decoder.run = outerRun;
    decoder.runLength = outerLength;
}

static void decodeZChar(int z) {
    if (decoder.decodeAborted) return;
    z &= 31;
    if (decoder.shiftState & 0x80) {
        expandAbbreviation(z);
    } else if (decoder.shiftState & 0x40) {
        // Two five-bit chunks: a ten-bit ZSCII code.
        emit(static_cast<uint16_t>((decoder.shiftState & 31) * 32 + z));
    } else if (decoder.shiftState < 3) {
        decoder.zcharHandler(z);
    } else {
        decoder.shiftState = 0x40 + z;
    }
}

// The new line Z-characters (version 1's 1, A2's 7 from version 2 on) as a mark; the
// others as the version has them.
static void collectZChar(int z) {
    bool newLine = versionHandler == handleV1 ? z == 1 : z == 7 && decoder.shiftState == 2;
    if (!newLine) return versionHandler(z);
    emit(13);   // which the table makes the mark
}

std::string stringText(uint32_t address) {
    std::string text;
    // The decoder stores captured text as it comes: nothing may reach the story's table.
    bool capturing = output.memoryStreamOn;
    CharRoutine sink = output.charSink;
    uint16_t zscii10 = charset.toUnicode[10], zscii13 = charset.toUnicode[13];
    output.memoryStreamOn = false;
    output.charSink = collectCode;
    charset.toUnicode[10] = charset.toUnicode[13] = newLineMark;
    versionHandler = decoder.zcharHandler;
    decoder.zcharHandler = collectZChar;
    collected = &text;
    BlockPos pos{static_cast<uint16_t>(address / blockSize), static_cast<uint16_t>(address % blockSize)};
    decodeString(pos);
    collected = nullptr;
    decoder.zcharHandler = versionHandler;
    charset.toUnicode[10] = zscii10;
    charset.toUnicode[13] = zscii13;
    output.charSink = sink;
    output.memoryStreamOn = capturing;
    return text;
}

int shiftForChar(int ch) {
    int b = ch & 0xFF;
    // A character outside the table (ZSCII 0 too) goes through A2's escape.
    int position = b == 0 ? -1 : alphabetPosition(static_cast<uint8_t>(b));
    int alphabet = position < 0 ? 2 : position / 26;
    if (alphabet == 0) return 0;
    return (decoder.shiftRulesV3 ? 3 : 1) + alphabet;
}

void newLine() {
    // A capture takes the new line as text; lower-window words held from before stay held.
    // The version 6 screen breaks its own lines.
    if (output.memoryStreamOn || v6.active) {
        bufferedPutChar(codeNewLine);
        return;
    }
    flushWordBuffer(output.wrapCount);
    streamPutChar(codeNewLine);
}

void printDigits(uint32_t n) {
    if (n >= 10) printDigits(n / 10);
    output.charSink(static_cast<uint16_t>('0' + n % 10));
}

void printNumber(uint16_t n) {
    if (n == 0) {
        output.charSink('0');
        return;
    }
    int32_t value = static_cast<int16_t>(n);
    if (value < 0) {
        output.charSink('-');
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

void opPrintChar(uint16_t code) { putZscii(code, bufferedPutChar); }

// A character that prints as itself: no control, no surrogate, drawable by the front end.
static bool showable(uint16_t u) {
    return u >= 32 && !(u >= 0x7F && u < 0xA0) && isCharacterCode(u) && canShowCharacter(u);
}

void opPrintUnicode(uint16_t u) {
    if (u == 13) newLine();
    else bufferedPutChar(showable(u) ? u : '?');
}

uint16_t checkUnicode(uint16_t u) {
    return static_cast<uint16_t>((showable(u) ? 1 : 0) | (u >= 32 && zsciiFromUnicode(u) != 0 ? 2 : 0));
}

}  // namespace velbrin
