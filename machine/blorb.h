// Blorb files: the Z-code their resource index names, the title and author of their
// metadata, and the picture their frontispiece names.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace velbrin {

struct BlorbContents {
    std::vector<uint8_t> zcode;      // the story; empty when the file holds none
    std::string title, author;       // from the iFiction metadata; empty when absent
    // The Pict resource the Fspc chunk names, as stored (PNG or JPEG); empty when there is
    // none, it is of another format or larger than maxPictureBytes.
    std::vector<uint8_t> frontispiece;
    bool frontispieceIsJpeg = false;
    const char* problem = nullptr;   // what the file is when it holds no Z-code to run
    bool readFailed = false;         // the file could not be read (errno tells why)
};

// True when the bytes begin an IFF form of type IFRS.
bool looksLikeBlorb(const uint8_t* start, size_t length);
// Reads the Blorb in the file, fileSize bytes long; Z-code is kept up to maxZcode bytes.
BlorbContents readBlorb(FILE* file, uint64_t fileSize, size_t maxZcode);
// The text of the first <tag> element of the XML: entities decoded, blanks collapsed,
// markup inside dropped, at most maxMetadataLength bytes and cut only between characters.
constexpr size_t maxMetadataLength = 120;
constexpr size_t maxPictureBytes = 16u << 20;
std::string iFictionField(const std::string& xml, const char* tag);

// The pieces that walk an IFF file: a big-endian 32-bit number, a chunk's four-letter
// identifier, and exactly `length` bytes read at `offset` (false at the end or on an error).
inline uint32_t bigEndian32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
bool isChunkId(const uint8_t* p, const char* id);
bool readAt(FILE* file, uint64_t offset, uint8_t* destination, size_t length);

// The end of the Blorb's IFRS form within the file (the file's end if that comes first);
// 0 when the file is no Blorb.
uint64_t blorbFormEnd(FILE* file);
// Calls each(id, at, length) for the form's chunks up to end, `at` the offset of the
// chunk's id and `length` that of its data, as a damaged file allows.
void forEachChunk(FILE* file, uint64_t end, const std::function<void(const uint8_t* id, uint64_t at, uint32_t length)>& each);
struct BlorbResource {
    uint32_t number = 0;
    uint64_t at = 0;   // offset of its chunk
};
// The entries of one usage ("Pict", "Snd ", "Exec") in the resource index of the Blorb.
std::vector<BlorbResource> blorbResources(FILE* file, uint64_t end, const char* usage);

// The Blorb that goes with the story at storyPath: the story itself when it is one, else
// the file of the same name with extension .blb or .blorb beside it; empty when none.
std::string storyBlorbFor(const std::string& storyPath);

}  // namespace velbrin
