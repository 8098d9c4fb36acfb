// Story image, block reading, memory accessors, packed addresses and header fields.
#pragma once
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace velbrin {

constexpr uint32_t blockSize = 512;
// Every address an accessor can form (packed addresses, table sums) is masked into this
// space; the image buffer covers it plus a little slack, so no access leaves the buffer.
constexpr uint32_t addressSpace = 1u << 20;
constexpr uint32_t addressMask = addressSpace - 1;
constexpr uint32_t imageSlack = 64;

// The loaded story: its image and the file it came from.
struct LoadedStory {
    // The story file's Z-code as read whole at opening; restart, verify and saves use it,
    // so nothing done to the file later matters. Empty when no story is open.
    std::vector<uint8_t> storyFile;
    std::string storyPath;              // as given on the command line
    std::string title, author;          // from a Blorb's metadata
    std::vector<uint8_t> frontispiece;  // a Blorb's frontispiece picture, PNG or JPEG
    bool frontispieceIsJpeg = false;
    const char* refusal = nullptr;      // what the file is when it holds no story to run
    // addressSpace + imageSlack bytes, zero past the story's own bytes.
    uint8_t storyImage[addressSpace + imageSlack];
    // A flag per byte of the image: written since the undo snapshot last looked
    // (markWritten). Beside the image, so that a write marks with one store at the
    // address the write itself formed; only the pages of the bytes written are touched.
    uint8_t writtenBytes[addressSpace];
    // Set when the whole image has been replaced (markAllWritten).
    bool allWritten = true;
    uint32_t imageBlocks = 0;           // blocks loaded from the story file
    uint32_t imageSize = 0;             // imageBlocks * 512; addresses at or past it are outside the story
    uint16_t loadedDynamicBlocks = 0;   // dynamicBlockCount as computed at load (undo uses it)
    // Where dynamic memory ends, as the header said at load: the story writes only below it.
    uint32_t dynamicSize = 0;
    int versionShift = 1;               // packed-address shift: 1, 2 or 3
    // Where the global variables lie, as the header said when the story was placed in the
    // image (loading, restart, restore, undo): stories do not move them, and the loop reads
    // a global without the header's word. Global v (16 and up, past 255 for the indirect
    // opcodes) is the word at globalsBase + 2v.
    uint32_t globalsBase = 0;
};
extern LoadedStory loaded;

// Nothing of an earlier story is left in the image; the open file stays.
void resetImage();

// The watch that decoded instructions keep on the image: the lowest address that a
// decoded record covers (a write at or above it may reach decoded code), and the decoder's
// steps that drop the records a write covers and, when the whole image is replaced
// (loading, restart, restore, undo), every record. The steps are defined with the decoder
// (loop/decoded.cpp).
extern uint32_t decodedFloor;
void noteCodeRange(uint32_t start, uint32_t length);
void dropDecoded();
inline void noteCodeWrite(uint32_t address, uint32_t length) {
    if (address + length > decodedFloor) [[unlikely]] noteCodeRange(address, length);
}

// The story's own writes take a closer look only at or above writeFloor: the lower of the
// decoded floor and the end of dynamic memory, so that the one comparison serves both.
extern uint32_t writeFloor;
inline void setDecodedFloor(uint32_t floor) {
    decodedFloor = floor;
    writeFloor = floor < loaded.dynamicSize ? floor : loaded.dynamicSize;
}
// Takes the end of dynamic memory from the header as it stands (a story just placed in
// the image); the story's later writes to that header word do not move it.
void fixDynamicMemory();
// Takes globalsBase from the header as it stands.
void fixGlobals();
// The closer look, before the write: drops the decoded records the length bytes at address
// reach, or, when they reach past dynamic memory, raises the fatal error and keeps the
// bytes there, which the next look or the fatal error's display puts back. The write itself
// goes on: a decision on the hot path (skip or redirect it) costs the whole loop host
// instructions, measured with callgrind.
[[gnu::cold]] void checkStoryWrite(uint32_t address, uint32_t length);
// Puts back the bytes of the last refused write, if any.
void undoRefusedWrite();
// The fatal error of a story's write at address, past dynamic memory.
[[gnu::cold]] void refuseStoryWrite(uint32_t address);

// What writes to the image leave for the undo snapshot, which codes again only the blocks
// written since it last looked: the byte a write begins at is marked (a word's second
// byte lies in the same block or at the start of the next, which the snapshot takes as
// written too), so that a write costs one store. Writes outside writeByte and writeWord
// (the interpreter's own into the header, whole tables) mark their range; restart,
// restore, undo and loading mark everything. The global variables' table is not marked
// at all (writeGlobalWord): the snapshot always codes its blocks.
inline void markWritten(uint32_t address) { loaded.writtenBytes[address & addressMask] = 1; }
void markWrittenRange(uint32_t address, uint32_t length);
void markAllWritten();

struct BlockPos {
    uint16_t block;
    uint16_t offset;
};

inline uint8_t readByte(uint32_t address) { return loaded.storyImage[address & addressMask]; }
inline uint16_t readWord(uint32_t address) {
    address &= addressMask;
    // One load and a byte swap: the slack keeps address + 1 inside the buffer.
    uint16_t w;
    std::memcpy(&w, loaded.storyImage + address, 2);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap16(w);
    return w;
}
inline uint16_t readWordAtPos(uint16_t block, uint16_t offset) {
    return readWord(static_cast<uint32_t>(block) * blockSize + offset);
}
// The story's writes: only into dynamic memory, and they drop the decoded instructions they
// reach (stories may rewrite their own code there). Every write of the story's bytes but the
// global variables' ends in putByte or putWord (address masked), after the look at the write
// floor or one that covers it; they mark the byte written for the undo snapshot.
inline void putByte(uint32_t address, uint16_t value) {
    loaded.storyImage[address] = static_cast<uint8_t>(value);
    markWritten(address);
}
inline void putWord(uint32_t address, uint16_t value) {
    loaded.storyImage[address] = static_cast<uint8_t>(value >> 8);
    loaded.storyImage[(address + 1) & addressMask] = static_cast<uint8_t>(value);
    markWritten(address);
}
inline void writeByte(uint32_t address, uint16_t value) {
    address &= addressMask;
    if (address + 1 > writeFloor) [[unlikely]] checkStoryWrite(address, 1);
    putByte(address, value);
}
inline void writeWord(uint32_t address, uint16_t value) {
    address &= addressMask;
    if (address + 2 > writeFloor) [[unlikely]] checkStoryWrite(address, 2);
    putWord(address, value);
}
// writeByte and writeWord of a table address (below 65536) that say whether the write
// took the closer look, after which the run may have stopped or the decoded code changed;
// without it, neither happened. Below 65536 a word's second byte needs no mask, so the
// word is one store.
inline bool writeByteLooks(uint16_t address, uint16_t value) {
    const bool closer = address + 1u > writeFloor;
    if (closer) [[unlikely]] checkStoryWrite(address, 1);
    putByte(address, value);
    return closer;
}
inline bool writeWordLooks(uint16_t address, uint16_t value) {
    const bool closer = address + 2u > writeFloor;
    if (closer) [[unlikely]] checkStoryWrite(address, 2);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap16(value);
    std::memcpy(loaded.storyImage + address, &value, 2);
    markWritten(address);
    return closer;
}
// A word of the global variables' table (variables 16 to 255), which the undo snapshot
// always codes afresh: no mark, so the loop's stores to globals stay as they were.
inline void writeGlobalWord(uint32_t address, uint16_t value) {
    address &= addressMask;
    if (address + 2 > writeFloor) [[unlikely]] checkStoryWrite(address, 2);
    loaded.storyImage[address] = static_cast<uint8_t>(value >> 8);
    loaded.storyImage[(address + 1) & addressMask] = static_cast<uint8_t>(value);
}
inline uint8_t* blockPointer(uint32_t block) { return loaded.storyImage + ((block * blockSize) & addressMask); }
inline bool insideStory(uint32_t address) { return address < loaded.imageSize; }

// Byte offsets of the header fields (the first 64 bytes of block 0).
namespace header {
constexpr uint32_t version = 0x00;
constexpr uint32_t flags1 = 0x01;
constexpr uint32_t highMemory = 0x04;            // word: where high memory begins
constexpr uint32_t startPc = 0x06;               // word
constexpr uint32_t dictionary = 0x08;            // word
constexpr uint32_t objectTable = 0x0A;           // word
constexpr uint32_t globals = 0x0C;               // word
constexpr uint32_t staticMemory = 0x0E;          // word: where dynamic memory ends
constexpr uint32_t flags2 = 0x10;                // word
constexpr uint32_t flags2Low = 0x11;             // its low byte: transcript and fixed-pitch bits
constexpr uint32_t abbreviations = 0x18;         // word
constexpr uint32_t fileLength = 0x1A;            // word, scaled by the version
constexpr uint32_t checksum = 0x1C;              // word
constexpr uint32_t interpreterNumber = 0x1E;
constexpr uint32_t interpreterVersion = 0x1F;
constexpr uint32_t screenRows = 0x20;
constexpr uint32_t screenColumns = 0x21;
constexpr uint32_t screenWidthUnits = 0x22;      // word
constexpr uint32_t screenHeightUnits = 0x24;     // word
constexpr uint32_t fontWidthUnits = 0x26;
constexpr uint32_t fontHeightUnits = 0x27;
constexpr uint32_t routinesOffset = 0x28;        // word, versions 6 and 7
constexpr uint32_t stringsOffset = 0x2A;         // word, versions 6 and 7
constexpr uint32_t defaultBackground = 0x2C;
constexpr uint32_t defaultForeground = 0x2D;
constexpr uint32_t terminatingKeys = 0x2E;       // word, versions 5 and later: 0 for none
constexpr uint32_t alphabetTable = 0x34;         // word, versions 5 and later: 0 for the default
constexpr uint32_t standardRevision = 0x32;      // major, then minor at 0x33
constexpr uint32_t extensionTable = 0x36;        // word: the header extension table, 0 for none
}  // namespace header

// Words of the header extension table (word 0 counts the words that follow).
namespace headerExtension {
constexpr int mouseX = 1;
constexpr int mouseY = 2;
constexpr int unicodeTable = 3;
constexpr int flags3 = 4;
constexpr int trueForeground = 5;   // the default colours as 15-bit true colours
constexpr int trueBackground = 6;
}  // namespace headerExtension

inline int storyVersion() { return loaded.storyImage[header::version]; }
inline bool isVersion4Plus() { return loaded.storyImage[header::version] >= 4; }
inline bool isVersion5Plus() { return loaded.storyImage[header::version] >= 5; }
inline uint8_t flags1() { return loaded.storyImage[header::flags1]; }
inline uint16_t startAddress() { return readWord(header::startPc); }
inline uint16_t dictionaryAddress() { return readWord(header::dictionary); }
inline uint16_t objectTableAddress() { return readWord(header::objectTable); }
inline uint16_t globalsAddress() { return readWord(header::globals); }
inline uint16_t abbreviationsAddress() { return readWord(header::abbreviations); }
inline uint16_t fileLengthWord() { return readWord(header::fileLength); }
inline uint16_t checksumWord() { return readWord(header::checksum); }
inline bool hasRoutineOffsets() { int v = storyVersion(); return v == 6 || v == 7; }
inline uint16_t routinesOffset() { return hasRoutineOffsets() ? readWord(header::routinesOffset) : 0; }
inline uint16_t stringsOffset() { return hasRoutineOffsets() ? readWord(header::stringsOffset) : 0; }
// The rows the header gives; a story that writes 0 there still has one.
inline int screenRows() { return loaded.storyImage[header::screenRows] ? loaded.storyImage[header::screenRows] : 1; }
inline int screenColumns() { return loaded.storyImage[header::screenColumns]; }
inline uint16_t dynamicBlockCount() { return static_cast<uint16_t>((readWord(header::staticMemory) + 511u) / 512u); }
inline int transcriptBit() { return loaded.storyImage[header::flags2Low] & 1; }
inline int fixedPitchBit() { return (loaded.storyImage[header::flags2Low] >> 1) & 1; }
void setScreenSize(int rows, int columns);
void setTranscriptBit(int on);
void markTranscriptFailure();
// False when the display cannot show colours (the window set-up finds out): then
// writeIdentification tells stories of version 5 and later that colours are unavailable.
extern bool displayHasColour;
// False while undo is off (setUndoLevels keeps it): then writeIdentification clears the
// bit by which a story of version 5 and later asks for undo.
extern bool undoAvailable;
// True when the story has sounds beyond the bleeps and an output for them (the sound
// module finds out before the load): then the header offers them.
extern bool soundAvailable;
// True when the front end offers a mouse (set before the load): then the bit by which a
// story of version 5 and later asks for it (Flags 2 bit 5) stays.
extern bool mouseAvailable;
// Word `word` of the header extension, when the table has it (its word 0 counts them).
void writeHeaderExtensionWord(int word, uint16_t value);
// The default colours that the header reports in version 5 and later: the front end's text
// and page colours, as Z-machine colour numbers and as 15-bit true colours (the header
// extension's words 5 and 6). Sets them and rewrites the header.
void reportDefaultColours(uint8_t foreground, uint8_t background, uint16_t trueForeground, uint16_t trueBackground);
void writeIdentification();
// Bytes 0x32 and 0x33, which every version gets before its first instruction.
void writeStandardRevision();
void markSplitScreenAvailable();
uint32_t storyFileLength();   // the file length the header states (word 0x1A scaled), 0 if none

// Packed addresses are scaled by 2 to this power: 1, 2 or 3 by the version (1 to 8).
constexpr int packedAddressShift(int version) { return version <= 3 ? 1 : version <= 7 ? 2 : 3; }

inline uint32_t unpackRoutineAddress(uint16_t packed) {
    return (static_cast<uint32_t>(packed) << loaded.versionShift) + 8u * routinesOffset();
}
inline uint32_t unpackStringAddress(uint16_t packed) {
    return (static_cast<uint32_t>(packed) << loaded.versionShift) + 8u * stringsOffset();
}

// Reads blocks of storyFile; reports failure by message and haltRequested.
void readBlocks(uint32_t first, uint32_t count, uint8_t* destination);
// Copies one block of the story file into the destination, zeros past its end; false
// when no story is open.
bool storyFileBlock(uint32_t block, uint8_t* destination);

// Reads the story file (or a Blorb's Z-code) whole. False with errno set when it cannot
// be read; false with openRefusal naming what it is for a pipe, device or socket.
bool openStoryFile(const char* path);
extern const char* openRefusal;
// The reading step of openStoryFile, for a file already open: fileSize bytes long.
bool readStoryFrom(FILE* file, uint64_t fileSize);
void closeStoryFile();
// The Blorb metadata's title ("TITLE by AUTHOR" when it names one), else the story
// file's base name without its extension.
std::string storyTitle();
// The story file's name without its directory and last extension; empty when none.
std::string storyBaseName();
// Reads the opened story file into the image, which resetImage has cleared: false when the
// file is refused before anything is read (the message given). A header that does not fit
// the story is refused too, after the image is read. A screen size above 0 goes into the
// new header.
bool loadImage(int keepRows, int keepColumns);
void verifyStory();

[[noreturn]] void exitOutOfMemory();
void* allocateZeroedOrExit(size_t size);

}  // namespace velbrin
