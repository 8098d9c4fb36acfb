// A story's whole run, from the start-over step to the closing prompt.
#include "loop/loop.h"
#include "machine/state.h"
#include "persist/autosave.h"
#include "screen/files.h"
#include "screen/output.h"
#include "session/run.h"
#include "session/session.h"

namespace velbrin {

void runStory(const LoopOptions& options) {
    resetTranscript();
    // The start clears the screen from version 4, so what the player should see comes after.
    if (!options.resumed) {
        reinitialise(true);
        if (options.banner) printBanner();
    }
    showDeferredMessages();
    uint64_t ran = runInstructionLoop(options);
    if (stopSignalCaught()) endAfterStopSignal();
    finishAutosave();
    if (options.instructionLimit && ran >= options.instructionLimit && !machine.haltRequested)
        stopAtInstructionLimit(options.instructionLimit);
    // Words still held for wrapping belong on the screen before the closing line.
    flushAllOutput();
    terminationPrompt();
    closeRunFiles();
}

}  // namespace velbrin
