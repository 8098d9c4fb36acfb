// Start-up and shutdown steps shared by the front ends.
#include "session/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/input.h"
#include "machine/state.h"
#include "machine/story.h"
#include "persist/autosave.h"
#include "screen/files.h"
#include "screen/grid.h"
#include "screen/output.h"

namespace velbrin {

void printUsage(const char* program) { std::fprintf(stderr, "Usage: %s gamefile [xoptions]\n", program); }

bool openStoryOrReport(const char* program, const char* path) {
    if (openStoryFile(path)) return true;
    const char* reason = openRefusal ? openRefusal : std::strerror(errno);
    const char* name = std::strrchr(program, '/');
    name = name ? name + 1 : program;
    std::fprintf(stderr, "%s: cannot open story file '%s': %s\n", name, path, reason);
    return false;
}

void terminationPrompt() {
    printMessage("\nVelbrin has terminated - press any key to quit");
    waitForKey();
}

namespace {

struct StopSignalState {
    volatile std::sig_atomic_t caught = 0;
    int wakeRead = -1;
    int wakeWrite = -1;
};

StopSignalState stopSignal;

static_assert(std::atomic_ref<uint64_t>::is_always_lock_free, "the signal handler stores the PC limit");

// Async-signal-safe: a flag, a lock-free store and a write.
void onStopSignal(int) {
    int saved = errno;
    stopSignal.caught = 1;
    // The loop then takes its slow path, where it looks at the flag.
    std::atomic_ref<uint64_t>(machine.pcLimit).store(0, std::memory_order_relaxed);
    if (stopSignal.wakeWrite >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t ignored = ::write(stopSignal.wakeWrite, &byte, 1);
    }
    errno = saved;
}

}  // namespace

void catchStopSignals() {
    if (stopSignal.wakeRead < 0) {
        int ends[2];
        if (::pipe(ends) == 0) {
            for (int fd : ends) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            // A full pipe must never block the handler; it is readable already then.
            ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
            stopSignal.wakeRead = ends[0];
            stopSignal.wakeWrite = ends[1];
        }
    }
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read returns, and the wait looks at the flag.
    for (int number : {SIGTERM, SIGHUP}) ::sigaction(number, &action, nullptr);
}

int stopSignalDescriptor() { return stopSignal.wakeRead; }

bool stopSignalCaught() { return stopSignal.caught != 0; }

void endAfterStopSignal() {
    // The words still held for wrapping belong on the screen and in the transcript.
    flushAllOutput();
    autosaveOnLeaving();
    endRunNow(0);
}

void endRunNow(int status) {
    // Quietly first: the ordinary close would print, and there is no screen to show it.
    closeTranscriptAtExit();
    closeRunFiles();
    std::exit(status);
}

void closeRunFiles() {
    closeTranscriptFile();
    resetCommandFiles();
    closeStoryFile();
}

}  // namespace velbrin
