// Blorb sound resources. A chunk is checked against the file before it is read: a length
// that runs past the form is a damaged resource, never a read beyond it.
#include "sound/resources.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>

#include "machine/blorb.h"

namespace velbrin {

namespace {

// Bounds on what a damaged index can make the walk do.
constexpr uint32_t maxChunks = 1u << 16;
constexpr uint32_t maxIndexEntries = 1u << 16;
// No sound of a story is larger; a length beyond it is damage.
constexpr uint32_t maxSoundBytes = 64u << 20;

uint32_t bigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool isId(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

bool readAt(FILE* file, uint64_t offset, uint8_t* destination, size_t length) {
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(destination, 1, length, file) == length;
}

bool fileExists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

}  // namespace

std::string soundBlorbFor(const std::string& storyPath) {
    if (FILE* f = std::fopen(storyPath.c_str(), "rb")) {
        uint8_t start[12];
        bool blorb = std::fread(start, 1, sizeof start, f) == sizeof start && looksLikeBlorb(start, sizeof start);
        std::fclose(f);
        if (blorb) return storyPath;
    }
    size_t slash = storyPath.rfind('/');
    size_t dot = storyPath.rfind('.');
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? storyPath.substr(0, dot) : storyPath;
    for (const char* extension : {".blb", ".blorb"})
        if (fileExists(stem + extension)) return stem + extension;
    return {};
}

bool SoundResources::open(const std::string& path) {
    close();
    file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    uint8_t form[12];
    if (fseeko(file, 0, SEEK_END) != 0 || !readAt(file, 0, form, sizeof form) || !looksLikeBlorb(form, sizeof form)) {
        close();
        return false;
    }
    fseeko(file, 0, SEEK_END);
    uint64_t fileSize = static_cast<uint64_t>(ftello(file));
    end = std::min<uint64_t>(fileSize, 8ull + bigEndian32(form + 4));
    uint8_t chunk[8];
    bool indexRead = false;
    uint32_t count = 0;
    for (uint64_t at = 12; at + 8 <= end && count < maxChunks; ++count) {
        if (!readAt(file, at, chunk, sizeof chunk)) break;
        uint32_t length = bigEndian32(chunk + 4);
        uint8_t entry[12];
        if (isId(chunk, "RIdx") && !indexRead && length >= 4 && readAt(file, at + 8, entry, 4)) {
            indexRead = true;
            uint32_t entries = std::min({bigEndian32(entry), (length - 4) / 12, maxIndexEntries});
            for (uint32_t i = 0; i < entries && readAt(file, at + 12 + 12ull * i, entry, 12); ++i) {
                uint32_t number = bigEndian32(entry + 4);
                if (isId(entry, "Snd ") && number <= 0xFFFF) chunks[static_cast<uint16_t>(number)] = bigEndian32(entry + 8);
            }
        } else if (isId(chunk, "Loop")) {
            for (uint32_t i = 0; i + 8 <= length && i < 8 * maxIndexEntries && readAt(file, at + 8 + i, entry, 8); i += 8) {
                uint32_t number = bigEndian32(entry);
                if (number <= 0xFFFF) loopValues[static_cast<uint16_t>(number)] = bigEndian32(entry + 4);
            }
        }
        at += 8ull + length + (length & 1);
    }
    if (chunks.empty()) close();
    return file != nullptr;
}

void SoundResources::close() {
    if (file) std::fclose(file);
    file = nullptr;
    chunks.clear();
    loopValues.clear();
}

bool SoundResources::loops(uint16_t number) const {
    auto found = loopValues.find(number);
    return found != loopValues.end() && found->second == 0;
}

SoundBytes SoundResources::read(uint16_t number) const {
    SoundBytes sound;
    auto found = chunks.find(number);
    if (!file || found == chunks.end()) {
        sound.problem = "no such sound";
        return sound;
    }
    uint64_t at = found->second;
    uint8_t chunk[12];
    if (at + 12 > end || !readAt(file, at, chunk, sizeof chunk)) {
        sound.problem = "its chunk lies outside the Blorb file";
        return sound;
    }
    uint32_t length = bigEndian32(chunk + 4);
    if (length > maxSoundBytes || at + 8 + length > end) {
        sound.problem = "it is larger than its chunk in the Blorb file (truncated)";
        return sound;
    }
    // An AIFF file is the whole FORM chunk; the other formats are the chunk's data.
    uint64_t from = at + 8;
    uint32_t size = length;
    if (isId(chunk, "FORM") && isId(chunk + 8, "AIFF")) {
        from = at;
        size = length + 8;
    } else if (isId(chunk, "OGGV")) {
    } else if (isId(chunk, "MOD ") || isId(chunk, "IT  ") || isId(chunk, "XM  ") || isId(chunk, "S3M ")) {
        sound.kind = SoundKind::music;
    } else {
        char id[32];
        bool form = isId(chunk, "FORM");
        std::snprintf(id, sizeof id, "'%.4s'", reinterpret_cast<const char*>(form ? chunk + 8 : chunk));
        for (char* c = id; *c; ++c)
            if (static_cast<unsigned char>(*c) < 32 || static_cast<unsigned char>(*c) > 126) *c = '?';
        sound.problem = std::string("its format ") + id + " is not one this program plays";
        return sound;
    }
    sound.bytes.resize(size);
    if (!readAt(file, from, sound.bytes.data(), size)) {
        sound.bytes.clear();
        sound.problem = "it cannot be read";
    }
    return sound;
}

}  // namespace velbrin
