// Saved-game files: "IDFZ" and a format byte, dynamic memory as a zero-run-coded
// difference against the story file, then the value stack and the PC, then a trailer:
// "GAME:", "STRY" with the story's identity, from version 5 on "ARGS" with the current
// routine's argument count, which no frame holds, and last "CSUM" with the CRC-32 of every
// byte before it. Format byte 1 has the checksum, which is checked before anything else is
// read; files of format 0, written before it, have none and restore as they are, and so do
// their trailers without some or all of their parts.
// Restore also takes Quetzal files; saveFormat chooses which of the two saves write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "input/input.h"
#include "machine/state.h"
#include "machine/story.h"
#include "persist/persist.h"
#include "persist/saved_state.h"
#include "screen/files.h"
#include "screen/output.h"
#include "screen/speech.h"

namespace velbrin {

namespace {

// Room for a name past the longest a folder takes, so that such a name is refused whole
// rather than cut to fit.
constexpr int nameBufferCapacity = 1024;

struct SaveFileState {
    uint8_t fileNameBuffer[nameBufferCapacity] = {};
    char chosenPath[filePathCapacity] = {};
    bool refusedAtPrompt = false;   // the prompt said why no file was chosen, or was told no
    SaveFormat format = SaveFormat::native;
};

SaveFileState savefile;

constexpr uint8_t saveMagic[4] = {'I', 'D', 'F', 'Z'};
constexpr uint8_t formatUnchecked = 0, formatChecked = 1;
constexpr uint8_t trailerMagic[5] = {'G', 'A', 'M', 'E', ':'};
constexpr uint8_t identityTag[4] = {'S', 'T', 'R', 'Y'};
constexpr uint8_t argumentsTag[4] = {'A', 'R', 'G', 'S'};
constexpr uint8_t checksumTag[4] = {'C', 'S', 'U', 'M'};
constexpr size_t checksumLength = sizeof checksumTag + 4;
constexpr size_t trailerLength =
    sizeof trailerMagic + sizeof identityTag + identityLength + sizeof argumentsTag + 1 + checksumLength;
constexpr size_t maxNativeLength =
    sizeof saveMagic + 1 + maxDynamicBlocks * maxBlockCodeLength + 4 + 2 * stackWords + 4 + trailerLength;
// A Quetzal file holds memory uncoded at worst, and up to 1024 frames of 8 bytes each.
constexpr size_t maxQuetzalLength = 64 + maxDynamicBlocks * blockSize * 2 + 8 * stackWords + 2 * stackWords;
constexpr size_t maxSaveLength = maxNativeLength > maxQuetzalLength ? maxNativeLength : maxQuetzalLength;
// The whole file is built here before anything is written, and a file being restored
// is decoded here before anything in the machine changes.
uint8_t saveImage[maxSaveLength];
uint8_t scratchMemory[maxDynamicBlocks * blockSize];
uint16_t scratchStack[stackWords];

}  // namespace

bool xorWithStoryBlock(uint32_t block, uint8_t* buffer) {
    uint8_t reference[blockSize];
    // Bytes past the end of the story file are 0 and leave the buffer as it is.
    if (!storyFileBlock(block, reference)) {
        fatalError("Failed to Seek required Blocks\n");
        return false;
    }
    for (uint32_t i = 0; i < blockSize; ++i) buffer[i] ^= reference[i];
    return true;
}

bool originalFirstBlock(uint8_t* block) {
    std::memset(block, 0, blockSize);
    return xorWithStoryBlock(0, block);
}

bool storyIdentity(StoryIdentity& identity) {
    uint8_t first[blockSize];
    if (!originalFirstBlock(first)) return false;
    std::memcpy(identity.bytes, first + 0x02, 2);                        // release
    std::memcpy(identity.bytes + 2, first + 0x12, 6);                    // serial
    std::memcpy(identity.bytes + 8, first + header::checksum, 2);
    uint32_t length = storyFileLength() ? storyFileLength() : static_cast<uint32_t>(loaded.storyFile.size());
    for (int i = 0; i < 4; ++i) identity.bytes[10 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    return true;
}

namespace {

// Header bytes fixed by the story file: version, release, memory map, start, serial,
// abbreviations, length and checksum, and the later versions' table addresses.
bool fixedHeaderByte(uint32_t at) {
    if (at == header::version || (at >= 0x02 && at < 0x10) || (at >= 0x12 && at < 0x1E)) return true;
    if (hasRoutineOffsets() && at >= header::routinesOffset && at < header::stringsOffset + 2) return true;
    return isVersion5Plus() && (at == header::terminatingKeys || at == header::terminatingKeys + 1 ||
                                (at >= header::alphabetTable && at < header::extensionTable + 2));
}

// Bytes of the game being restored: its dynamic memory, else the story's own.
uint8_t restoredByte(const SavedState& state, uint32_t at) {
    return at < dynamicBlockCount() * blockSize ? state.memory[at] : readByte(at);
}

// The bytes an extended instruction's operand types byte says follow it.
int operandBytes(uint8_t types) {
    int length = 0;
    for (int shift = 6; shift >= 0; shift -= 2) {
        int type = types >> shift & 3;
        if (type == 3) break;
        length += type == 0 ? 2 : 1;
    }
    return length;
}

// A saved game resumes at the store or branch byte of the save that wrote it. The save
// must lie in static or high memory: in dynamic memory the file could write any "save",
// and the code after it, and so steer the game out of the story.
bool atSaveResult(const SavedState& state) {
    uint32_t pc = state.pc;
    if (pc >= loaded.imageSize) return false;
    const uint32_t staticBase = readWord(header::staticMemory);
    if (!isVersion5Plus()) return pc >= staticBase + 1 && restoredByte(state, pc - 1) == 0xB5;
    for (int length = 0; length <= 8; ++length) {
        if (pc < staticBase + static_cast<uint32_t>(length) + 3) break;
        uint32_t at = pc - static_cast<uint32_t>(length) - 3;
        if (restoredByte(state, at) == 0xBE && restoredByte(state, at + 1) == 0x00 &&
            operandBytes(restoredByte(state, at + 2)) == length)
            return true;
    }
    return false;
}

// Walks the frames from the innermost out: each link must lead further out, each return
// PC lie inside the story, and each frame's locals sit between its return data and the
// frame inside it.
bool framesAreSound(const SavedState& state) {
    if (state.depth < 1 || state.depth > stackWords || state.frames < 1 || state.frames > state.depth) return false;
    if (state.argumentCount > 7) return false;
    const uint16_t* stack = state.stack;
    bool layout5 = isVersion5Plus();
    int returnWords = layout5 ? 3 : 2;
    int lowest = stackWords - state.depth;   // the deepest word this frame's locals may use
    int f = stackWords - state.frames;
    while (f < stackWords - 1) {
        int caller = stackWords + static_cast<int16_t>(stack[f]);
        if (caller <= f + returnWords || caller > stackWords - 1) return false;
        uint16_t info = stack[f + 1];
        uint16_t offset = layout5 ? stack[f + 2] : info & frameOffsetMask;
        uint16_t block = layout5 ? stack[f + 3] : stack[f + 2];
        uint16_t spare = layout5 ? static_cast<uint16_t>(~(0xFF | 0x100 | frameLocalsMask))
                                 : static_cast<uint16_t>(~(frameOffsetMask | frameLocalsMask));
        if ((info & spare) != 0 || offset >= blockSize) return false;
        if (layout5 && (info & 0xFF) > 7) return false;
        int locals = frameLocals(info);
        if (locals > 15 || (locals >= 0 && f - locals < lowest)) return false;
        if (static_cast<uint32_t>(block) * blockSize + offset >= loaded.imageSize) return false;
        lowest = f + returnWords + 1;
        f = caller;
    }
    return true;
}

}  // namespace

// The file restores whole blocks, so the last of them may hold static memory, and code:
// a story cannot change static memory, so a file that does is not one of its saves.
static bool staticMemoryIsTheStorys(const SavedState& state) {
    const std::vector<uint8_t>& file = loaded.storyFile;
    const uint32_t end = dynamicBlockCount() * blockSize;
    for (uint32_t at = readWord(header::staticMemory); at < end; ++at)
        if (state.memory[at] != (at < file.size() ? file[at] : 0)) return false;
    return true;
}

bool savedStateIsSound(const SavedState& state) {
    uint8_t first[blockSize];
    if (!originalFirstBlock(first)) return false;
    for (uint32_t at = 0; at < 0x40; ++at)
        if (fixedHeaderByte(at) && state.memory[at] != first[at]) return false;
    // The result of the restore must fit: a game saved with a full stack could not have
    // pushed its save's result either.
    if (isVersion4Plus() && state.depth >= stackWords && restoredByte(state, state.pc) == 0) return false;
    return framesAreSound(state) && staticMemoryIsTheStorys(state) && atSaveResult(state);
}

void giveResult(bool success, uint16_t successValue) {
    if (isVersion4Plus())
        storeResult(success ? successValue : 0);
    else
        branchOn(success);
}

namespace {

size_t putWord(size_t at, uint16_t value) {
    saveImage[at] = static_cast<uint8_t>(value >> 8);
    saveImage[at + 1] = static_cast<uint8_t>(value);
    return at + 2;
}

size_t putBytes(size_t at, const uint8_t* bytes, size_t length) {
    std::memcpy(saveImage + at, bytes, length);
    return at + length;
}

uint32_t checksumOf(const uint8_t* data, size_t length) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), data, static_cast<uInt>(length)));
}

