// The transcript: a plain byte copy of everything printed to the screen, following
// output stream 2 and the transcript bit of Flags 2.
#include "core/story.h"
#include "persist/persist.h"
#include "screen/output.h"
#include "text/charset.h"

namespace velbrin {

TranscriptState transcript;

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
    transcript.transcriptActive = true;
    transcript.transcriptFile = openNamedTranscript();
    transcript.transcriptActive = transcript.transcriptFile != nullptr;
    return transcript.transcriptActive;
}

void closeTranscriptFile() {
    if (!transcript.transcriptFile) return;
    int result = std::fclose(transcript.transcriptFile);
    transcript.transcriptFile = nullptr;
    if (result != 0) printMessage("Cannot Close Script File\n");
}

void resetTranscript() {
    closeTranscriptFile();
    transcript = {};
}

void transcriptPutChar(uint16_t code) {
    if (transcript.transcriptActive) {
        if (!transcriptBit()) {
            // The story cleared the bit itself: stop here, this code is not written.
            transcript.transcriptActive = false;
            setTranscriptBit(0);
            closeTranscriptFile();
            return;
        }
    } else if (transcriptBit()) {
        transcript.transcriptActive = true;
        FILE* file = openNamedTranscript();
        if (file) {
            transcript.transcriptFile = file;
            setTranscriptBit(1);
        } else {
            // The bit stays set, so the next code asks again.
            transcript.transcriptActive = false;
        }
    }
    if (transcript.transcriptActive && transcript.transcriptFile && !output.transcriptSuppressed)
        writePlainText(code, transcript.transcriptFile);
}

}  // namespace velbrin
