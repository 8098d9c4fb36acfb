// The translation between ZSCII and Unicode.
#include "chars/charset.h"

#include "machine/story.h"

namespace velbrin {

// Keeps one shared table, charset, that turns output ZSCII into the grid's characters and is
// searched backwards for the other direction. initCharset fills it from the loaded story or the
// built-in list, so a story has to be in memory first, and zsciiFromUnicode and lowerZscii give
// answers only as good as that last fill. The UTF-8 functions at the end use no table:
// writePlainText goes through plainTextBytes, which filters the in-band codes before encodeUtf8
// splits the character into bytes.
CharsetState charset;

namespace {

// ZSCII 155 onwards for a story without a table of its own.
constexpr uint16_t defaultExtra[] = {
    0x00E4, 0x00F6, 0x00FC, 0x00C4, 0x00D6, 0x00DC, 0x00DF, 0x00BB, 0x00AB, 0x00EB, 0x00EF, 0x00FF,
    0x00CB, 0x00CF, 0x00E1, 0x00E9, 0x00ED, 0x00F3, 0x00FA, 0x00FD, 0x00C1, 0x00C9, 0x00CD, 0x00D3,
    0x00DA, 0x00DD, 0x00E0, 0x00E8, 0x00EC, 0x00F2, 0x00F9, 0x00C0, 0x00C8, 0x00CC, 0x00D2, 0x00D9,
    0x00E2, 0x00EA, 0x00EE, 0x00F4, 0x00FB, 0x00C2, 0x00CA, 0x00CE, 0x00D4, 0x00DB, 0x00E5, 0x00C5,
    0x00F8, 0x00D8, 0x00E3, 0x00F1, 0x00F5, 0x00C3, 0x00D1, 0x00D5, 0x00E6, 0x00C6, 0x00E7, 0x00C7,
    0x00FE, 0x00F0, 0x00DE, 0x00D0, 0x00A3, 0x0153, 0x0152, 0x00A1, 0x00BF,
};
constexpr int defaultExtraCount = static_cast<int>(sizeof defaultExtra / sizeof defaultExtra[0]);

// The story's own table: a count byte, then that many words; bounded by the image.
int readStoryTable(uint16_t* out) {
    uint32_t extension = readWord(header::extensionTable);
    if (extension == 0 || extension + 2 * (headerExtension::unicodeTable + 1) > loaded.imageSize) return -1;
    // The extension table's first word says how many words follow it, so a short table has no
    // translation entry to read.
    if (readWord(extension) < headerExtension::unicodeTable) return -1;
    uint32_t table = readWord(extension + 2 * headerExtension::unicodeTable);
    if (table == 0 || table >= loaded.imageSize) return -1;
    int count = readByte(table);
    if (count > zsciiExtraLimit) count = zsciiExtraLimit;
    int i = 0;
    // Entry i ends just before table + 3 + 2i, so a table cut off by the end of the image keeps
    // its whole words and drops the rest.
    for (; i < count && table + 3 + 2u * static_cast<uint32_t>(i) <= loaded.imageSize; ++i)
        out[i] = readWord(table + 1 + 2u * static_cast<uint32_t>(i));
    return i;
}

}  // namespace

void initCharset() {
    charset = {};
    int count = isVersion5Plus() ? readStoryTable(charset.extra) : -1;
    // Only -1 selects the default list; a story table with a count of 0 is honoured and leaves no
    // extra characters.
    if (count < 0) {
        count = defaultExtraCount;
        for (int i = 0; i < count; ++i) charset.extra[i] = defaultExtra[i];
    }
    charset.extraCount = count;
    for (int z = 0; z < 256; ++z) {
        uint16_t u = '?';
        if (z < 32) u = z == 10 || z == 13 ? codeNewLine : 0;
        else if (z < 127) u = static_cast<uint16_t>(z);
        else if (z >= zsciiExtraFirst && z - zsciiExtraFirst < count) u = charset.extra[z - zsciiExtraFirst];
        // A translation the screen cannot hold as a character prints as '?'.
        if (z >= zsciiExtraFirst && (u < 32 || !isCharacterCode(u))) u = '?';
        charset.toUnicode[z] = u;
    }
}

uint8_t zsciiFromUnicode(uint16_t u) {
    if (u >= 32 && u < 127) return static_cast<uint8_t>(u);
    // Through the output table, where a translation that cannot be printed reads '?'.
    for (int z = zsciiExtraFirst; z < zsciiExtraFirst + charset.extraCount; ++z)
        if (charset.toUnicode[z] == u) return static_cast<uint8_t>(z);
    return 0;
}

uint8_t lowerZscii(uint8_t z) {
    if (z < 128) return z >= 'A' && z <= 'Z' ? static_cast<uint8_t>(z + 32) : z;
    uint16_t u = unicodeFromZscii(z);
    // Latin-1 and Latin Extended-A capitals; the lower case counts only if the table has it.
    uint16_t lower = u;
    // 0xD7 is the multiplication sign, not a letter. For a capital such as 0xC4 the result is
    // 0xE4, so with the default table ZSCII 158 becomes 155.
    if ((u >= 0xC0 && u <= 0xDE && u != 0xD7)) lower = static_cast<uint16_t>(u + 32);
    else if (u >= 0x100 && u <= 0x17F && !(u & 1) && u != 0x130) lower = static_cast<uint16_t>(u + 1);
    else if (u >= 0x391 && u <= 0x3AB && u != 0x3A2) lower = static_cast<uint16_t>(u + 32);
    else if (u >= 0x410 && u <= 0x42F) lower = static_cast<uint16_t>(u + 32);
    if (lower == u) return z;
    uint8_t found = zsciiFromUnicode(lower);
    return found != 0 ? found : z;
}

int encodeUtf8(uint16_t u, char out[3]) {
    if (u < 0x80) {
        out[0] = static_cast<char>(u);
        return 1;
    }
    // For example 0xE4 gives 0xC3 and then 0xA4: the top five bits go in the lead byte, the low
    // six in the second.
    if (u < 0x800) {
        out[0] = static_cast<char>(0xC0 | u >> 6);
        out[1] = static_cast<char>(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | u >> 12);
    out[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (u & 0x3F));
    return 3;
}

int plainTextBytes(uint16_t code, char out[3]) {
    if (!isCharacterCode(code) || (code < 32 && code != codeNewLine)) return 0;
    return encodeUtf8(code, out);
}

void writePlainText(uint16_t code, std::FILE* file) {
    char bytes[3];
    std::fwrite(bytes, 1, static_cast<size_t>(plainTextBytes(code, bytes)), file);
}

}  // namespace velbrin