// Lays out the whole saved game in saveImage; false when the story file cannot be read.
bool encodeNative(size_t& length) {
    StoryIdentity identity;
    if (!storyIdentity(identity)) return false;
    size_t at = putBytes(0, saveMagic, sizeof saveMagic);
    saveImage[at++] = formatChecked;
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
    at = putBytes(at, trailerMagic, sizeof trailerMagic);
    at = putBytes(at, identityTag, sizeof identityTag);
    at = putBytes(at, identity.bytes, identityLength);
    if (isVersion5Plus()) {
        at = putBytes(at, argumentsTag, sizeof argumentsTag);
        saveImage[at++] = machine.argumentCount;
    }
    at = putBytes(at, checksumTag, sizeof checksumTag);
    uint32_t sum = checksumOf(saveImage, at);
    at = putWord(at, static_cast<uint16_t>(sum >> 16));
    at = putWord(at, static_cast<uint16_t>(sum));
    length = at;
    return true;
}

bool encodeSave(size_t& length) {
    if (savefile.format == SaveFormat::native) return encodeNative(length);
    length = encodeQuetzal(saveImage, sizeof saveImage);
    return length != 0;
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

// The temporary file sits beside the target under a name made from it alone, so that a
// save killed mid-write leaves at most one behind, which the next save of the name
// removes. Long names are shortened to keep it inside the folder's name limit.
void temporaryName(const char* target, char* out, size_t capacity) {
    static constexpr char suffix[] = ".velbrin-saving";
    const char* slash = std::strrchr(target, '/');
    size_t folder = slash ? static_cast<size_t>(slash - target) + 1 : 0;
    size_t base = std::strlen(target + folder);
    size_t keep = NAME_MAX - (sizeof suffix - 1);
    if (base > keep) base = keep;
    if (folder + base + sizeof suffix > capacity) base = capacity - folder - sizeof suffix;
    std::memcpy(out, target, folder + base);
    std::memcpy(out + folder + base, suffix, sizeof suffix);
}

}  // namespace

