// The story image: loading in blocks, header fields and identification, restart, verify.
#include "core/story.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/machine.h"
#include "input/input.h"
#include "persist/persist.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/windows.h"
#include "text/parse.h"
#include "text/text.h"

namespace velbrin {

LoadedStory loaded;
bool displayHasColour = true;

static uint8_t headerBuffer[blockSize];

// ---------------------------------------------------------------------------------------
// Header fields

// The size in characters, and the same again in units of one character (low bytes).
static void writeScreenSize(uint8_t rowsLess1, uint8_t columns) {
    loaded.storyImage[header::screenRows] = loaded.storyImage[header::screenHeightUnits + 1] = rowsLess1;
    loaded.storyImage[header::screenColumns] = loaded.storyImage[header::screenWidthUnits + 1] = columns;
}

void setScreenSize(int rows, int columns) {
    writeScreenSize(static_cast<uint8_t>(rows - 1), static_cast<uint8_t>(columns));
}

void setTranscriptBit(int on) {
    if (on) loaded.storyImage[header::flags2Low] |= 1;
    else loaded.storyImage[header::flags2Low] &= static_cast<uint8_t>(~1);
}

void markTranscriptFailure() { writeWord(header::flags2, 0x0400); }

// The extension table's words that the interpreter owns: no mouse position, no Flags 3
// features. Only words that the table's own count says exist are written, and only
// inside the story.
static void writeHeaderExtension() {
    uint32_t table = readWord(header::extensionTable);
    if (table == 0 || table + 2 > loaded.imageSize) return;
    uint16_t words = readWord(table);
    for (int w : {headerExtension::mouseX, headerExtension::mouseY, headerExtension::flags3}) {
        uint32_t at = table + 2u * static_cast<uint32_t>(w);
        if (w <= words && at + 2 <= loaded.imageSize) writeWord(at, 0);
    }
}

void writeIdentification() {
    uint8_t& flags = loaded.storyImage[header::flags1];
    loaded.storyImage[header::interpreterNumber] = 2;
    loaded.storyImage[header::interpreterVersion] = 0x41;
    // The revision of the public standard whose story-visible behaviour Velbrin follows.
    loaded.storyImage[header::standardRevision] = 1;
    loaded.storyImage[header::standardRevision + 1] = 1;
    if (isVersion4Plus()) {
        flags = static_cast<uint8_t>((flags & 0x42) | 0x1D);
        if (isVersion5Plus() && !displayHasColour) flags &= static_cast<uint8_t>(~1);
    } else {
        flags = static_cast<uint8_t>((flags & 0x8F) | 0x60);
    }
    if (isVersion5Plus()) {
        loaded.storyImage[header::screenWidthUnits] = 0;
        loaded.storyImage[header::screenHeightUnits] = 0;
        loaded.storyImage[header::fontWidthUnits] = 1;
        loaded.storyImage[header::fontHeightUnits] = 1;
        loaded.storyImage[header::defaultBackground] = 9;
        loaded.storyImage[header::defaultForeground] = 2;
        // No pictures (bit 3), mouse (bit 5) or sound (bit 7) for stories to ask for.
        loaded.storyImage[header::flags2Low] &= static_cast<uint8_t>(~0xA8);
        writeHeaderExtension();
        // The story asks for undo with this bit; it stays only while undo is on.
        if (undoLevels() == 0) loaded.storyImage[header::flags2Low] &= static_cast<uint8_t>(~0x10);
    }
}

void markSplitScreenAvailable() {
    if (!isVersion4Plus()) loaded.storyImage[header::flags1] |= 0x20;
}

static uint32_t lengthScale(int version) { return version <= 3 ? 2 : version <= 5 ? 4 : 8; }

uint32_t storyFileLength() {
    int version = storyVersion();
    if (version < 3) return 0;
    return fileLengthWord() * lengthScale(version);
}

// The length loading and verify work with: the header's, or the file's own size when the
// header gives none (some early stories carry no length).
static uint32_t effectiveLength() {
    uint32_t length = storyFileLength();
    return length ? length : loaded.storyFileSize;
}

// ---------------------------------------------------------------------------------------
// Block reading

// Seeks and reads; returns the bytes that arrived, or -1 when the seek failed.
static long readFromFile(uint32_t first, uint32_t count, uint8_t* destination) {
    if (!loaded.storyFile || std::fseek(loaded.storyFile, static_cast<long>(first) * blockSize, SEEK_SET) != 0) return -1;
    return static_cast<long>(std::fread(destination, 1, static_cast<size_t>(count) * blockSize, loaded.storyFile));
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
    uint8_t rows = loaded.storyImage[header::screenRows];
    uint8_t columns = loaded.storyImage[header::screenColumns];
    long got = readFromFile(first, count, destination);
    if (got < 0) {
        fatalError("Failed to Seek required Blocks\n");
    } else if (static_cast<uint32_t>(got) / blockSize + 1 < count) {
        // A last block that the file ends inside counts as missing but is allowed.
        fatalError("Failed to Read required Blocks\n");
    }
    writeScreenSize(rows, columns);
}

// ---------------------------------------------------------------------------------------
// Opening and loading

bool openStoryFile(const char* path) {
    closeStoryFile();
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    struct stat info;
    if (fstat(fileno(file), &info) != 0) {
        int saved = errno;
        std::fclose(file);
        errno = saved;
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        std::fclose(file);
        errno = EISDIR;
        return false;
    }
    loaded.storyFile = file;
    loaded.storyFileSize = info.st_size > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(info.st_size);
    return true;
}

void closeStoryFile() {
    if (loaded.storyFile) std::fclose(loaded.storyFile);
    loaded.storyFile = nullptr;
}

void resetImage() {
    std::memset(loaded.storyImage, 0, sizeof loaded.storyImage);
    loaded.imageBlocks = 0;
    loaded.imageSize = 0;
    loaded.loadedDynamicBlocks = 0;
    loaded.versionShift = 1;
}

void loadStory() {
    // Nothing of an earlier story may survive into this one.
    resetImage();
    std::memset(headerBuffer, 0, sizeof headerBuffer);
    resetMachine();
    forgetDictionaryIndex();
    resetInput();
    discardUndo();
    resetAllOutput();
    resetWindows();
    resetTranscript();
    resetCommandFiles();
    resetSaveFile();

    readBlocks(0, 1, headerBuffer);
    int version = headerBuffer[0];
    if (version < 1 || version > 8) {
        fatalError("Velbrin file with bad version number (not 1 through 8)");
        return;
    }
    loaded.versionShift = packedAddressShift(version);

    std::memcpy(loaded.storyImage, headerBuffer, blockSize);
    loaded.loadedDynamicBlocks = dynamicBlockCount();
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
    if (grid.gridSized && grid.gridRows > 0) setScreenSize(grid.gridRows, grid.gridColumns);

    buildDictionaryIndex(dictionaryAddress());
    initTextCodec();
    seedRandom();
}

// ---------------------------------------------------------------------------------------
// restart and verify

void restartStory() {
    newLine();
    for (uint32_t block = 0; block < dynamicBlockCount(); ++block) readBlocks(block, 1, blockPointer(block));
    writeIdentification();
    reinitialise(true);
}

void verifyStory() {
    uint32_t end = effectiveLength();
    uint16_t sum = 0;
    bool complete = true;
    uint8_t buffer[blockSize];
    for (uint32_t block = 0; block * blockSize < end && end > 64; ++block) {
        std::memset(buffer, 0, sizeof buffer);
        long got = readKeepingScreenSize(block, 1, buffer);
        if (got < 0) {
            complete = false;
            break;
        }
        uint32_t from = block == 0 ? 64 : 0;
        uint32_t to = std::min<uint32_t>(blockSize, end - block * blockSize);
        // A file that ends before its stated length cannot pass.
        if (static_cast<uint32_t>(got) < to) complete = false;
        for (uint32_t i = from; i < to; ++i) sum = static_cast<uint16_t>(sum + buffer[i]);
        if (!complete) break;
    }
    branchOn(complete && sum == checksumWord());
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
