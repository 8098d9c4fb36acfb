// Blorb files: walking the IFF chunks, the resource index's Exec entry, iFiction metadata,
// the frontispiece.
#include "machine/blorb.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace velbrin {

// Reads Blorb files through stdio, seeking to an absolute offset before each chunk read, so no
// step depends on where an earlier one left the file. readBlorb walks the chunks once, noting
// where the index's entries, metadata and Z-code lie, and only then reads their contents, so chunk
// order hardly matters. blorbFormEnd, forEachChunk and blorbResources offer the same walk in
// pieces: the first gives the end that the other two take. Lengths come from the file itself, so
// loops and buffers are capped by constants or by the caller's limit.
bool isChunkId(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// A short read counts as failure, yet may already have overwritten part of destination; callers
// use the buffer only after true.
bool readAt(FILE* file, uint64_t offset, uint8_t* destination, size_t length) {
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(destination, 1, length, file) == length;
}

namespace {

// Bounds on what a damaged file can make the walk do.
constexpr uint32_t maxChunks = 1u << 16;
constexpr uint32_t maxIndexEntries = 1u << 16;
constexpr size_t maxMetadataBytes = 1u << 16;

bool isId(const uint8_t* p, const char* id) { return isChunkId(p, id); }

// Up to length bytes at offset, as many as the file holds.
std::vector<uint8_t> readUpTo(FILE* file, uint64_t offset, size_t length) {
    // The buffer is allocated at full length before anything is read, so callers must bound length
    // first. A failed seek leaves got at 0 and the result empty.
    std::vector<uint8_t> bytes(length);
    size_t got = 0;
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0) got = std::fread(bytes.data(), 1, length, file);
    bytes.resize(got);
    return bytes;
}

// A position noted during the walk and read later. found is what marks it as set, since a length
// of 0 is possible for a real chunk.
struct Chunk {
    uint64_t at = 0;      // offset of the chunk's id
    uint32_t length = 0;  // of its data
    bool found = false;
};

// Decodes one entity at i and moves i past it, so the result is not decoded again: "&amp;lt;"
// gives "&lt;", not "<".
void appendEntity(const std::string& xml, size_t& i, std::string& text) {
    static const struct { const char* name; char ch; } entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    for (const auto& e : entities) {
        size_t length = std::strlen(e.name);
        if (xml.compare(i, length, e.name) == 0) {
            text += e.ch;
            i += length;
            return;
        }
    }
    // Anything else, such as "&#233;", keeps its ampersand, and the caller then copies the rest as
    // plain text. Stepping by one keeps the caller's loop moving.
    text += '&';
    ++i;
}

// Tests by opening for reading, so a file that exists but cannot be opened counts as absent.
bool fileExists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

uint64_t blorbFormEnd(FILE* file) {
    uint8_t form[12];
    if (!readAt(file, 0, form, sizeof form) || !looksLikeBlorb(form, sizeof form) || fseeko(file, 0, SEEK_END) != 0) return 0;
    off_t fileSize = ftello(file);
    if (fileSize < 0) return 0;
    // The form's length excludes its 8-byte header. Adding it in 64 bits keeps a length near the
    // 32-bit limit from wrapping to a small end.
    return std::min<uint64_t>(static_cast<uint64_t>(fileSize), 8ull + bigEndian32(form + 4));
}

// The length handed to each is the one the chunk claims and may run past end. The callback may
// move the file position, but has no way to stop the walk.
void forEachChunk(FILE* file, uint64_t end, const std::function<void(const uint8_t* id, uint64_t at, uint32_t length)>& each) {
    uint8_t chunk[8];
    uint32_t chunks = 0;
    for (uint64_t at = 12; at + 8 <= end && chunks < maxChunks; ++chunks) {
        if (!readAt(file, at, chunk, sizeof chunk)) break;
        uint32_t length = bigEndian32(chunk + 4);
        each(chunk, at, length);
        // IFF pads odd-sized data to an even offset: a length of 5 advances by 8 + 5 + 1 = 14. The
        // step is at least 8, so the walk always moves on.
        at += 8ull + length + (length & 1);
    }
}

std::vector<BlorbResource> blorbResources(FILE* file, uint64_t end, const char* usage) {
    std::vector<BlorbResource> resources;
    bool indexRead = false;
    forEachChunk(file, end, [&](const uint8_t* id, uint64_t at, uint32_t length) {
        uint8_t entry[12];
        // Only the first index whose count can be read is used; later chunks return here at once.
        if (indexRead || !isId(id, "RIdx") || length < 4 || !readAt(file, at + 8, entry, 4)) return;
        indexRead = true;
        // The count is held to what the chunk has room for: a length of 28 leaves (28 - 4) / 12 =
        // 2 entries, whatever the count says.
        uint32_t count = std::min({bigEndian32(entry), (length - 4) / 12, maxIndexEntries});
        // Entries start after the 8-byte chunk header and the 4-byte count. Each holds usage,
        // number and offset, four bytes apiece.
        for (uint32_t i = 0; i < count && readAt(file, at + 12 + 12ull * i, entry, 12); ++i)
            if (isId(entry, usage)) resources.push_back({bigEndian32(entry + 4), bigEndian32(entry + 8)});
    });
    return resources;
}

std::string storyBlorbFor(const std::string& storyPath) {
    if (FILE* f = std::fopen(storyPath.c_str(), "rb")) {
        uint8_t start[12];
        bool blorb = std::fread(start, 1, sizeof start, f) == sizeof start && looksLikeBlorb(start, sizeof start);
        std::fclose(f);
        if (blorb) return storyPath;
    }
    size_t slash = storyPath.rfind('/');
    size_t dot = storyPath.rfind('.');
    // A dot counts as an extension only after the last slash: "games/story.z5" gives
    // "games/story", while "games.old/story" stays whole.
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? storyPath.substr(0, dot) : storyPath;
    for (const char* extension : {".blb", ".blorb"})
        if (fileExists(stem + extension)) return stem + extension;
    return {};
}

bool looksLikeBlorb(const uint8_t* start, size_t length) {
    return length >= 12 && isId(start, "FORM") && isId(start + 8, "IFRS");
}

std::string iFictionField(const std::string& xml, const char* tag) {
    const std::string open = std::string("<") + tag;
    const std::string close = std::string("</") + tag;
    size_t at = 0;
    for (;;) {
        at = xml.find(open, at);
        if (at == std::string::npos) return {};
        char after = at + open.size() < xml.size() ? xml[at + open.size()] : '\0';
        at += open.size();
        // The name must end here, or a search for "title" would stop at "<titles>". Otherwise the
        // search resumes after this match.
        if (after == '>' || after == ' ' || after == '\t' || after == '\n' || after == '\r') break;
    }
    size_t contentStart = xml.find('>', at);
    // An element closed in its own tag, like "<title />", has no content.
    if (contentStart == std::string::npos || xml[contentStart - 1] == '/') return {};
    size_t end = xml.find(close, contentStart);
    // An unclosed element runs to the end of the text, as can happen when the metadata was cut at
    // maxMetadataBytes.
    if (end == std::string::npos) end = xml.size();

    std::string text;
    bool pendingSpace = false;
    // Runs a little past the limit, so that the cut below can tell longer text from text that just
    // fits and can look at the byte after the cut.
    for (size_t i = contentStart + 1; i < end && text.size() < maxMetadataLength + 8;) {
        unsigned char c = static_cast<unsigned char>(xml[i]);
        if (c == '<') {   // markup inside the element reads as a space
            size_t tagEnd = xml.find('>', i);
            i = tagEnd == std::string::npos || tagEnd > end ? end : tagEnd + 1;
            pendingSpace = true;
            continue;
        }
        if (c <= ' ' || c == 0x7F) {   // blanks and controls collapse into one space
            pendingSpace = true;
            ++i;
            continue;
        }
        // The space is written only once another character follows, so leading and trailing blanks
        // vanish: " A <b>B</b> " gives "A B".
        if (pendingSpace && !text.empty()) text += ' ';
        pendingSpace = false;
        if (c == '&') {
            appendEntity(xml, i, text);
        } else {
            text += static_cast<char>(c);
            ++i;
        }
    }
    if (text.size() > maxMetadataLength) {
        // With a three-byte character at 119 to 121, text[120] is a continuation byte, so cut
        // drops to 119 and the whole character goes.
        size_t cut = maxMetadataLength;
        // Never split a UTF-8 sequence: back up over its continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
        while (!text.empty() && text.back() == ' ') text.pop_back();
    }
    return text;
}

BlorbContents readBlorb(FILE* file, uint64_t fileSize, size_t maxZcode) {
    BlorbContents contents;
    uint8_t form[12];
    if (!readAt(file, 0, form, sizeof form)) {
        // Tells a read error from a file that is merely too short; the latter leaves readFailed
        // false.
        contents.readFailed = std::ferror(file) != 0;
        contents.problem = "a damaged Blorb file";
        return contents;
    }
    uint64_t end = std::min<uint64_t>(fileSize, 8ull + bigEndian32(form + 4));

    Chunk exec, firstZcode, metadata;
    uint32_t frontispieceNumber = 0;
    bool hasFrontispiece = false;
    // Collected in full because the Fspc chunk that picks one may come after the index.
    std::vector<std::pair<uint32_t, uint32_t>> pictures;   // resource number, offset
    uint8_t chunk[8];
    uint32_t chunks = 0;
    for (uint64_t at = 12; at + 8 <= end && chunks < maxChunks; ++chunks) {
        if (!readAt(file, at, chunk, sizeof chunk)) break;
        uint32_t length = bigEndian32(chunk + 4);
        // Once an Exec entry is found, later indexes are ignored.
        if (isId(chunk, "RIdx") && !exec.found && length >= 4) {
            uint8_t entry[12];
            if (readAt(file, at + 8, entry, 4)) {
                uint32_t count = std::min({bigEndian32(entry), (length - 4) / 12, maxIndexEntries});
                for (uint32_t i = 0; i < count && readAt(file, at + 12 + 12ull * i, entry, 12); ++i) {
                    if (isId(entry, "Pict")) pictures.emplace_back(bigEndian32(entry + 4), bigEndian32(entry + 8));
                    else if (isId(entry, "Exec") && !exec.found) exec = {bigEndian32(entry + 8), 0, true};
                }
            }
        } else if (isId(chunk, "ZCOD") && !firstZcode.found) {
            firstZcode = {at, length, true};
        } else if (isId(chunk, "IFmd") && !metadata.found) {
            metadata = {at, length, true};
        } else if (isId(chunk, "Fspc") && !hasFrontispiece && length >= 4) {
            uint8_t number[4];
            hasFrontispiece = readAt(file, at + 8, number, 4);
            if (hasFrontispiece) frontispieceNumber = bigEndian32(number);
        }
        at += 8ull + length + (length & 1);
    }

    if (metadata.found) {
        std::vector<uint8_t> xmlBytes = readUpTo(file, metadata.at + 8, std::min<size_t>(metadata.length, maxMetadataBytes));
        std::string xml(xmlBytes.begin(), xmlBytes.end());
        contents.title = iFictionField(xml, "title");
        contents.author = iFictionField(xml, "author");
    }

    // The first entry with the frontispiece's number decides: the loop ends there even if its
    // chunk is unreadable, of another format or too large.
    for (const auto& [number, offset] : pictures) {
        if (!hasFrontispiece || number != frontispieceNumber) continue;
        if (!readAt(file, offset, chunk, sizeof chunk)) break;
        bool png = isId(chunk, "PNG "), jpeg = isId(chunk, "JPEG");
        uint32_t length = bigEndian32(chunk + 4);
        // The size is checked before readUpTo allocates a buffer of that length.
        if ((png || jpeg) && length <= maxPictureBytes) {
            contents.frontispiece = readUpTo(file, offset + 8, length);
            contents.frontispieceIsJpeg = jpeg;
        }
        break;
    }

    // The story is the chunk the Exec entry names; without an entry, the file's Z-code.
    Chunk code = firstZcode;
    if (exec.found) {
        // An Exec entry overrides the first ZCOD chunk entirely: if it leads to something other
        // than Z-code, there is no falling back.
        code = {};
        // The index gives only an offset, so type and length come from the chunk's own header.
        if (readAt(file, exec.at, chunk, sizeof chunk)) {
            if (isId(chunk, "ZCOD")) code = {exec.at, bigEndian32(chunk + 4), true};
            else if (isId(chunk, "GLUL")) contents.problem = "a Blorb file for Glulx, without Z-code";
        }
    }
    if (!code.found) {
        // Keeps the more specific Glulx message if one was set.
        if (!contents.problem) contents.problem = "a Blorb file without Z-code";
        contents.readFailed = std::ferror(file) != 0;
        return contents;
    }
    contents.zcode = readUpTo(file, code.at + 8, std::min<size_t>(code.length, maxZcode));
    contents.readFailed = std::ferror(file) != 0;
    if (contents.zcode.empty()) contents.problem = "a Blorb file whose Z-code is empty";
    return contents;
}

}  // namespace velbrin