// Writes the data to a fresh file beside the target and renames it over the target only
// once everything is on disk, so a failed save leaves an earlier file intact.
bool replaceFile(const char* name, const uint8_t* data, size_t length) {
    static char resolved[PATH_MAX];
    static char tempPath[PATH_MAX + 32];
    const char* target = name;
    struct stat info;
    // Saving through a symbolic link replaces the file it points to, as writing in place would.
    if (::lstat(name, &info) == 0 && S_ISLNK(info.st_mode) && ::realpath(name, resolved)) target = resolved;
    mode_t mode = newFileMode();
    if (::stat(target, &info) == 0) {
        // Renaming over a directory, device or pipe would be wrong or destructive; the
        // failure's message asks what it is.
        if (!S_ISREG(info.st_mode)) return false;
        // A write-protected save stays protected, as opening it for writing would fail.
        if (::access(target, W_OK) != 0) return false;
        mode = info.st_mode & 07777;
    }
    if (std::strlen(target) >= PATH_MAX) return false;
    temporaryName(target, tempPath, sizeof tempPath);
    ::unlink(tempPath);
    int fd = ::open(tempPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    bool good = ::fchmod(fd, mode) == 0;
    good = good && writeAll(fd, data, length);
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

namespace {

struct Reader {
    const uint8_t* data;
    size_t length;
    size_t at = 0;
    bool byte(int& value) {
        if (at >= length) return false;
        value = data[at++];
        return true;
    }
    bool word(uint16_t& value) {
        if (length - at < 2) return false;
        value = static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        return true;
    }
    bool matches(const uint8_t* bytes, size_t count) const {
        return length - at >= count && std::memcmp(data + at, bytes, count) == 0;
    }
};

// What follows "GAME:" is free for other writers; only this build's tagged parts are read.
bool readTrailer(Reader& in, SavedState& state) {
    in.at += sizeof trailerMagic;
    StoryIdentity identity;
    for (;;) {
        // A part cut short means the file was cut short.
        if (in.matches(identityTag, sizeof identityTag) && in.length - in.at < sizeof identityTag + identityLength)
            return false;
        if (in.matches(identityTag, sizeof identityTag)) {
            if (!storyIdentity(identity)) return false;
            if (std::memcmp(in.data + in.at + sizeof identityTag, identity.bytes, identityLength) != 0) return false;
            in.at += sizeof identityTag + identityLength;
        } else if (in.matches(argumentsTag, sizeof argumentsTag) && in.length - in.at > sizeof argumentsTag) {
            uint8_t count = in.data[in.at + sizeof argumentsTag];
            if (count <= 7) state.argumentCount = count;
            in.at += sizeof argumentsTag + 1;
        } else if (in.matches(checksumTag, sizeof checksumTag)) {
            // Only a checked file has one, and there decodeNative has taken it off: a file
            // whose format byte says otherwise is damaged.
            return false;
        } else {
            return true;
        }
    }
}

// Decodes a native file into the scratch state; nothing else changes.
Decoded decodeNative(Reader in, uint32_t blocks, SavedState& state) {
    if (!in.matches(saveMagic, sizeof saveMagic) || in.length < sizeof saveMagic + 1) return Decoded::bad;
    in.at += sizeof saveMagic;
    uint8_t format = in.data[in.at++];
    if (format != formatUnchecked && format != formatChecked) return Decoded::bad;
    if (format == formatChecked) {
        // The checksum ends the file: one cut short, or changed anywhere, is refused whole.
        if (in.length < in.at + checksumLength) return Decoded::bad;
        size_t sumAt = in.length - 4;
        if (std::memcmp(in.data + sumAt - sizeof checksumTag, checksumTag, sizeof checksumTag) != 0) return Decoded::bad;
        uint32_t stated = static_cast<uint32_t>(in.data[sumAt]) << 24 | in.data[sumAt + 1] << 16 |
                          in.data[sumAt + 2] << 8 | in.data[sumAt + 3];
        if (checksumOf(in.data, sumAt) != stated) return Decoded::bad;
        in.length -= checksumLength;
    }
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t* block = state.memory + b * blockSize;
        uint32_t i = 0;
        while (i < blockSize) {
            int c;
            if (!in.byte(c)) return Decoded::bad;
            block[i++] = static_cast<uint8_t>(c);
            if (c != 0) continue;
            int run;
            if (!in.byte(run) || i + static_cast<uint32_t>(run) > blockSize) return Decoded::bad;
            std::memset(block + i, 0, static_cast<size_t>(run));
            i += static_cast<uint32_t>(run);
        }
        if (!xorWithStoryBlock(b, block)) return Decoded::storyUnreadable;
    }
    if (!in.word(state.depth) || !in.word(state.frames)) return Decoded::bad;
    if (state.depth > stackWords) return Decoded::bad;
    for (int i = stackWords - state.depth; i < stackWords; ++i)
        if (!in.word(state.stack[i])) return Decoded::bad;
    uint16_t block, offset;
    if (!in.word(block) || !in.word(offset)) return Decoded::bad;
    int64_t resumeAt = static_cast<int64_t>(block) * blockSize + static_cast<int16_t>(offset);
    if (resumeAt < 0 || resumeAt >= static_cast<int64_t>(loaded.imageSize)) return Decoded::bad;
    state.pc = static_cast<uint32_t>(resumeAt);
    if (in.at == in.length) return Decoded::good;
    if (!in.matches(trailerMagic, sizeof trailerMagic)) return Decoded::bad;
    return readTrailer(in, state) ? Decoded::good : Decoded::bad;
}

// Reads the whole named file into saveImage; a name that is no plain file is refused.
enum class Opened { good, missing, refused, bad };
Opened readSaveFile(const char* name, size_t& length) {
    int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return Opened::missing;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Opened::refused;
    }
    length = 0;
    Opened result = Opened::good;
    for (;;) {
        size_t room = sizeof saveImage - length;
        if (room == 0) {
            // Larger than any saved game of this story: only the check matters.
            uint8_t probe;
            if (::read(fd, &probe, 1) != 0) result = Opened::bad;
            break;
        }
        ssize_t n = ::read(fd, saveImage + length, room);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) result = Opened::bad;
        if (n <= 0) break;
        length += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) result = Opened::bad;
    return result;
}

}  // namespace

