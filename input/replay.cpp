// The command replay, input stream 1: a file of command lines, as output stream 4 records
// them, read back as the keys of read and read_char until it ends.
#include <cstdio>

#include "chars/charset.h"
#include "input/input.h"
#include "screen/files.h"
#include "screen/frontend.h"

namespace velbrin {

CommandReplayState commandReplay;

namespace {

void closeReplay() {
    if (!commandReplay.replayFile) return;
    std::fclose(commandReplay.replayFile);
    commandReplay.replayFile = nullptr;
}

}  // namespace

void selectInputStream(uint16_t number) {
    if (number == 0) {
        closeReplay();
    } else if (number == 1 && !commandReplay.replayFile) {
        commandReplay.replayFile = openNamedCommandFile("rb");
    }
}

bool replayPending() {
    if (!commandReplay.replayFile) return false;
    int c = std::getc(commandReplay.replayFile);
    if (c == EOF) {
        closeReplay();
        return false;
    }
    std::ungetc(c, commandReplay.replayFile);
    return true;
}

int replayedKey() {
    if (!commandReplay.replayFile) return -1;
    for (;;) {
        int c = std::getc(commandReplay.replayFile);
        if (c == EOF) {
            closeReplay();
            return -1;
        }
        if (c == '\n') return keyReturn;
        // Control bytes would act as editing keys; a carriage return ends no line of its own.
        if (c >= 32 && c < 128) return c;
        // A UTF-8 character: its ZSCII code; one that ZSCII lacks is skipped.
        FILE* file = commandReplay.replayFile;
        uint16_t u = decodeUtf8(c, [file] { return std::getc(file); }, [file](int byte) { std::ungetc(byte, file); });
        if (uint8_t zscii = zsciiFromUnicode(u)) return zscii;
    }
}

void resetCommandFiles() {
    closeCommandRecord();
    closeReplay();
}

}  // namespace velbrin
