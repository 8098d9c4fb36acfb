// Start-up and shutdown steps shared by the front ends.
#include "core/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/machine.h"
#include "core/story.h"
#include "persist/persist.h"
#include "screen/grid.h"
#include "screen/output.h"

namespace velbrin {

void printUsage(const char* program) { std::fprintf(stderr, "Usage: %s gamefile [xoptions]\n", program); }

bool openStoryOrReport(const char* program, const char* path) {
    if (openStoryFile(path)) return true;
    int reason = errno;
    const char* name = std::strrchr(program, '/');
    name = name ? name + 1 : program;
    std::fprintf(stderr, "%s: cannot open story file '%s': %s\n", name, path, std::strerror(reason));
    return false;
}

void terminationPrompt() {
    printMessage("\nVelbrin has terminated - press any key to quit");
    waitForKey();
}

// A story stopped by the instruction limit ends like one stopped by a fatal error.
static void stopAtLimit(uint64_t limit) {
    static char message[64];
    std::snprintf(message, sizeof message, "Fatal: stopped after %llu instructions",
                  static_cast<unsigned long long>(limit));
    fatalError(message);
}

void runStory(const LoopOptions& options) {
    showDeferredMessages();
    resetTranscript();
    reinitialise(true);
    uint64_t ran = runInstructionLoop(options);
    if (options.instructionLimit && ran >= options.instructionLimit && !machine.haltRequested)
        stopAtLimit(options.instructionLimit);
    // Words still held for wrapping belong on the screen before the closing line.
    flushAllOutput();
    terminationPrompt();
    closeTranscriptFile();
    resetCommandFiles();
    closeStoryFile();
}

}  // namespace velbrin