void resetSaveFile() {
    SaveFormat format = savefile.format;
    savefile = {};
    savefile.format = format;   // a setting, not game state
    resetFileNames();
}

void setSaveFormat(SaveFormat format) { savefile.format = format; }
SaveFormat saveFormat() { return savefile.format; }

bool parseSaveFormat(const char* name, SaveFormat& format) {
    if (std::strcmp(name, "native") == 0) format = SaveFormat::native;
    else if (std::strcmp(name, "quetzal") == 0) format = SaveFormat::quetzal;
    else return false;
    return true;
}

const char* askFileNameOffering(const char* offered) {
    std::snprintf(reinterpret_cast<char*>(savefile.fileNameBuffer), nameBufferCapacity, "%s", offered);
    LineRequest request;
    request.offered = true;
    // The prompt is drawn beside the streams; speech gives it with the name offered.
    speechSay((std::string("Filename: ") + offered).c_str());
    getline("Filename: ", savefile.fileNameBuffer, nameBufferCapacity, request);
    savefile.fileNameBuffer[nameBufferCapacity - 1] = 0;
    // Input that ended at the prompt gave no answer: no file is touched.
    if (machine.haltRequested) savefile.fileNameBuffer[0] = 0;
    return reinterpret_cast<const char*>(savefile.fileNameBuffer);
}

