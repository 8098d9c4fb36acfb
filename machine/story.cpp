// The story image: loading in blocks, header fields and identification, restart, verify.
#include "machine/story.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/blorb.h"
#include "machine/state.h"

namespace velbrin {

LoadedStory loaded;
uint32_t decodedFloor = UINT32_MAX;
uint32_t writeFloor = 0;
bool displayHasColour = true;
bool undoAvailable = true;
bool soundAvailable = false;
bool mouseAvailable = false;
static uint8_t defaultColours[2] = {2, 9};   // foreground, background
static uint16_t defaultTrueColours[2] = {0x0000, 0x7FFF};

static uint8_t headerBuffer[blockSize];

// ---------------------------------------------------------------------------------------
// Header fields

// The size in characters as the player sees them, and the same again in units of one
// character (low bytes).
static void writeScreenSize(uint8_t rows, uint8_t columns) {
    noteCodeRange(0, 64);
    markWritten(0);
    loaded.storyImage[header::screenRows] = loaded.storyImage[header::screenHeightUnits + 1] = rows;
    loaded.storyImage[header::screenColumns] = loaded.storyImage[header::screenWidthUnits + 1] = columns;
}

void setScreenSize(int rows, int columns) {
    writeScreenSize(static_cast<uint8_t>(rows), static_cast<uint8_t>(columns));
}

void setTranscriptBit(int on) {
    noteCodeRange(header::flags2Low, 1);
    markWritten(0);
    if (on) loaded.storyImage[header::flags2Low] |= 1;
    else loaded.storyImage[header::flags2Low] &= static_cast<uint8_t>(~1);
}

void markTranscriptFailure() { writeWord(header::flags2, 0x0400); }

// The interpreter's own writes into the header extension, which may lie in static memory.
static void writeInterpreterWord(uint32_t at, uint16_t value) {
    noteCodeRange(at, 2);
    markWrittenRange(at, 2);
    loaded.storyImage[at & addressMask] = static_cast<uint8_t>(value >> 8);
    loaded.storyImage[(at + 1) & addressMask] = static_cast<uint8_t>(value);
}

void writeHeaderExtensionWord(int word, uint16_t value) {
    uint32_t table = readWord(header::extensionTable);
    if (table == 0 || table + 2 > loaded.imageSize) return;
    uint32_t at = table + 2u * static_cast<uint32_t>(word);
    if (word <= readWord(table) && at + 2 <= loaded.imageSize) writeInterpreterWord(at, value);
}

// The extension table's words that the interpreter owns: no mouse position yet, no Flags 3
// features, the default colours. Only words that the table's own count says exist are
// written, and only inside the story.
static void writeHeaderExtension() {
    const struct {
        int word;
        uint16_t value;
    } owned[] = {{headerExtension::mouseX, 0},
                 {headerExtension::mouseY, 0},
                 {headerExtension::flags3, 0},
                 {headerExtension::trueForeground, defaultTrueColours[0]},
                 {headerExtension::trueBackground, defaultTrueColours[1]}};
    for (auto [w, value] : owned) writeHeaderExtensionWord(w, value);
}

void writeStandardRevision() {
    noteCodeRange(header::standardRevision, 2);
    markWritten(0);
    // The revision of the public standard whose story-visible behaviour Velbrin follows.
    loaded.storyImage[header::standardRevision] = 1;
    loaded.storyImage[header::standardRevision + 1] = 1;
}

void writeIdentification() {
    noteCodeRange(0, 64);
    markWritten(0);
    uint8_t& flags = loaded.storyImage[header::flags1];
    // IBM PC: a machine with colours and the character graphics font, which stories
    // (Beyond Zork) then draw with; they do without it for the Apple IIe (2).
    loaded.storyImage[header::interpreterNumber] = 6;
    loaded.storyImage[header::interpreterVersion] = 0x41;
    writeStandardRevision();
    if (isVersion4Plus()) {
        // Colours, bold, italic, fixed pitch and timed input (bit 7).
        flags = static_cast<uint8_t>((flags & 0x42) | 0x9D);
        if (isVersion5Plus() && !displayHasColour) flags &= static_cast<uint8_t>(~1);
        if (storyVersion() == 6 && soundAvailable) flags |= 0x20;
    } else {
        flags = static_cast<uint8_t>((flags & 0x8F) | 0x60);
    }
    if (isVersion5Plus()) {
        loaded.storyImage[header::screenWidthUnits] = 0;
        loaded.storyImage[header::screenHeightUnits] = 0;
        loaded.storyImage[header::fontWidthUnits] = 1;
        loaded.storyImage[header::fontHeightUnits] = 1;
        loaded.storyImage[header::defaultBackground] = defaultColours[1];
        loaded.storyImage[header::defaultForeground] = defaultColours[0];
        // No pictures (bit 3) for stories to ask for; the mouse (bit 5) when the front end
        // has one, sound (bit 7) when there is some to play.
        loaded.storyImage[header::flags2Low] &= static_cast<uint8_t>(~(0x08 | (mouseAvailable ? 0 : 0x20) | (soundAvailable ? 0 : 0x80)));
        writeHeaderExtension();
        // The story asks for undo with this bit; it stays only while undo is on.
        if (!undoAvailable) loaded.storyImage[header::flags2Low] &= static_cast<uint8_t>(~0x10);
    }
}

void reportDefaultColours(uint8_t foreground, uint8_t background, uint16_t trueForeground, uint16_t trueBackground) {
    defaultColours[0] = foreground;
    defaultColours[1] = background;
    defaultTrueColours[0] = trueForeground;
    defaultTrueColours[1] = trueBackground;
    noteCodeRange(0, 64);
    markWritten(0);
    if (isVersion5Plus()) {
        loaded.storyImage[header::defaultBackground] = background;
        loaded.storyImage[header::defaultForeground] = foreground;
        writeHeaderExtension();
    }
}

void markSplitScreenAvailable() {
    noteCodeRange(header::flags1, 1);
    markWritten(0);
    if (!isVersion4Plus()) loaded.storyImage[header::flags1] |= 0x20;
}

static uint32_t lengthScale(int version) { return version <= 3 ? 2 : version <= 5 ? 4 : 8; }

// The file length a header states (word 0x1A scaled by the version), 0 if none.
static uint32_t statedLength(const uint8_t* start) {
    int version = start[header::version];
    if (version < 3) return 0;
    return static_cast<uint32_t>(start[header::fileLength] << 8 | start[header::fileLength + 1]) * lengthScale(version);
}

uint32_t storyFileLength() { return statedLength(loaded.storyImage); }

// The length loading and verify work with: the header's, or the file's own size when the
// header gives none (some early stories carry no length).
static uint32_t effectiveLength() {
    uint32_t length = storyFileLength();
    return length ? length : static_cast<uint32_t>(loaded.storyFile.size());
}

// ---------------------------------------------------------------------------------------
// The story's writes

void markWrittenRange(uint32_t address, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) markWritten(address + i);
}

