// The read opcode, the word encoder, the bucket-indexed dictionary search and tokenising.
#include "text/parse.h"

#include <algorithm>

#include "chars/charset.h"
#include "input/input.h"
#include "machine/state.h"
#include "machine/story.h"
#include "screen/output.h"
#include "text/status.h"
#include "text/text.h"

namespace velbrin {

namespace {

// Separators of every split besides the dictionary's own: space, tab, CR, . , ?
constexpr char builtinSeparators[7] = " \t\r.,?";

constexpr uint32_t noDictionary = 0xFFFFFFFFu;

// The line read and the index of one dictionary: entries with key j (bits 14-7 of their
// first word) are the entries numbered dictIndex[j] up to, not including, dictIndex[j + 1].
struct ParserState {
    uint8_t inputLine[256] = {};
    uint32_t dictCacheKey = noDictionary;
    uint16_t dictEntryLength = 0;
    uint16_t dictEntryCount = 0;
    uint16_t dictFirstEntry = 0;
    uint16_t dictIndex[257] = {};
};

ParserState parser;

}  // namespace

int charIndex(const char* text, uint8_t byte) {
    for (int i = 0;; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c == byte) return i;
        if (c == 0) return -1;
    }
}

// Splitting always uses the separators of the story's own dictionary, read once per split
// into a table of what each byte is.
namespace {
constexpr uint8_t dictSeparator = 1, builtinSeparator = 2;
struct SeparatorTable {
    uint8_t of[256] = {};
    SeparatorTable() {
        // The terminating zero too: a zero byte in the text splits like a space.
        for (char c : builtinSeparators) of[static_cast<uint8_t>(c)] |= builtinSeparator;
        uint32_t d = dictionaryAddress();
        int n = readByte(d);
        for (int i = 1; i <= n; ++i) of[readByte(d + static_cast<uint32_t>(i))] |= dictSeparator;
    }
    bool dictionary(uint8_t b) const { return of[b] & dictSeparator; }
    bool builtin(uint8_t b) const { return of[b] & builtinSeparator; }
};
}  // namespace

void encodeWord(const uint8_t* text, uint16_t out[3]) {
    int length = 0;
    while (text[length]) ++length;
    encodeWord(text, length, out);
}

void encodeWord(const uint8_t* text, int length, uint16_t out[3]) {
    const int limit = isVersion4Plus() ? 9 : 6;
    uint8_t z[9];
    int count = 0;
    for (const uint8_t* p = text; p < text + length && count < limit; ++p) {
        uint8_t b = *p;
        int shift = shiftForChar(b);
        if (shift != 0) {
            z[count++] = static_cast<uint8_t>(shift);
            if (count == limit) break;   // no room left for the character itself
        }
        int position = alphabetPosition(b);
        if (position >= 0) {
            z[count++] = static_cast<uint8_t>(6 + position % 26);
        } else {
            z[count++] = 6;
            if (count < limit) z[count++] = static_cast<uint8_t>(b >> 5);
            if (count < limit) z[count++] = static_cast<uint8_t>(b & 31);
        }
    }
    while (count < limit) z[count++] = 5;
    int words = limit / 3;
    for (int i = 0; i < words; ++i)
        out[i] = static_cast<uint16_t>(z[3 * i] << 10 | z[3 * i + 1] << 5 | z[3 * i + 2]);
    out[words - 1] |= 0x8000;
}

static inline uint32_t entryAddress(uint32_t number) {
    return parser.dictFirstEntry + number * parser.dictEntryLength;
}

static inline int wordKey(uint16_t word) { return (word >> 7) & 0xFF; }