namespace {

// What a refused name is told with: the words each kind's failures use.
const char* refusalFormat(FileKind kind, FileUse use) {
    switch (kind) {
        case FileKind::savedGame:
            return use == FileUse::read ? "[Cannot restore from \"%s\": %s.]\n" : "[Cannot save to \"%s\": %s.]\n";
        case FileKind::transcript:
            return "[Cannot open the transcript \"%s\": %s.]\n";
        case FileKind::scrollback:
            return "[Cannot save the scrollback to \"%s\": %s.]\n";
        case FileKind::commands:
            break;
    }
    return "[Cannot open the command file \"%s\": %s.]\n";
}

uint16_t bigEndianWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Whether the plain file holds a story: the one being played, a Blorb, or Z-code whose
// header's tables lie inside it (no saved game, transcript or recording begins so).
bool holdsAStory(const char* path, const struct stat& info) {
    struct stat playing;
    if (!loaded.storyPath.empty() && ::stat(loaded.storyPath.c_str(), &playing) == 0 &&
        playing.st_dev == info.st_dev && playing.st_ino == info.st_ino)
        return true;
    uint8_t head[0x40];
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    if (got >= 12 && std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "IFRS", 4) == 0) return true;
    if (got < static_cast<ssize_t>(sizeof head) || head[0] < 1 || head[0] > 8) return false;
    const auto size = static_cast<uint64_t>(info.st_size);
    uint16_t staticBase = bigEndianWord(head + header::staticMemory);
    if (staticBase < sizeof head || staticBase > size) return false;
    for (uint32_t field : {header::dictionary, header::objectTable, header::globals}) {
        uint16_t at = bigEndianWord(head + field);
        if (at < sizeof head || at >= size) return false;
    }
    return true;
}

