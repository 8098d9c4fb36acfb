// Loading, and the steps that start a story over: restart, restore, undo.
#include "session/session.h"

#include "input/input.h"
#include "input/mouse.h"
#include "machine/state.h"
#include "machine/story.h"
#include "persist/autosave.h"
#include "persist/persist.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/windows.h"
#include "sound/sound.h"
#include "text/parse.h"
#include "text/text.h"

namespace velbrin {

void loadStory() {
    // Nothing of an earlier story may survive into this one.
    resetImage();
    resetMachine();
    dropDecoded();
    forgetDictionaryIndex();
    resetInput();
    discardUndo();
    resetAllOutput();
    resetWindows();
    resetTranscript();
    resetCommandFiles();
    resetSaveFile();
    // A window that already exists keeps its size in the new header.
    bool sized = grid.gridSized && grid.gridRows > 0;
    if (!loadImage(sized ? grid.gridRows : 0, grid.gridColumns)) return;
    buildDictionaryIndex(dictionaryAddress());
    initTextCodec();
    seedRandom();
}

namespace {

// The transcript and fixed-pitch bits of Flags 2 belong to the player's session, not to the
// game that restart, restore or undo bring back: they stay as the story last set them.
template <typename Replace>
bool keepingSessionBits(Replace replaceDynamicMemory) {
    const uint8_t kept = loaded.storyImage[header::flags2Low] & 3;
    bool replaced = replaceDynamicMemory();
    if (replaced)
        loaded.storyImage[header::flags2Low] = static_cast<uint8_t>((loaded.storyImage[header::flags2Low] & ~3) | kept);
    return replaced;
}

}  // namespace

void restartStory() {
    newLine();
    keepingSessionBits([] {
        for (uint32_t block = 0; block < dynamicBlockCount(); ++block) readBlocks(block, 1, blockPointer(block));
        markAllWritten();
        return true;
    });
    writeIdentification();
    reinitialise(true);
}

void restoreGame() {
    bool restored = keepingSessionBits(loadSavedGame);
    if (restored) reinitialise(false);
    giveResult(restored, 2);
}

void restoreUndo() {
    bool restored = keepingSessionBits(loadUndoSnapshot);
    if (restored) reinitialise(false);
    storeResult(restored ? 2 : 0);
}

bool resumeFromAutosave() {
    if (!loadHeldAutosave()) return false;
    // Memory was replaced, and code may lie there.
    dropDecoded();
    return true;
}

void reinitialise(bool startOver) {
    // Restart, restore and undo have replaced dynamic memory, and code may lie there.
    dropDecoded();
    // Nothing the story started before plays on, nor calls its routine.
    stopAllSounds();
    fixGlobals();
    if (startOver) {
        resetStack();
        resetMouse();
        if (storyVersion() == 6) {
            // Version 6 starts in a routine of its own: no frame, locals from its header.
            machine.pc = unpackRoutineAddress(startAddress());
            machine.argumentCount = 0;
            int locals = fetchByte();
            if (locals > 15) locals = 15;
            for (int i = 0; i < locals; ++i) pushWord(0);
            setTopLevelLocals(locals);
        } else {
            uint16_t start = startAddress();
            setPC(static_cast<uint16_t>(start / blockSize), static_cast<int16_t>(start % blockSize));
        }
    } else {
        settleFrameWords();
    }
    resetOutput();
    if (isVersion4Plus()) {
        writeIdentification();
    } else {
        markSplitScreenAvailable();
        writeStandardRevision();
    }
    // Versions 4 and later begin on a clear screen, but a failed load's message stays.
    startWindows(startOver && isVersion4Plus() && !machine.haltRequested);
}

}  // namespace velbrin
