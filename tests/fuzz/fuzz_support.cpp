#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "machine/state.h"
#include "machine/story.h"
#include "persist/persist.h"
#include "screen/files.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "session/session.h"

namespace velbrin::fuzz {

void (*echoHook)(uint16_t code) = nullptr;
static std::string keyScript;
static size_t keyPos = 0;

void setKeys(std::string_view keys) {
    keyScript.assign(keys);
    keyPos = 0;
}

void loadFromMemory(const uint8_t* data, size_t size) {
    unload();
    // Through the reader of story files, so that Blorb-shaped inputs are taken apart.
    static const uint8_t zero = 0;
    if (FILE* file = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : nullptr) {
        readStoryFrom(file, size);
        std::fclose(file);
    } else {
        loaded.storyFile.assign(&zero, &zero + 1);
    }
    // Each input starts on a fresh grid: nothing of the previous run may steer this one.
    allocateGrid();
    resetGrid();
    morePromptEnabled = false;
    loadStory();
    sizeGrid(24, 80);
}

void unload() {
    resetTranscript();
    closeStoryFile();
}

void enterScratchFolder() {
    static bool done = false;
    if (done) return;
    done = true;
    char pattern[] = "/tmp/velbrin-fuzz-XXXXXX";
    if (!mkdtemp(pattern) || chdir(pattern) != 0) std::abort();
    // The names typed at the prompt are the scratch folder's, not a story's folder at home.
    setSaveDirectory(".");
}

}  // namespace velbrin::fuzz

namespace velbrin {

void renderRow(int row) {
    if (row >= 0 && row < grid.gridRows) grid.screenLines[row].flags &= static_cast<uint8_t>(~lineDirty);
}
void scrollCopyUp(int) {}
int charPixelWidth(int) { return 1; }
int textAreaWidth() { return grid.gridColumns; }
void ringBell() {}
bool canShowCharacter(uint16_t) { return true; }
void echoPutChar(uint16_t code) {
    if (fuzz::echoHook) fuzz::echoHook(code);
}
void echoText(const uint16_t* codes, int n) {
    for (int i = 0; i < n; ++i) echoPutChar(codes[i]);
}

// Version 6 draws on a screen of a character a pixel, as velbrin-batch's, that keeps nothing.
void v6ScreenPixels(int& width, int& height) {
    width = grid.gridColumns;
    height = grid.gridRows;
}
void v6FontCell(int, uint16_t, int& height, int& width) { height = width = 1; }
int v6TextWidth(const uint16_t*, int n, int, uint16_t) { return n; }
void v6PaintRect(const PixelRect&, uint16_t) {}
void v6PaintText(int, int, const uint16_t*, int, int, uint16_t, uint16_t, int, const PixelRect&) {}
void v6PaintScroll(const PixelRect&, int, int) {}
void v6PaintPixels(int, int, int, int, const uint32_t*, const PixelRect&) {}
uint16_t v6PixelColour(int, int) { return 0x7FFF; }
bool v6ShowsPictures() { return false; }
const uint32_t* v6ReadCanvas(int& width, int& height, int& top, int& bottom) {
    width = height = top = bottom = 0;
    return nullptr;
}
void v6PutCanvas(int, int, const uint32_t*) {}

// A 0 in the script is a timed wait running out (keyTimeout), so timed input is fuzzed
// too; the clock stands still, the deadlines are never reached otherwise.
int64_t keyClock() { return 0; }
uint8_t nextKeyFromUser(int64_t) {
    if (fuzz::keyPos >= fuzz::keyScript.size()) {
        machine.haltRequested = true;
        return keyReturn;
    }
    return static_cast<uint8_t>(fuzz::keyScript[fuzz::keyPos++]);
}

}  // namespace velbrin