// Asks at the prompt (the batch program reads the answer like any line): true for yes.
bool playerAgrees(const char* format, const char* name) {
    char question[nameBufferCapacity + 40];
    std::snprintf(question, sizeof question, format, name);
    uint8_t answer[16] = {};
    getline(question, answer, sizeof answer);
    return !machine.haltRequested && (answer[0] == 'y' || answer[0] == 'Y');
}

// Whether the file may be used as the prompt's purpose wants, saying why not; the story's
// folder is made when a file is to be written in it.
bool acceptable(const char* typed, const std::string& path, FileKind kind, FileUse use) {
    const char* format = refusalFormat(kind, use);
    if (nameTooLong(path)) {
        tellFileProblem(format, path.c_str(), std::strerror(ENAMETOOLONG));
        return false;
    }
    struct stat info;
    bool exists = ::stat(path.c_str(), &info) == 0;
    // A pipe without its other end, or a device, would hold the game up or swallow the file.
    if (exists && !S_ISREG(info.st_mode)) {
        tellFileProblem(format, path.c_str(), S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "Not a regular file");
        return false;
    }
    if (use == FileUse::read) return true;
    if (exists && holdsAStory(path.c_str(), info)) {
        tellFileProblem(format, path.c_str(), "That is a story file");
        return false;
    }
    if (exists) return playerAgrees(use == FileUse::write ? "Overwrite %s? (y/n) " : "Append to %s? (y/n) ", typed);
    if (!std::strchr(typed, '/') && !makeSaveDirectory()) {
        tellFileProblem(format, saveDirectory().c_str(), std::strerror(errno ? errno : EIO));
        return false;
    }
    return true;
}

}  // namespace

bool fileNameRefused() { return savefile.refusedAtPrompt; }

const char* askFileName(FileKind kind, FileUse use) {
    char offered[fileNameCapacity];
    offeredFileName(kind, reinterpret_cast<uint8_t*>(offered), fileNameCapacity);
    const char* typed = askFileNameOffering(offered);
    savefile.chosenPath[0] = 0;
    savefile.refusedAtPrompt = false;
    if (!typed[0]) return savefile.chosenPath;
    rememberFileName(kind, savefile.fileNameBuffer);
    std::string path = filePathFor(typed);
    errno = 0;
    if (!acceptable(typed, path, kind, use)) {
        savefile.refusedAtPrompt = true;
        return savefile.chosenPath;
    }
    std::snprintf(savefile.chosenPath, sizeof savefile.chosenPath, "%s", path.c_str());
    return savefile.chosenPath;
}

