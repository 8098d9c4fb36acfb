// The transcript: a plain byte copy of everything printed to the screen, following
// output stream 2 and the transcript bit of Flags 2.
#include "core/story.h"
#include "persist/persist.h"
#include "screen/output.h"

namespace velbrin {

bool transcriptActive = false;
FILE* transcriptFile = nullptr;

namespace {

FILE* openNamedTranscript() {
    const char* name = askFileName();
    if (!name[0]) return nullptr;
    FILE* file = std::fopen(name, "ab");
    if (!file) file = std::fopen(name, "wb");
    return file;
}

}  // namespace

bool openTranscriptFile() {
    // Set first: the prompt's echo passes through transcriptPutChar and must neither
    // prompt again nor be written.
    transcriptActive = true;
    transcriptFile = openNamedTranscript();
    transcriptActive = transcriptFile != nullptr;
    return transcriptActive;
}

void closeTranscriptFile() {
    if (!transcriptFile) return;
    int result = std::fclose(transcriptFile);
    transcriptFile = nullptr;
    if (result != 0) printMessage("Cannot Close Script File\n");
}

void transcriptPutChar(uint16_t code) {
    if (transcriptActive) {
        if (!transcriptBit()) {
            // The story cleared the bit itself: stop here, this code is not written.
            transcriptActive = false;
            setTranscriptBit(0);
            closeTranscriptFile();
            return;
        }
    } else if (transcriptBit()) {
        transcriptActive = true;
        FILE* file = openNamedTranscript();
        if (file) {
            transcriptFile = file;
            setTranscriptBit(1);
        } else {
            // The bit stays set, so the next code asks again.
            transcriptActive = false;
        }
    }
    if (code < 256 && transcriptActive && transcriptFile && !transcriptSuppressed)
        std::putc(code, transcriptFile);
}

}  // namespace velbrin
