// ZSCII and Unicode: the story's translation table of the extra characters (ZSCII 155 and
// up) or the default one, both ways, and UTF-8 for the text that leaves the program.
#pragma once
#include <cstdint>
#include <cstdio>

#include "chars/codes.h"

namespace velbrin {

constexpr int zsciiExtraFirst = 155;
constexpr int zsciiExtraLimit = 97;   // ZSCII 155 to 251

struct CharsetState {
    // Output ZSCII 0..255 as the grid's characters: 0 for nothing, codeNewLine for 10
    // and 13, '?' for a code without a translation.
    uint16_t toUnicode[256] = {};
    int extraCount = 0;
    uint16_t extra[zsciiExtraLimit] = {};   // Unicode of ZSCII 155 + i
};
extern CharsetState charset;

// Reads the loaded story's translation table, or takes the default one.
void initCharset();
inline uint16_t unicodeFromZscii(uint16_t z) { return z < 256 ? charset.toUnicode[z] : '?'; }
// The ZSCII code of a Unicode character, 0 when it has none.
uint8_t zsciiFromUnicode(uint16_t u);
// A key the line editor takes as text: ASCII or one of the extra characters.
inline bool isTypedCharacter(uint8_t k) {
    return (k >= 32 && k < 127) || (k >= zsciiExtraFirst && k < zsciiExtraFirst + charset.extraCount);
}
// A ZSCII lower case of an extra character, where the table holds it; others unchanged.
uint8_t lowerZscii(uint8_t z);
// The UTF-8 bytes of `u` into `out`; returns their count (1 to 3).
int encodeUtf8(uint16_t u, char out[3]);
// The character of a UTF-8 sequence begun by `lead`, its other bytes from next() (EOF at
// the end); 0 for a malformed one, whose first byte that does not belong to it goes to
// putBack(byte) to be read again.
template <class Next, class PutBack>
uint16_t decodeUtf8(int lead, Next next, PutBack putBack) {
    int more = lead >= 0xE0 && lead < 0xF0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
    if (more < 0) return 0;
    uint32_t code = static_cast<uint32_t>(lead) & (more == 1 ? 0x1F : 0x0F);
    for (int i = 0; i < more; ++i) {
        int byte = next();
        if (byte == EOF) return 0;
        if ((byte & 0xC0) != 0x80) {
            putBack(byte);
            return 0;
        }
        code = code << 6 | (static_cast<uint32_t>(byte) & 0x3F);
    }
    return code < 0x80 ? 0 : static_cast<uint16_t>(code);
}
// What a plain text stream holds for an output code, as UTF-8: nothing for the control
// codes but the new line. Returns the byte count.
int plainTextBytes(uint16_t code, char out[3]);
void writePlainText(uint16_t code, std::FILE* file);

}  // namespace velbrin
