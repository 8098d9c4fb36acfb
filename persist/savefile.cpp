// Saved-game files: "IDFZ", dynamic memory as a zero-run-coded difference against the
// story file, then the value stack and the PC. From version 5 on a trailer follows:
// "GAME:" and "ARGS" with the current routine's argument count, which no frame holds.
// Files without it restore too (the count stays as it is), and older builds skip it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "core/story.h"
#include "input/input.h"
#include "persist/persist.h"
#include "screen/output.h"

namespace velbrin {

namespace {

struct SaveFileState {
    uint8_t fileNameBuffer[fileNameCapacity] = {};
};

SaveFileState savefile;

constexpr uint8_t saveMagic[5] = {'I', 'D', 'F', 'Z', 0};
constexpr uint8_t trailerMagic[5] = {'G', 'A', 'M', 'E', ':'};
constexpr uint8_t argumentsTag[4] = {'A', 'R', 'G', 'S'};
constexpr size_t trailerLength = sizeof trailerMagic + sizeof argumentsTag + 1;
// The static-memory base is a 16-bit word, so dynamic memory never exceeds 128 blocks.
constexpr uint32_t maxDynamicBlocks = (0xFFFFu + blockSize - 1) / blockSize;
constexpr size_t maxSaveLength =
    sizeof saveMagic + maxDynamicBlocks * maxBlockCodeLength + 4 + 2 * stackWords + 4 + trailerLength;

// The whole file is built here before anything is written, and a file being restored
// is decoded here before anything in the machine changes.
uint8_t saveImage[maxSaveLength];
uint8_t scratchMemory[maxDynamicBlocks * blockSize];
uint16_t scratchStack[stackWords];

}  // namespace

bool xorWithStoryBlock(uint32_t block, uint8_t* buffer) {
    uint8_t reference[blockSize] = {};
    if (!loaded.storyFile || std::fseek(loaded.storyFile, static_cast<long>(block) * blockSize, SEEK_SET) != 0) {
        fatalError("Failed to Seek required Blocks\n");
        return false;
    }
    bool good = true;
    std::clearerr(loaded.storyFile);
    // Bytes past the end of the story file stay 0 and leave the buffer as it is.
    if (std::fread(reference, 1, blockSize, loaded.storyFile) < blockSize && std::ferror(loaded.storyFile)) {
        fatalError("Failed to Read required Blocks\n");
        good = false;
    }
    for (uint32_t i = 0; i < blockSize; ++i) buffer[i] ^= reference[i];
    return good;
}

namespace {

void giveResult(bool success, uint16_t successValue) {
    if (isVersion4Plus())
        storeResult(success ? successValue : 0);
    else
        branchOn(success);
}

size_t putWord(size_t at, uint16_t value) {
    saveImage[at] = static_cast<uint8_t>(value >> 8);
    saveImage[at + 1] = static_cast<uint8_t>(value);
    return at + 2;
}

// Lays out the whole saved game in saveImage; false when the story file cannot be read.
bool encodeSave(size_t& length) {
    size_t at = 0;
    std::memcpy(saveImage, saveMagic, sizeof saveMagic);
    at += sizeof saveMagic;
    uint32_t blocks = dynamicBlockCount();
    uint8_t difference[blockSize];
    for (uint32_t b = 0; b < blocks; ++b) {
        // Coded from a copy, so story memory is never touched by a save.
        std::memcpy(difference, blockPointer(b), blockSize);
        if (!xorWithStoryBlock(b, difference)) return false;
        at += static_cast<size_t>(encodeBlock(difference, saveImage + at));
    }
    int depth = stackDepth();
    int frames = frameDepth();
    if (depth < 0 || depth > stackWords || frames < 0 || frames > stackWords) return false;
    at = putWord(at, static_cast<uint16_t>(depth));
    at = putWord(at, static_cast<uint16_t>(frames));
    for (int i = stackWords - depth; i < stackWords; ++i) at = putWord(at, valueStack[i]);
    at = putWord(at, pcBlock());
    at = putWord(at, pcOffset());
    if (isVersion5Plus()) {
        std::memcpy(saveImage + at, trailerMagic, sizeof trailerMagic);
        std::memcpy(saveImage + at + sizeof trailerMagic, argumentsTag, sizeof argumentsTag);
        saveImage[at + trailerLength - 1] = machine.argumentCount;
        at += trailerLength;
    }
    length = at;
    return true;
}

bool writeAll(int fd, const uint8_t* data, size_t length) {
    size_t done = 0;
    while (done < length) {
        size_t chunk = length - done;
        ssize_t n = ::write(fd, data + done, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

mode_t newFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes saveImage to a fresh file beside the target and renames it over the target
// only once everything is on disk, so a failed save leaves an earlier file intact.
bool replaceFile(const char* name, size_t length) {
    static char resolved[PATH_MAX];
    static char tempPath[PATH_MAX + 8];
    const char* target = name;
    struct stat info;
    // Saving through a symbolic link replaces the file it points to, as writing in place would.
    if (::lstat(name, &info) == 0 && S_ISLNK(info.st_mode) && ::realpath(name, resolved)) target = resolved;
    mode_t mode = newFileMode();
    if (::stat(target, &info) == 0) {
        // Renaming over a directory, device or pipe would be wrong or destructive.
        if (!S_ISREG(info.st_mode)) return false;
        // A write-protected save stays protected, as opening it for writing would fail.
        if (::access(target, W_OK) != 0) return false;
        mode = info.st_mode & 07777;
    }
    size_t targetLength = std::strlen(target);
    if (targetLength + 8 > sizeof tempPath) return false;
    std::memcpy(tempPath, target, targetLength);
    std::memcpy(tempPath + targetLength, ".XXXXXX", 8);
    int fd = ::mkstemp(tempPath);
    if (fd < 0) return false;
    bool good = ::fchmod(fd, mode) == 0;
    good = good && writeAll(fd, saveImage, length);
    good = good && ::fsync(fd) == 0;
    if (::close(fd) != 0) good = false;
    if (good && ::rename(tempPath, target) != 0) good = false;
    if (!good) {
        ::unlink(tempPath);
        return false;
    }
    // Make the rename itself durable; a failure here no longer threatens either file.
    const char* slash = std::strrchr(target, '/');
    if (slash) {
        size_t folderLength = slash == target ? 1 : static_cast<size_t>(slash - target);
        std::memcpy(tempPath, target, folderLength);
        tempPath[folderLength] = 0;
    } else {
        std::memcpy(tempPath, ".", 2);
    }
    int folder = ::open(tempPath, O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool readWordFrom(FILE* file, uint16_t& value) {
    int high = std::getc(file);
    if (high == EOF) return false;
    int low = std::getc(file);
    if (low == EOF) return false;
    value = static_cast<uint16_t>(high << 8 | low);
    return true;
}

enum class Decoded { good, bad, storyUnreadable };

struct DecodedState {
    uint16_t depth;
    uint16_t frames;
    uint16_t block;
    uint16_t offset;
    int argumentCount;   // -1: the file does not say
};

// Reads and checks the whole file into the scratch buffers; nothing else changes.
Decoded decodeSave(FILE* file, uint32_t blocks, DecodedState& state) {
    uint8_t magic[sizeof saveMagic];
    if (std::fread(magic, 1, sizeof magic, file) != sizeof magic) return Decoded::bad;
    if (std::memcmp(magic, saveMagic, sizeof magic) != 0) return Decoded::bad;
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t* block = scratchMemory + b * blockSize;
        uint32_t i = 0;
        while (i < blockSize) {
            int c = std::getc(file);
            if (c == EOF) return Decoded::bad;
            block[i++] = static_cast<uint8_t>(c);
            if (c != 0) continue;
            int run = std::getc(file);
            if (run == EOF || i + static_cast<uint32_t>(run) > blockSize) return Decoded::bad;
            std::memset(block + i, 0, static_cast<size_t>(run));
            i += static_cast<uint32_t>(run);
        }
        if (!xorWithStoryBlock(b, block)) return Decoded::storyUnreadable;
    }
    // The difference must not turn this story's header into another story's.
    if (blocks > 0 && (scratchMemory[header::version] != loaded.storyImage[header::version] ||
                       (scratchMemory[header::staticMemory] << 8 | scratchMemory[header::staticMemory + 1]) !=
                           readWord(header::staticMemory)))
        return Decoded::bad;
    if (!readWordFrom(file, state.depth) || !readWordFrom(file, state.frames)) return Decoded::bad;
    if (state.depth > stackWords || state.frames < 1 || state.frames > state.depth) return Decoded::bad;
    for (int i = stackWords - state.depth; i < stackWords; ++i)
        if (!readWordFrom(file, scratchStack[i])) return Decoded::bad;
    if (!readWordFrom(file, state.block) || !readWordFrom(file, state.offset)) return Decoded::bad;
    int64_t resumeAt = static_cast<int64_t>(state.block) * blockSize + static_cast<int16_t>(state.offset);
    if (resumeAt < 0 || resumeAt >= static_cast<int64_t>(loaded.imageSize)) return Decoded::bad;
    uint8_t trailer[sizeof trailerMagic];
    size_t got = std::fread(trailer, 1, sizeof trailer, file);
    if (std::ferror(file)) return Decoded::bad;
    if (got != 0 && (got != sizeof trailer || std::memcmp(trailer, trailerMagic, sizeof trailer) != 0))
        return Decoded::bad;
    state.argumentCount = -1;
    // What follows "GAME:" is free; only a well-formed count is taken.
    uint8_t arguments[sizeof argumentsTag + 1];
    if (got != 0 && std::fread(arguments, 1, sizeof arguments, file) == sizeof arguments &&
        std::memcmp(arguments, argumentsTag, sizeof argumentsTag) == 0 && arguments[sizeof argumentsTag] <= 7)
        state.argumentCount = arguments[sizeof argumentsTag];
    if (std::ferror(file)) return Decoded::bad;
    return Decoded::good;
}

}  // namespace


void resetSaveFile() { savefile = {}; }

const char* askFileName() {
    savefile.fileNameBuffer[0] = 0;
    getline("Filename: ", savefile.fileNameBuffer, fileNameCapacity);
    savefile.fileNameBuffer[fileNameCapacity - 1] = 0;
    return reinterpret_cast<const char*>(savefile.fileNameBuffer);
}

int encodeBlock(const uint8_t* difference, uint8_t* out) {
    int length = 0;
    uint32_t i = 0;
    while (i < blockSize) {
        uint8_t value = difference[i++];
        out[length++] = value;
        if (value != 0) continue;
        uint32_t run = 0;
        while (run < 255 && i < blockSize && difference[i] == 0) {
            ++run;
            ++i;
        }
        out[length++] = static_cast<uint8_t>(run);
    }
    return length;
}

void saveGame() {
    const char* name = askFileName();
    size_t length = 0;
    bool saved = name[0] != 0 && encodeSave(length) && replaceFile(name, length);
    giveResult(saved, 1);
}

void restoreGame() {
    uint32_t blocks = dynamicBlockCount();
    int rows = screenRows();
    int columns = screenColumns();
    const char* name = askFileName();
    FILE* file = name[0] ? std::fopen(name, "rb") : nullptr;
    if (!file) {
        giveResult(false, 2);
        return;
    }
    DecodedState state{};
    Decoded result = decodeSave(file, blocks, state);
    if (std::fclose(file) != 0 && result == Decoded::good) result = Decoded::bad;
    if (result != Decoded::good) {
        // The game in progress goes on untouched; the player may try another file.
        if (result == Decoded::bad) printMessage("Wrong Game or Version ...\n");
        giveResult(false, 2);
        return;
    }
    for (uint32_t b = 0; b < blocks; ++b) std::memcpy(blockPointer(b), scratchMemory + b * blockSize, blockSize);
    // The saved header describes the window the game was played in, not this one.
    setScreenSize(rows, columns);
    setStackDepth(state.depth);
    setFrameDepth(state.frames);
    int first = stackWords - state.depth;
    std::memcpy(valueStack + first, scratchStack + first, sizeof(uint16_t) * state.depth);
    if (state.argumentCount >= 0) machine.argumentCount = static_cast<uint8_t>(state.argumentCount);
    setPC(state.block, static_cast<int16_t>(state.offset));
    reinitialise(false);
    giveResult(true, 2);
}

}  // namespace velbrin
