// The story's own data files: a region of memory written and read back as raw bytes (so
// that other programs' files of this kind read alike), in the saved games' folder under a
// name made safe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "machine/state.h"
#include "machine/story.h"
#include "persist/persist.h"
#include "persist/saved_state.h"
#include "screen/files.h"
#include "screen/output.h"

namespace velbrin {

namespace {

// The base name and the extension fit the prompt's buffer, and a folder's name limit.
constexpr size_t maxBaseLength = fileNameCapacity - 1 - (sizeof storyDataExtension - 1);

bool safeCharacter(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The file being restored, read whole before memory changes.
uint8_t restoredBytes[0x10000];

std::string storyDataPath(const char* safeName) {
    std::string folder = storyDataDirectory();
    return folder == "." ? std::string(safeName) : folder + "/" + safeName;
}

// Whether the bytes from table lie below limit (no bytes at all: table at most limit).
bool regionWithin(uint32_t table, uint32_t bytes, uint32_t limit) { return table <= limit && bytes <= limit - table; }

// The file the operands name, asking the player when the story wants it: false (nothing
// to do) when the name lies outside memory, or the player gave none.
bool chooseFile(const OperandSet& operands, std::string& path) {
    const uint8_t* name = nullptr;
    size_t length = 0;
    // Without a name, or with 0 for it, the suggestion is empty and so "NULL".
    if (operands.count >= 3 && operands.values[2] != 0) {
        uint32_t at = operands.values[2];
        length = readByte(at);
        // The length byte and the characters lie inside the story.
        if (!regionWithin(at + 1, static_cast<uint32_t>(length), loaded.imageSize)) return false;
        name = loaded.storyImage + at + 1;
    }
    char safe[fileNameCapacity];
    safeStoryDataName(name, length, safe);
    if (operands.count >= 4 && operands.values[3] != 0) {
        // Inside a timed-input routine the player is in the middle of a line of their own.
        if (machine.interruptDepth) return false;
        const char* typed = askFileNameOffering(safe);
        // An empty answer declines; any other is made safe as the story's own, so a typed
        // path keeps only its letters and the file stays beside the saves.
        if (!typed[0]) return false;
        safeStoryDataName(reinterpret_cast<const uint8_t*>(typed), std::strlen(typed), safe);
    }
    path = storyDataPath(safe);
    return true;
}

void tellFailure(const char* format, const std::string& path, int reason) {
    // Input that ended at the prompt, or a fatal error, has said all there is.
    if (machine.haltRequested) return;
    tellFileProblem(format, path.c_str(), fileFailureReason(path.c_str(), reason));
}

// Reads at most capacity bytes of a plain file; -1 when it cannot be opened, is no plain
// file or a read fails (reason has errno, or 0 for a file that is not plain).
long readFileStart(const char* name, uint8_t* out, size_t capacity, int& reason) {
    reason = 0;
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        reason = errno;
        return -1;
    }
    struct stat info;
    size_t length = 0;
    bool good = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    while (good && length < capacity) {
        ssize_t n = ::read(fd, out + length, capacity - length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = errno;
            good = false;
        }
        if (n <= 0) break;
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    return good ? static_cast<long>(length) : -1;
}

}  // namespace

std::string storyDataDirectory() { return saveDirectory(); }

void safeStoryDataName(const uint8_t* name, size_t length, char* out) {
    size_t kept = 0;
    for (size_t i = 0; i < length && name[i] != '.' && kept < maxBaseLength; ++i)
        if (safeCharacter(name[i])) out[kept++] = static_cast<char>(name[i]);
    if (kept == 0) {
        std::memcpy(out, "NULL", 4);
        kept = 4;
    }
    std::memcpy(out + kept, storyDataExtension, sizeof storyDataExtension);
}

void saveStoryData(const OperandSet& operands) {
    uint32_t table = operands.values[0];
    uint32_t bytes = operands.count >= 2 ? operands.values[1] : 0;
    std::string path;
    bool saved = regionWithin(table, bytes, loaded.imageSize) && chooseFile(operands, path);
    if (saved) {
        errno = 0;
        saved = makeSaveDirectory() && replaceFile(path.c_str(), loaded.storyImage + table, bytes);
        if (!saved) tellFailure("[Cannot save to \"%s\": %s.]\n", path, errno);
    }
    storeResult(saved ? 1 : 0);
}

void restoreStoryData(const OperandSet& operands) {
    uint32_t table = operands.values[0];
    uint32_t bytes = operands.count >= 2 ? operands.values[1] : 0;
    uint32_t dynamicEnd = readWord(header::staticMemory);
    if (dynamicEnd > loaded.imageSize) dynamicEnd = loaded.imageSize;
    std::string path;
    if (!regionWithin(table, bytes, dynamicEnd) || !chooseFile(operands, path)) {
        storeResult(0);
        return;
    }
    int reason = 0;
    long length = readFileStart(path.c_str(), restoredBytes, bytes, reason);
    // A file not there is the story's to handle (a first run, say), so it is not said.
    if (length < 0 && reason != ENOENT) tellFailure("[Cannot restore from \"%s\": %s.]\n", path, reason);
    if (length > 0) {
        noteCodeWrite(table, static_cast<uint32_t>(length));
        std::memcpy(loaded.storyImage + table, restoredBytes, static_cast<size_t>(length));
        markWrittenRange(table, static_cast<uint32_t>(length));
    }
    storeResult(length > 0 ? static_cast<uint16_t>(length) : 0);
}

}  // namespace velbrin