void buildDictionaryIndex(uint32_t dictionary) {
    if (dictionary == parser.dictCacheKey) return;
    uint8_t separators = readByte(dictionary);
    parser.dictEntryLength = readByte(dictionary + separators + 1);
    int16_t count = static_cast<int16_t>(readWord(dictionary + separators + 2));
    parser.dictEntryCount = static_cast<uint16_t>(count < 0 ? -static_cast<int32_t>(count) : count);
    parser.dictFirstEntry = static_cast<uint16_t>(dictionary + separators + 4);
    // One pass over the entries: at most dictEntryCount + 256 steps, whatever the order.
    uint32_t i = 0;
    for (int j = 0; j < 256; ++j) {
        while (i < parser.dictEntryCount && wordKey(readWord(entryAddress(i))) < j) ++i;
        parser.dictIndex[j] = static_cast<uint16_t>(i);
    }
    parser.dictIndex[256] = parser.dictEntryCount;
    parser.dictCacheKey = dictionary;
}

void forgetDictionaryIndex() { parser = {}; }

uint32_t lookupWord(const uint16_t* words, int count) {
    if (count < 1) return 0;
    if (count > 3) count = 3;
    int key = wordKey(words[0]);
    uint32_t i = parser.dictIndex[key];
    uint32_t end = parser.dictIndex[key + 1];
    if (i >= end) return 0;
    uint32_t at = entryAddress(i);
    for (int t = 0; t < count; ++t) {
        while (readWord(at) < words[t]) {
            at += parser.dictEntryLength;
            if (++i >= end) return 0;
        }
        if (readWord(at) > words[t]) return 0;
        at += 2;
    }
    // The scan for later words compared only those words: check the whole entry.
    for (int t = count - 1; t >= 0; --t) {
        at -= 2;
        if (readWord(at) != words[t]) return 0;
    }
    return at;
}

static int findWordWith(const SeparatorTable& separators, uint32_t& cursor, int window, uint16_t out[3]) {
    if (window <= 0) return 0;
    uint32_t limit = cursor + static_cast<uint32_t>(window);
    for (;;) {
        uint8_t b = readByte(cursor);
        if (separators.dictionary(b) || !separators.builtin(b)) break;
        if (++cursor == limit) return 0;
    }
    int length = 1;
    if (!separators.dictionary(readByte(cursor))) {
        while (cursor + static_cast<uint32_t>(length) < limit) {
            uint8_t b = readByte(cursor + static_cast<uint32_t>(length));
            if (separators.of[b]) break;
            ++length;
        }
    }
    uint8_t word[9];
    int copied = length < 9 ? length : 9;
    for (int i = 0; i < copied; ++i) word[i] = readByte(cursor + static_cast<uint32_t>(i));
    encodeWord(word, copied, out);
    return length;
}

// Where the typed text starts: versions 5 and later keep a count in byte 1 and the text from
// byte 2; earlier versions keep the text from byte 1, ended by a zero byte.
static uint32_t textStart(uint32_t text, bool counted) { return text + (counted ? 2 : 1); }

// The tokeniser of both read and tokenise; they differ in the words compared, in when the
// parse buffer counts as full and in the flag.
static void tokeniseLine(uint32_t text, bool counted, uint32_t parse, int compared, bool fullAtMaximum, uint16_t flag) {
    const uint32_t start = textStart(text, counted);
    int typed = 0;
    if (counted) typed = readByte(text + 1);
    else while (typed < 255 && readByte(start + static_cast<uint32_t>(typed)) != 0) ++typed;
    writeByte(parse + 1, 0);
    if (typed == 0) return;
    uint32_t cursor = start;
    const uint32_t end = start + static_cast<uint32_t>(typed);
    const SeparatorTable separators;
    for (;;) {
        uint16_t encoded[3] = {0, 0, 0};
        int length = findWordWith(separators, cursor, static_cast<int>((end - cursor) & 0xFF), encoded);
        if (length == 0) return;
        uint32_t found = lookupWord(encoded, compared);
        uint8_t entered = readByte(parse + 1);
        uint8_t maximum = readByte(parse);
        // Words past the table's room are left out, silently: stories tokenise often.
        if (fullAtMaximum ? entered == maximum : entered >= maximum) return;
        uint32_t entry = parse + 2 + 4u * entered;
        if (found != 0 || flag == 0) writeWord(entry, static_cast<uint16_t>(found));
        writeByte(entry + 2, static_cast<uint16_t>(length));
        writeByte(entry + 3, static_cast<uint16_t>(cursor - text));
        writeByte(parse + 1, static_cast<uint16_t>(entered + 1));
        cursor += static_cast<uint32_t>(length);
        if (cursor == end) return;
    }
}