void markAllWritten() { loaded.allWritten = true; }

void fixDynamicMemory() {
    loaded.dynamicSize = readWord(header::staticMemory);
    setDecodedFloor(decodedFloor);
    fixGlobals();
}

void fixGlobals() {
    // Unsigned: a table below byte 32 wraps, and the accessors' mask brings it back.
    loaded.globalsBase = globalsAddress() - 32u;
}

void refuseStoryWrite(uint32_t address) {
    // High memory begins at or above the end of dynamic memory (where the header says so)
    // and may overlap static memory.
    uint32_t high = readWord(header::highMemory);
    const char* where = address >= loaded.imageSize                          ? "a table access left the story"
                        : high >= loaded.dynamicSize && address >= high ? "write to high memory"
                                                                        : "write to static memory";
    char message[96];
    std::snprintf(message, sizeof message, "Fatal: %s (address 0x%04X)", where, static_cast<unsigned>(address));
    fatalError(message);
}

namespace {
struct RefusedWrite {
    uint32_t length = 0;   // 0: none waits to be put back
    uint32_t at[2] = {};
    uint8_t was[2] = {};
};
RefusedWrite refused;
}  // namespace

void undoRefusedWrite() {
    for (uint32_t i = refused.length; i-- > 0;) {
        loaded.storyImage[refused.at[i]] = refused.was[i];
        markWritten(refused.at[i]);
    }
    refused.length = 0;
}

