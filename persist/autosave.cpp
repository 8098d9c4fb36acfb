// The autosave file: a header (magic, layout, the build's version, the story's identity,
// the window), five sections each with its length (machine, undo, screen, the line
// editor's history and typed line, version 6's screen and the mouse window), then a CRC-32C
// of all before it. Everything is checked before anything changes.
#include "persist/autosave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/input.h"
#include "input/mouse.h"
#include "machine/state.h"
#include "machine/story.h"
#include "persist/persist.h"
#include "persist/saved_state.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/state.h"

#ifndef VELBRIN_VERSION
#define VELBRIN_VERSION "unknown"
#endif

namespace velbrin {

namespace {

constexpr char magic[8] = {'V', 'L', 'B', 'R', 'A', 'U', 'T', 'O'};
// Raised whenever what a section holds changes: an older file is then another build's.
constexpr uint32_t layout = 2;
constexpr size_t versionLength = 16;
constexpr size_t headerLength = sizeof magic + 2 + versionLength + identityLength + 8;
constexpr int sectionCount = 5;

struct AutosaveState {
    bool enabled = false;
    std::string folder;
    bool holdOld = false;       // started afresh: the old file stays until the first move
    bool firstWaitSeen = false;
    bool left = false;          // the player left: nothing more is written or removed
    uint64_t printedAtWrite = UINT64_MAX;
    CursorState entryCursor{};  // the cursor as the waiting read began
    int windowWidth = 0, windowHeight = 0;
    std::string image;          // the file as built, kept for its capacity
    std::string held;           // a file read and checked, until it is put in place
};

AutosaveState autosave;

// CRC-32C (Castagnoli): the processor's own instruction where it has one (a few MB a
// move must cost well under a millisecond), else a table a byte at a time.
std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0x82F63B78u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

uint32_t crcBytes(uint32_t c, const uint8_t* data, size_t length) {
    static const std::array<uint32_t, 256> table = makeCrcTable();
    for (size_t i = 0; i < length; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
[[gnu::target("sse4.2")]] uint32_t crcWords(uint32_t c, const uint8_t* data, size_t length) {
    uint64_t c64 = c;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        c64 = __builtin_ia32_crc32di(c64, word);
    }
    return crcBytes(static_cast<uint32_t>(c64), data + i, length - i);
}
bool haveCrcInstruction() { return __builtin_cpu_supports("sse4.2"); }
#else
uint32_t crcWords(uint32_t c, const uint8_t* data, size_t length) { return crcBytes(c, data, length); }
bool haveCrcInstruction() { return false; }
#endif

uint32_t crc32(const uint8_t* data, size_t length) {
    static const bool fast = haveCrcInstruction();
    uint32_t c = 0xFFFFFFFFu;
    c = fast ? crcWords(c, data, length) : crcBytes(c, data, length);
    return c ^ 0xFFFFFFFFu;
}

void versionField(uint8_t* out) {
    std::memset(out, 0, versionLength);
    std::memcpy(out, VELBRIN_VERSION, std::min(std::strlen(VELBRIN_VERSION), versionLength));
}

bool makeFolders(const std::string& folder) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

void saveMachine(std::string& out) {
    StateWriter w{out};
    uint32_t blocks = dynamicBlockCount();
    w.word(blocks);
    w.bytes(loaded.storyImage, blocks * blockSize);
    w.word(static_cast<uint32_t>(stackDepth()));
    w.word(static_cast<uint32_t>(frameDepth()));
    // The words in use and the top level's frame word past them.
    for (int i = machine.stackTop; i <= stackWords; ++i) w.word(valueStack[i]);
    w.number(machine.inputInstruction);
    w.byte(machine.argumentCount);
    w.word(machine.randomWordA);
    w.word(machine.randomWordB);
    w.word(machine.predictablePeriod);
    w.word(machine.predictableCounter);
}

// What the machine section holds, read before anything changes.
struct MachinePart {
    const uint8_t* memory = nullptr;
    uint32_t blocks = 0;
    int depth = 0, frames = 0;
    const uint8_t* stack = nullptr;
    uint32_t pc = 0;
    uint8_t argumentCount = 0;
    uint16_t random[4] = {};
};

bool readMachine(const uint8_t* data, size_t length, MachinePart& m) {
    StateReader r{data, length};
    m.blocks = r.word();
    if (m.blocks != dynamicBlockCount()) return false;
    m.memory = r.bytes(m.blocks * blockSize);
    m.depth = r.within(static_cast<int>(r.word()), 1, stackWords);
    m.frames = r.within(static_cast<int>(r.word()), 1, m.depth);
    m.stack = r.bytes(2u * static_cast<size_t>(m.depth + 1));
    m.pc = static_cast<uint32_t>(r.number());
    m.argumentCount = static_cast<uint8_t>(r.byte());
    for (uint16_t& word : m.random) word = static_cast<uint16_t>(r.word());
    if (r.failed || r.at != length || m.pc >= loaded.imageSize || m.argumentCount > 7) return false;
    // The PC must be at a read (sread, aread: variable form 4) or read_char (variable 22).
    uint8_t opcode = loaded.storyImage[m.pc];
    return opcode == 0xE4 || opcode == 0xF6;
}

void putSection(std::string& out, size_t lengthAt) {
    uint64_t length = out.size() - lengthAt - 8;
    for (int i = 0; i < 8; ++i) out[lengthAt + static_cast<size_t>(i)] = static_cast<char>(length >> (56 - 8 * i));
}

// The whole file into autosave.image; false when the story file cannot be read.
bool buildImage(bool withTypedLine) {
    StoryIdentity identity;
    if (!storyIdentity(identity)) return false;
    std::string& out = autosave.image;
    out.clear();
    StateWriter w{out};
    w.bytes(magic, sizeof magic);
    w.word(layout);
    uint8_t version[versionLength];
    versionField(version);
    w.bytes(version, versionLength);
    w.bytes(identity.bytes, identityLength);
    w.word(static_cast<uint32_t>(autosave.windowWidth >> 16));
    w.word(static_cast<uint32_t>(autosave.windowWidth));
    w.word(static_cast<uint32_t>(autosave.windowHeight >> 16));
    w.word(static_cast<uint32_t>(autosave.windowHeight));
    for (int section = 0; section < sectionCount; ++section) {
        size_t lengthAt = out.size();
        w.number(0);
        if (section == 0) saveMachine(out);
        if (section == 1) saveUndoRing(out);
        // A read that waits starts again where it began, in the style it began in.
        if (section == 2) {
            CursorState start = autosave.entryCursor;
            if (inputWait.text) {
                // Where the editor stands now, which a resize may have moved.
                start.column = inputWait.column;
                start.row = inputWait.row;
            }
            saveScreenState(out, inputWait.line ? &start : nullptr);
        }
        if (section == 3) {
            int historyLength = 0;
            const uint8_t* history = historyLines(historyLength);
            w.word(static_cast<uint32_t>(historyLength));
            w.bytes(history, static_cast<size_t>(historyLength));
        }
        if (section == 3 && withTypedLine && inputWait.line && inputWait.text) {
            w.word(1);
            w.word(static_cast<uint32_t>(inputWait.length));
            w.word(static_cast<uint32_t>(inputWait.cursor));
            w.bytes(inputWait.text, static_cast<size_t>(inputWait.length));
        } else if (section == 3) {
            w.word(0);
        }
        if (section == 4) {
            w.word(static_cast<uint16_t>(mouse.window));
            saveV6State(out);
        }
        putSection(out, lengthAt);
    }
    uint32_t crc = crc32(reinterpret_cast<const uint8_t*>(out.data()), out.size());
    w.word(crc >> 16);
    w.word(crc);
    return true;
}

bool writeFileAtomically(const std::string& path, const std::string& data, bool durable) {
    // Named for this process: two runs of one story never write into one file.
    std::string temporary = path + ".new" + std::to_string(::getpid());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    bool good = true;
    while (good && done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        good = n > 0;
        if (good) done += static_cast<size_t>(n);
    }
    if (good && durable) good = ::fsync(fd) == 0;
    if (::close(fd) != 0) good = false;
    if (good && ::rename(temporary.c_str(), path.c_str()) != 0) good = false;
    if (!good) ::unlink(temporary.c_str());
    return good;
}

void write(bool withTypedLine, bool durable) {
    if (!inputWait.active || machine.interruptDepth > 0 || machine.haltRequested) return;
    if (!buildImage(withTypedLine)) return;
    static bool complained = false;
    bool written = makeFolders(autosave.folder) && writeFileAtomically(autosavePath(), autosave.image, durable);
    if (!written && !complained) {
        std::fprintf(stderr, "velbrin: cannot write the autosave %s: %s\n", autosavePath().c_str(), std::strerror(errno));
        complained = true;
    }
    if (written) autosave.printedAtWrite = charactersPrinted;
}

void atWait() {
    if (!autosave.enabled || autosave.left) return;
    autosave.entryCursor = grid.cursor;
    if (autosave.holdOld) {
        // The first wait of a fresh start comes before any move.
        if (!autosave.firstWaitSeen) {
            autosave.firstWaitSeen = true;
            return;
        }
        autosave.holdOld = false;
    }
    // A wait that follows no output (read_char in a loop of its own) adds nothing to keep.
    if (autosave.printedAtWrite == charactersPrinted) return;
    inputWait.active = true;
    write(false, false);
    inputWait.active = false;
}

struct Sections {
    const uint8_t* at[sectionCount] = {};
    size_t length[sectionCount] = {};
};

// Checks everything that can be checked without the story's state; the reason when bad.
const char* checkFile(const std::string& file, Sections& sections) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(file.data());
    size_t length = file.size();
    if (length < headerLength + 4 || std::memcmp(data, magic, sizeof magic) != 0) return "not an autosave";
    uint32_t stored = static_cast<uint32_t>(data[length - 4]) << 24 | static_cast<uint32_t>(data[length - 3]) << 16 |
                      static_cast<uint32_t>(data[length - 2]) << 8 | data[length - 1];
    StateReader r{data, length - 4};
    r.bytes(sizeof magic);
    uint32_t fileLayout = r.word();
    uint8_t version[versionLength];
    versionField(version);
    const uint8_t* fileVersion = r.bytes(versionLength);
    if (fileLayout != layout || std::memcmp(fileVersion, version, versionLength) != 0)
        return "written by another build of Velbrin";
    if (crc32(data, length - 4) != stored) return "damaged or cut short";
    StoryIdentity identity;
    if (!storyIdentity(identity)) return "the story file cannot be read";
    if (std::memcmp(r.bytes(identityLength), identity.bytes, identityLength) != 0) return "of another story";
    r.bytes(8);
    for (int s = 0; s < sectionCount; ++s) {
        uint64_t n = r.number();
        if (r.failed || n > length) return "damaged or cut short";
        sections.length[s] = static_cast<size_t>(n);
        sections.at[s] = r.bytes(static_cast<size_t>(n));
    }
    if (r.failed || r.at != length - 4) return "damaged or cut short";
    return nullptr;
}

void setAside(const char* reason) {
    std::string path = autosavePath();
    std::string aside = path + ".bad";
    bool moved = ::rename(path.c_str(), aside.c_str()) == 0;
    std::fprintf(stderr, "velbrin: the autosave %s is %s: %s; the story starts afresh\n", path.c_str(), reason,
                 moved ? ("set aside as " + aside).c_str() : "left in place");
    autosave.held.clear();
}

}  // namespace

std::string defaultStateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') return std::string(state) + "/velbrin";
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : ".") + "/.local/state/velbrin";
}