void tokeniseInto(uint32_t text, uint32_t parse, uint32_t dictionary, uint16_t flag) {
    buildDictionaryIndex(dictionary);
    tokeniseLine(text, true, parse, 3, true, flag);
}

void opRead(const OperandSet& args) {
    uint32_t text = args.values[0];
    uint32_t parse = args.count >= 2 ? args.values[1] : 0;
    if (storyVersion() <= 3) showStatus();
    flushAllOutput();
    const bool counted = isVersion5Plus();
    const uint32_t start = textStart(text, counted);
    int capacity = readByte(text);
    // Byte 0 characters when counted; byte 0 - 1 before the zero otherwise.
    int room = counted ? capacity : std::max(capacity - 1, 0);
    LineRequest request;
    takeTimedInput(args, 2, request);
    if (counted) {
        request.preloaded = std::min<int>(readByte(text + 1), room);
        for (int i = 0; i < request.preloaded; ++i) parser.inputLine[i] = readByte(start + static_cast<uint32_t>(i));
        request.terminators = terminatingKeysAt(readWord(header::terminatingKeys));
    }
    int typed = std::clamp(readCommandLine(parser.inputLine, room + 1, request), 0, room);
    for (int i = 0; i < typed; ++i) {
        uint8_t b = parser.inputLine[i];
        writeByte(start + static_cast<uint32_t>(i), lowerZscii(b));
    }
    if (counted) {
        writeByte(text + 1, static_cast<uint16_t>(typed));
        if (parse != 0) tokeniseInto(text, parse, dictionaryAddress(), 0);
        storeResult(request.terminator);
        return;
    }
    if (capacity > 0) writeByte(start + static_cast<uint32_t>(typed), 0);
    // Without a parse buffer the entries would land at the start of the story: skip them.
    if (parse == 0) return;
    if (parser.dictCacheKey == noDictionary) buildDictionaryIndex(dictionaryAddress());
    tokeniseLine(text, false, parse, storyVersion() <= 3 ? 2 : 3, false, 0);
}

void opTokenise(const OperandSet& args) {
    uint32_t text = args.values[0];
    uint32_t parse = args.values[1];
    uint32_t dictionary = args.count >= 3 ? args.values[2] : dictionaryAddress();
    // Address 0 is the header, never a dictionary: 0 names the story's own.
    if (dictionary == 0) dictionary = dictionaryAddress();
    uint16_t flag = args.count >= 4 ? args.values[3] : 0;
    tokeniseInto(text, parse, dictionary, flag);
}

void opEncodeText(const OperandSet& args) {
    // Exactly `length` characters from `from`, whatever they are: no word is looked for.
    // More than the resolution's Z-characters could never count, each taking one at least.
    const uint32_t from = static_cast<uint32_t>(args.values[0]) + args.values[2];
    const int length = std::min<int>(args.values[1], 9);
    uint8_t word[9];
    for (int i = 0; i < length; ++i) word[i] = readByte(from + static_cast<uint32_t>(i));
    uint16_t encoded[3] = {0, 0, 0};
    encodeWord(word, length, encoded);
    const uint32_t coded = args.values[3];
    writeWord(coded, encoded[0]);
    writeWord(coded + 2, encoded[1]);
    writeWord(coded + 4, encoded[2]);
}

}  // namespace velbrin