void checkStoryWrite(uint32_t address, uint32_t length) {
    // The write refused before this one has happened by now.
    undoRefusedWrite();
    // A word's second byte, which the write's own mark may not cover.
    markWritten(address + length - 1);
    if (address + length <= loaded.dynamicSize) return noteCodeWrite(address, length);
    for (uint32_t i = 0; i < length; ++i) {
        refused.at[i] = (address + i) & addressMask;
        refused.was[i] = loaded.storyImage[refused.at[i]];
    }
    refused.length = length;
    refuseStoryWrite(address);
}

// ---------------------------------------------------------------------------------------
// Block reading

// Copies blocks from the story file as loaded; returns the bytes copied, or -1 when no
// story is open.
static long readFromFile(uint32_t first, uint32_t count, uint8_t* destination) {
    const std::vector<uint8_t>& file = loaded.storyFile;
    if (file.empty()) return -1;
    size_t from = static_cast<size_t>(first) * blockSize;
    if (from >= file.size()) return 0;
    size_t length = std::min<size_t>(static_cast<size_t>(count) * blockSize, file.size() - from);
    std::memcpy(destination, file.data() + from, length);
    return static_cast<long>(length);
}

bool storyFileBlock(uint32_t block, uint8_t* destination) {
    std::memset(destination, 0, blockSize);
    return readFromFile(block, 1, destination) >= 0;
}

// Runs a read while keeping the screen-size bytes the program wrote into the header.
static long readKeepingScreenSize(uint32_t first, uint32_t count, uint8_t* destination) {
    uint8_t rows = loaded.storyImage[header::screenRows];
    uint8_t columns = loaded.storyImage[header::screenColumns];
    long got = readFromFile(first, count, destination);
    if (got < 0) fatalError("Failed to Seek required Blocks\n");
    writeScreenSize(rows, columns);
    return got;
}

void readBlocks(uint32_t first, uint32_t count, uint8_t* destination) {
    long got = readKeepingScreenSize(first, count, destination);
    // A last block that the file ends inside counts as missing but is allowed.
    if (got >= 0 && static_cast<uint32_t>(got) / blockSize + 1 < count) fatalError("Failed to Read required Blocks\n");
}

// ---------------------------------------------------------------------------------------
// Opening and loading

const char* openRefusal = nullptr;

// What a story name that is no regular file or directory names.
static const char* nonRegularFileKind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a named pipe, not a story file";
    if (S_ISSOCK(mode)) return "a socket, not a story file";
    return "a device, not a story file";
}

bool readStoryFrom(FILE* file, uint64_t fileSize) {
    uint8_t start[12];
    size_t got = std::fread(start, 1, sizeof start, file);
    if (std::ferror(file)) return false;
    if (looksLikeBlorb(start, got)) {
        BlorbContents blorb = readBlorb(file, fileSize, addressSpace);
        if (blorb.readFailed) return false;
        loaded.storyFile = std::move(blorb.zcode);
        loaded.title = std::move(blorb.title);
        loaded.author = std::move(blorb.author);
        loaded.frontispiece = std::move(blorb.frontispiece);
        loaded.frontispieceIsJpeg = blorb.frontispieceIsJpeg;
        loaded.refusal = blorb.problem;
        return true;
    }
    // No story is larger than the address space: the rest of a longer file is never used.
    std::vector<uint8_t>& bytes = loaded.storyFile;
    bytes.assign(start, start + got);
    size_t want = static_cast<size_t>(std::min<uint64_t>(fileSize, addressSpace));
    // Room for the read that finds the end, so that it does not move the whole file.
    bytes.reserve(want + blockSize);
    while (got == sizeof start && bytes.size() < addressSpace) {
        size_t at = bytes.size();
        bytes.resize(std::max(want, at + blockSize));
        bytes.resize(at + std::fread(bytes.data() + at, 1, bytes.size() - at, file));
        if (bytes.size() == at) break;
    }
    if (bytes.size() > addressSpace) bytes.resize(addressSpace);
    return !std::ferror(file);
}

// Closes the descriptor with errno still telling why the open failed; returns false.
static bool closeKeepingErrno(int fd) {
    int saved = errno;
    close(fd);
    errno = saved;
    return false;
}