void enableAutosave(const std::string& folder, bool freshStart) {
    autosave.enabled = true;
    autosave.folder = folder;
    autosave.holdOld = freshStart;
    inputWaitStarts = atWait;
}

bool autosaveEnabled() { return autosave.enabled; }

std::string autosavePath() {
    return autosave.enabled ? autosave.folder + "/" + storyFolderName() + ".autosave" : std::string();
}

void setAutosaveWindow(int width, int height) {
    autosave.windowWidth = width;
    autosave.windowHeight = height;
}

AutosaveFound findAutosave() {
    if (!autosave.enabled || autosave.holdOld) return AutosaveFound::none;
    std::string path = autosavePath();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return AutosaveFound::none;
    std::string& held = autosave.held;
    held.clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) held.append(buffer, n);
    bool failed = std::ferror(file);
    std::fclose(file);
    Sections sections;
    const char* reason = failed ? "unreadable" : checkFile(held, sections);
    if (reason) {
        setAside(reason);
        return AutosaveFound::setAside;
    }
    return AutosaveFound::good;
}

bool autosavedWindow(int& width, int& height) {
    if (autosave.held.size() < headerLength) return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(autosave.held.data()) + headerLength - 8;
    width = static_cast<int>(static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    height = static_cast<int>(static_cast<uint32_t>(p[4]) << 24 | p[5] << 16 | p[6] << 8 | p[7]);
    return width > 0 && height > 0;
}

bool loadHeldAutosave() {
    Sections sections;
    if (autosave.held.empty() || checkFile(autosave.held, sections)) return false;
    MachinePart m;
    StateReader line{sections.at[3], sections.length[3]};
    int historyLength = line.within(static_cast<int>(line.word()), 0, historyCapacity - 1);
    const uint8_t* history = line.bytes(static_cast<size_t>(historyLength));
    bool typed = line.word() != 0;
    int typedLength = typed ? line.within(static_cast<int>(line.word()), 0, 255) : 0;
    int typedCursor = typed ? line.within(static_cast<int>(line.word()), 0, typedLength) : 0;
    const uint8_t* typedText = typed ? line.bytes(static_cast<size_t>(typedLength)) : nullptr;
    if (!readMachine(sections.at[0], sections.length[0], m) || line.failed || line.at != line.length) {
        setAside("not one of this story's games");
        return false;
    }
    StateReader screen6{sections.at[4], sections.length[4]};
    int mouseWindow = static_cast<int16_t>(screen6.word());
    if (screen6.failed || mouseWindow < -1 || mouseWindow > 7 ||
        !readV6State(sections.at[4] + screen6.at, sections.length[4] - screen6.at)) {
        setAside("damaged");
        return false;
    }
    // The undo ring and the screen check their own bytes; the machine, which cannot fail,
    // goes in last.
    if (!loadUndoRing(sections.at[1], sections.length[1]) || !loadScreenState(sections.at[2], sections.length[2])) {
        discardUndo();
        setAside("damaged");
        return false;
    }
    std::memcpy(loaded.storyImage, m.memory, m.blocks * blockSize);
    markAllWritten();   // replaced whole: the next undo snapshot codes every block
    // The transcript's file is not open in this run: the story is told it is off.
    loaded.storyImage[header::flags2Low] &= static_cast<uint8_t>(~1);
    // Version 6's canvas after the grid's screen, whose size velbrin-batch's canvas takes,
    // and its header after memory.
    putV6StateInPlace();
    mouse.window = mouseWindow;
    setStackDepth(m.depth);
    setFrameDepth(m.frames);
    for (int i = 0; i <= m.depth; ++i)
        valueStack[machine.stackTop + i] = static_cast<uint16_t>(m.stack[2 * i] << 8 | m.stack[2 * i + 1]);
    machine.pc = m.pc;
    machine.inputInstruction = m.pc;
    machine.argumentCount = m.argumentCount;
    machine.randomWordA = m.random[0];
    machine.randomWordB = m.random[1];
    machine.predictablePeriod = m.random[2];
    machine.predictableCounter = m.random[3];
    if (typed) setPendingLine(typedText, typedLength, typedCursor);
    setHistoryLines(history, historyLength);
    autosave.held.clear();
    autosave.held.shrink_to_fit();
    // The resumed state is what the file holds already.
    autosave.printedAtWrite = charactersPrinted;
    return true;
}

void writeAutosave() {
    if (autosave.enabled && !autosave.left && !autosave.holdOld) write(false, false);
}

void autosaveOnLeaving() {
    if (!autosave.enabled || autosave.left) return;
    if (!autosave.holdOld) write(true, true);
    autosave.left = true;
}

void finishAutosave() {
    if (!autosave.enabled || autosave.left || autosave.holdOld || machine.fatalStop) return;
    ::unlink(autosavePath().c_str());
}

}  // namespace velbrin
