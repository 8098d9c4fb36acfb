// The transcript: what the player saw, as UTF-8 lines, following output stream 2 and the
// transcript bit of Flags 2. Spaces are held back until something follows them on the
// line, so no line ends in one; each line goes to disk when it ends, and the partial line
// at every input, so a killed program loses nothing already shown.
#include <cerrno>
#include <cstring>

#include "chars/charset.h"
#include "machine/story.h"
#include "screen/files.h"
#include "screen/output.h"

namespace velbrin {

TranscriptState transcript;

namespace {

FILE* openNamedTranscript() {
    const char* name = askFileName(FileKind::transcript, FileUse::append);
    if (!name[0]) return nullptr;
    FILE* file = std::fopen(name, "ab");
    // An open cut short by a stop signal (a named pipe with no reader) is not tried again:
    // the program is ending.
    if (!file && errno != EINTR) file = std::fopen(name, "wb");
    if (file) {
        std::snprintf(transcript.fileName, sizeof transcript.fileName, "%s", name);
    } else {
        tellFileProblem("[Cannot open the transcript \"%s\": %s.]\n", name, std::strerror(errno));
    }
    return file;
}

// Stops the transcript for good after a failed write; the bit goes too, so the story
// sees it off and nothing reopens it.
void stopAfterFailedWrite() {
    int reason = transcript.writeError;
    transcript.writeError = 0;
    transcript.transcriptActive = false;
    transcript.heldSpaces = 0;
    setTranscriptBit(0);
    if (transcript.transcriptFile) std::fclose(transcript.transcriptFile);
    transcript.transcriptFile = nullptr;
    tellFileProblem("[The transcript \"%s\" has stopped: %s.]\n", transcript.fileName, std::strerror(reason));
}

void noteWriteFailure() {
    if (!transcript.writeError) transcript.writeError = errno ? errno : EIO;
}

void writeCode(uint16_t code) {
    char bytes[3];
    int count = plainTextBytes(code, bytes);
    if (count == 0) return;
    FILE* file = transcript.transcriptFile;
    if (code == ' ') {
        ++transcript.heldSpaces;
        return;
    }
    if (code == codeNewLine) {
        transcript.heldSpaces = 0;
        if (std::fputc('\n', file) == EOF || std::fflush(file) != 0) noteWriteFailure();
        return;
    }
    for (; transcript.heldSpaces > 0; --transcript.heldSpaces) std::fputc(' ', file);
    if (std::fwrite(bytes, 1, static_cast<size_t>(count), file) != static_cast<size_t>(count)) noteWriteFailure();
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
    // Spaces still held would end the last line.
    transcript.heldSpaces = 0;
    int result = std::fclose(transcript.transcriptFile);
    transcript.transcriptFile = nullptr;
    if (result != 0) printMessage("Cannot Close Script File\n");
}

void closeTranscriptAtExit() {
    if (!transcript.transcriptFile) return;
    std::fclose(transcript.transcriptFile);
    transcript.transcriptFile = nullptr;
    transcript.transcriptActive = false;
}

void flushTranscript(bool sayFailureNow) {
    if (!transcript.transcriptFile) return;
    if (!transcript.writeError && std::fflush(transcript.transcriptFile) != 0) noteWriteFailure();
    if (transcript.writeError && sayFailureNow) stopAfterFailedWrite();
}

void resetTranscript() {
    closeTranscriptFile();
    transcript = {};
}

namespace {

// Kept apart so that the test in transcriptPutChar needs no stack frame.
[[gnu::noinline]] void followTranscript(uint16_t code) {
    if (transcript.transcriptActive) {
        if (!transcriptBit()) {
            // The story cleared the bit itself: stop here, this code is not written.
            transcript.transcriptActive = false;
            setTranscriptBit(0);
            closeTranscriptFile();
            return;
        }
        // Said at the start of what follows the failed write, never inside a line.
        if (transcript.writeError) {
            stopAfterFailedWrite();
            return;
        }
    } else if (transcriptBit()) {
        transcript.transcriptActive = true;
        FILE* file = openNamedTranscript();
        if (file) {
            transcript.transcriptFile = file;
            setTranscriptBit(1);
        } else {
            // Said once; the bit goes, or every character would ask again.
            transcript.transcriptActive = false;
            setTranscriptBit(0);
        }
    }
    if (transcript.transcriptActive && transcript.transcriptFile && !output.transcriptSuppressed) writeCode(code);
}

}  // namespace

void transcriptPutChar(uint16_t code) {
    // Every character printed comes here; with no transcript these two tests are all.
    if (transcriptFollowing()) followTranscript(code);
}

}  // namespace velbrin