bool openStoryFile(const char* path) {
    closeStoryFile();
    openRefusal = nullptr;
    // Without blocking, so that a named pipe cannot hold the start up.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0) return closeKeepingErrno(fd);
    if (!S_ISREG(info.st_mode)) {
        close(fd);
        if (S_ISDIR(info.st_mode)) {
            errno = EISDIR;
        } else {
            openRefusal = nonRegularFileKind(info.st_mode);
            errno = 0;
        }
        return false;
    }
    FILE* file = fdopen(fd, "rb");
    if (!file) return closeKeepingErrno(fd);
    bool read = readStoryFrom(file, static_cast<uint64_t>(info.st_size));
    int saved = errno;
    std::fclose(file);
    if (!read) {
        closeStoryFile();
        errno = saved ? saved : EIO;
        return false;
    }
    loaded.storyPath = path;
    return true;
}

void closeStoryFile() {
    loaded.storyFile = {};
    loaded.storyPath.clear();
    loaded.title.clear();
    loaded.author.clear();
    loaded.frontispiece = {};
    loaded.frontispieceIsJpeg = false;
    loaded.refusal = nullptr;
}

std::string storyBaseName() {
    const std::string& path = loaded.storyPath;
    size_t start = path.find_last_of('/');
    start = start == std::string::npos ? 0 : start + 1;
    size_t dot = path.find_last_of('.');
    // A name that is only an extension (".z5") keeps it.
    size_t end = dot != std::string::npos && dot > start ? dot : path.size();
    return path.substr(start, end - start);
}

std::string storyTitle() {
    if (!loaded.title.empty()) return loaded.author.empty() ? loaded.title : loaded.title + " by " + loaded.author;
    std::string base = storyBaseName();
    return base.empty() ? "Velbrin" : base;
}

void resetImage() {
    // Only the story in place has bytes to clear: its own, the byte past it that timed
    // input's return uses, and those of a write refused past dynamic memory, put back
    // first. The rest of the image is still zero, so a large story costs nothing twice.
    undoRefusedWrite();
    std::memset(loaded.storyImage, 0, std::min<size_t>(loaded.imageSize + blockSize, sizeof loaded.storyImage));
    markAllWritten();
    loaded.imageBlocks = 0;
    loaded.imageSize = 0;
    loaded.loadedDynamicBlocks = 0;
    loaded.dynamicSize = 0;
    loaded.versionShift = 1;
    setDecodedFloor(decodedFloor);
}

// A refused story's message names the file and what it is.
static char refusalMessage[400];

static void refuseStory(const char* what, const char* detail = "") {
    std::snprintf(refusalMessage, sizeof refusalMessage, "'%.200s' is %s%s", loaded.storyPath.c_str(), what, detail);
    fatalError(refusalMessage);
}

static bool storyStartsWith(const char* magic, size_t at = 0) {
    const std::vector<uint8_t>& bytes = loaded.storyFile;
    size_t length = std::strlen(magic);
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, magic, length) == 0;
}

// What a file that is no story of versions 1 to 8 is, as far as its first bytes tell.
static void refuseNonStory() {
    if ((storyStartsWith("FORM") && storyStartsWith("IFZS", 8)) || storyStartsWith("IDFZ")) {
        refuseStory("a saved game, not a story");
    } else if (storyStartsWith("FORM")) {
        refuseStory("an IFF file that is not a Blorb");
    } else {
        char detail[64];
        std::snprintf(detail, sizeof detail, " (its version number is %d, not 1 through 8)", loaded.storyFile[0]);
        refuseStory("not a Z-machine story or Blorb file", detail);
    }
}

