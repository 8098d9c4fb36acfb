// Command files: output stream 4 writes each command line read, as typed, one a line;
// input stream 1 reads such a file back as the keys of read and read_char until it ends.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "persist/persist.h"
#include "screen/frontend.h"
#include "screen/output.h"
#include "text/charset.h"

namespace velbrin {

CommandFileState commandFiles;

namespace {

void closeFile(FILE*& file) {
    if (!file) return;
    std::fclose(file);
    file = nullptr;
}

// Asks for a file name and opens it in mode; an empty name opens nothing. A name that
// cannot be opened is said, and the game goes on as before.
FILE* openNamedCommandFile(const char* mode) {
    const char* name = askFileName(FileKind::commands);
    if (!name[0]) return nullptr;
    FILE* file = std::fopen(name, mode);
    if (!file) tellFileProblem("[Cannot open the command file \"%s\": %s.]\n", name, std::strerror(errno));
    return file;
}

}  // namespace

void openCommandRecord() {
    if (commandFiles.recordFile) return;
    // A recording is one run's commands: an older file of the name is replaced.
    commandFiles.recordFile = openNamedCommandFile("w");
}

void closeCommandRecord() { closeFile(commandFiles.recordFile); }

void recordCommandLine(const uint8_t* line, int length) {
    if (!commandFiles.recordFile) return;
    for (int i = 0; i < length; ++i) writePlainText(unicodeFromZscii(line[i]), commandFiles.recordFile);
    std::fputc('\n', commandFiles.recordFile);
    std::fflush(commandFiles.recordFile);
}

void selectInputStream(uint16_t number) {
    if (number == 0) {
        closeFile(commandFiles.replayFile);
    } else if (number == 1 && !commandFiles.replayFile) {
        commandFiles.replayFile = openNamedCommandFile("rb");
    }
}

bool replayPending() {
    if (!commandFiles.replayFile) return false;
    int c = std::getc(commandFiles.replayFile);
    if (c == EOF) {
        closeFile(commandFiles.replayFile);
        return false;
    }
    std::ungetc(c, commandFiles.replayFile);
    return true;
}

int replayedKey() {
    if (!commandFiles.replayFile) return -1;
    for (;;) {
        int c = std::getc(commandFiles.replayFile);
        if (c == EOF) {
            closeFile(commandFiles.replayFile);
            return -1;
        }
        if (c == '\n') return keyReturn;
        // Control bytes would act as editing keys; a carriage return ends no line of its own.
        if (c >= 32 && c < 128) return c;
        // A UTF-8 character: its ZSCII code; one that ZSCII lacks is skipped.
        FILE* file = commandFiles.replayFile;
        uint16_t u = decodeUtf8(c, [file] { return std::getc(file); }, [file](int byte) { std::ungetc(byte, file); });
        if (uint8_t zscii = zsciiFromUnicode(u)) return zscii;
    }
}

void resetCommandFiles() {
    closeCommandRecord();
    closeFile(commandFiles.replayFile);
}

}  // namespace velbrin
