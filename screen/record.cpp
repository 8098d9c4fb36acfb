// The command record, output stream 4: each command line read, as typed, one a line, in
// UTF-8. Input stream 1 reads such a file back (input/replay.cpp).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "chars/charset.h"
#include "screen/files.h"
#include "screen/output.h"

namespace velbrin {

namespace {

FILE* recordFile = nullptr;

}  // namespace

FILE* openNamedCommandFile(const char* mode) {
    const char* name = askFileName(FileKind::commands, mode[0] == 'r' ? FileUse::read : FileUse::write);
    if (!name[0]) return nullptr;
    FILE* file = std::fopen(name, mode);
    if (!file) tellFileProblem("[Cannot open the command file \"%s\": %s.]\n", name, std::strerror(errno));
    return file;
}

void openCommandRecord() {
    if (recordFile) return;
    // A recording is one run's commands: an older file of the name is replaced.
    recordFile = openNamedCommandFile("w");
}

void closeCommandRecord() {
    if (!recordFile) return;
    std::fclose(recordFile);
    recordFile = nullptr;
}

void recordCommandLine(const uint8_t* line, int length) {
    if (!recordFile) return;
    for (int i = 0; i < length; ++i) writePlainText(unicodeFromZscii(line[i]), recordFile);
    std::fputc('\n', recordFile);
    std::fflush(recordFile);
}

}  // namespace velbrin