// What is wrong with a header whose tables, dynamic memory or start do not fit the
// story's first end bytes, or null when nothing is.
static const char* headerProblem(uint32_t end) {
    if (end < 64) return "shorter than its 64-byte header";
    uint32_t dynamicEnd = readWord(header::staticMemory);
    if (dynamicEnd < 64) return "its dynamic memory is smaller than its header";
    if (dynamicEnd > end) return "its dynamic memory extends past the end of the story";
    int version = storyVersion();
    uint32_t dictionary = dictionaryAddress();
    uint32_t dictionarySize = 0;
    if (dictionary + 1 <= end) {
        uint32_t entries = dictionary + readByte(dictionary) + 1;   // past the separators
        uint32_t count = static_cast<uint32_t>(std::abs(static_cast<int16_t>(readWord(entries + 1))));
        dictionarySize = entries + 3 - dictionary + count * readByte(entries);
    }
    const struct {
        const char* what;
        uint32_t at, size;
    } tables[] = {
        // Version 1 has no abbreviations; the object table begins with property defaults.
        {"its abbreviations table lies", abbreviationsAddress(), version >= 2 ? 96u * 2 : 0},
        {"its object table lies", objectTableAddress(), (version <= 3 ? 31u : 63u) * 2},
        {"its global variables lie", globalsAddress(), 240u * 2},
        {"its dictionary lies", dictionary, std::max<uint32_t>(dictionarySize, 4)},
    };
    for (const auto& t : tables) {
        if (t.size && t.at + t.size > end) {
            static char problem[64];
            std::snprintf(problem, sizeof problem, "%s outside the story", t.what);
            return problem;
        }
    }
    // The story writes its attributes and globals, so they begin in dynamic memory.
    if (objectTableAddress() >= dynamicEnd) return "its object table lies outside dynamic memory";
    if (globalsAddress() >= dynamicEnd) return "its global variables lie outside dynamic memory";
    uint32_t start = version == 6 ? unpackRoutineAddress(startAddress()) : startAddress();
    if (start >= end) return "its start lies outside the story";
    return nullptr;
}

bool loadImage(int keepRows, int keepColumns) {
    std::memset(headerBuffer, 0, sizeof headerBuffer);
    if (loaded.refusal) {
        refuseStory(loaded.refusal);
        return false;
    }
    if (loaded.storyFile.empty() && !loaded.storyPath.empty()) {
        refuseStory("an empty file");
        return false;
    }
    readBlocks(0, 1, headerBuffer);
    int version = headerBuffer[0];
    if (version < 1 || version > 8) {
        if (!machine.haltRequested) refuseNonStory();
        return false;
    }
    // A file shorter than its header says has lost some of the story (one that is longer
    // is padded, as Blorb chunks may be); a header without a length says nothing.
    size_t fileSize = loaded.storyFile.size();
    uint32_t stated = statedLength(headerBuffer);
    if (stated > fileSize) {
        char detail[80];
        std::snprintf(detail, sizeof detail, "its header says %u bytes, the file has %zu", stated, fileSize);
        refuseStory("a damaged story: ", detail);
        return false;
    }
    loaded.versionShift = packedAddressShift(version);

    std::memcpy(loaded.storyImage, headerBuffer, blockSize);
    loaded.loadedDynamicBlocks = dynamicBlockCount();
    fixDynamicMemory();
    uint32_t blocks;
    if (version <= 2) {
        blocks = 256;
    } else {
        blocks = ((effectiveLength() + blockSize - 1) / blockSize) & 0xFFFF;
    }
    blocks = std::clamp<uint32_t>(blocks, 1, addressSpace / blockSize);
    loaded.imageBlocks = blocks;
    loaded.imageSize = blocks * blockSize;
    if (blocks > 1) {
        // Versions 1 and 2 state no length: read as far as the file goes.
        if (version <= 2) readKeepingScreenSize(1, blocks - 1, blockPointer(1));
        else readBlocks(1, blocks - 1, blockPointer(1));
    }
    // A window that already exists keeps its size in the new header.
    if (keepRows > 0) setScreenSize(keepRows, keepColumns);

    if (!machine.haltRequested) {
        uint32_t end = std::min<uint32_t>(version <= 2 ? loaded.imageSize : effectiveLength(),
                                          static_cast<uint32_t>(loaded.storyFile.size()));
        if (const char* problem = headerProblem(end)) refuseStory("a damaged story: ", problem);
    }

    return true;
}

// ---------------------------------------------------------------------------------------
// verify

void verifyStory() {
    uint32_t end = effectiveLength();
    const std::vector<uint8_t>& file = loaded.storyFile;
    uint16_t sum = 0;
    for (uint32_t i = 64; i < end && i < file.size(); ++i) sum = static_cast<uint16_t>(sum + file[i]);
    // A file that ends before its stated length cannot pass.
    branchOn(!file.empty() && file.size() >= end && sum == checksumWord());
}

// ---------------------------------------------------------------------------------------
// Memory

void exitOutOfMemory() { std::exit(1); }

void* allocateZeroedOrExit(size_t size) {
    void* p = std::calloc(1, size ? size : 1);
    if (!p) exitOutOfMemory();
    return p;
}

}  // namespace velbrin