int encodeBlockAgainst(const uint8_t* now, const uint8_t* was, uint8_t* out) {
    // A machine word at a time through the zero runs; the bytes that differ one by one.
    auto differenceWord = [&](uint32_t at) {
        uint64_t a, b;
        std::memcpy(&a, now + at, 8);
        std::memcpy(&b, was + at, 8);
        return a ^ b;
    };
    uint8_t* o = out;
    uint32_t i = 0;
    while (i < blockSize) {
        uint8_t value = static_cast<uint8_t>(now[i] ^ was[i]);
        ++i;
        *o++ = value;
        if (value != 0) continue;
        // A zero, then the count of up to 255 more that follow it in the block.
        const uint32_t limit = std::min<uint32_t>(i + 255, blockSize);
        uint32_t j = i;
        for (;;) {
            if (j + 8 <= limit) {
                uint64_t x = differenceWord(j);
                if (x == 0) {
                    j += 8;
                    continue;
                }
                if constexpr (std::endian::native == std::endian::little) j += static_cast<uint32_t>(std::countr_zero(x)) / 8;
                else j += static_cast<uint32_t>(std::countl_zero(x)) / 8;
                break;
            }
            while (j < limit && now[j] == was[j]) ++j;
            break;
        }
        *o++ = static_cast<uint8_t>(j - i);
        i = j;
    }
    return static_cast<int>(o - out);
}

int encodeBlock(const uint8_t* difference, uint8_t* out) {
    static const uint8_t zeros[blockSize] = {};
    return encodeBlockAgainst(difference, zeros, out);
}

// Why a save or restore failed. Refusing a directory, device or pipe sets no errno, so
// that is asked here.
const char* fileFailureReason(const char* name, int reason) {
    struct stat info;
    if (::stat(name, &info) == 0 && !S_ISREG(info.st_mode))
        return S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
    return std::strerror(reason ? reason : EIO);
}

namespace {

// Said before the story's own word of failure. Not when input ended at the prompt, nor
// after a fatal error, which has given its own message.
void tellFailure(const char* noName, const char* format, const char* name, const char* reason) {
    if (machine.haltRequested || savefile.refusedAtPrompt) return;
    tellFileProblem(name[0] ? format : noName, name, reason);
}

}  // namespace

void saveGame() {
    const char* name = askFileName(FileKind::savedGame);
    size_t length = 0;
    bool encoded = name[0] != 0 && encodeSave(length);
    errno = 0;
    bool saved = encoded && replaceFile(name, saveImage, length);
    // An unreadable story file has been reported already, and stops the run.
    if (!saved)
        tellFailure("[Nothing saved: no file name was given.]\n", "[Cannot save to \"%s\": %s.]\n", name,
                    fileFailureReason(name, errno));
    giveResult(saved, 1);
}

bool loadSavedGame() {
    uint32_t blocks = dynamicBlockCount();
    int rows = screenRows();
    int columns = screenColumns();
    const char* name = askFileName(FileKind::savedGame, FileUse::read);
    size_t length = 0;
    errno = 0;
    Opened opened = name[0] ? readSaveFile(name, length) : Opened::missing;
    if (opened == Opened::missing || opened == Opened::refused) {
        tellFailure("[Nothing restored: no file name was given.]\n", "[Cannot restore from \"%s\": %s.]\n", name,
                    fileFailureReason(name, errno));
        return false;
    }
    SavedState state{scratchMemory, scratchStack};
    Decoded result = Decoded::bad;
    if (opened == Opened::good) {
        if (looksLikeQuetzal(saveImage, length))
            result = decodeQuetzal(saveImage, length, state);
        else
            result = decodeNative(Reader{saveImage, length}, blocks, state);
    }
    if (result == Decoded::good && !savedStateIsSound(state)) result = Decoded::bad;
    if (result != Decoded::good) {
        // The game in progress goes on untouched; the player may try another file.
        if (result == Decoded::bad) printMessage("Wrong Game or Version ...\n");
        return false;
    }
    for (uint32_t b = 0; b < blocks; ++b) std::memcpy(blockPointer(b), scratchMemory + b * blockSize, blockSize);
    markAllWritten();
    // The saved header describes the window the game was played in, not this one.
    setScreenSize(rows, columns);
    setStackDepth(state.depth);
    setFrameDepth(state.frames);
    int first = stackWords - state.depth;
    std::memcpy(valueStack + first, scratchStack + first, sizeof(uint16_t) * state.depth);
    if (state.argumentCount >= 0) machine.argumentCount = static_cast<uint8_t>(state.argumentCount);
    machine.pc = state.pc;
    return true;
}

}  // namespace velbrin
