// The scrollback and the screen saved as text at the player's asking.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/state.h"
#include "screen/files.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/scrollback.h"

namespace velbrin {

void saveScrollback() {
    // Taken before the prompt: the player asked to keep what was shown until then.
    std::string text = scrollbackText();
    int column = 0, row = 0;
    getCursor(column, row);
    if (column > 0) streamPutChar(codeNewLine);
    const char* name = askFileName(FileKind::scrollback);
    // Input that ended at the prompt gave no answer.
    if (machine.haltRequested || fileNameRefused()) return;
    if (!name[0]) {
        printMessage("[Nothing saved: no file name was given.]\n");
        return;
    }
    errno = 0;
    FILE* file = std::fopen(name, "wb");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int reason = errno;
    if (file && std::fclose(file) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (!written) {
        tellFileProblem("[Cannot save the scrollback to \"%s\": %s.]\n", name, std::strerror(reason ? reason : EIO));
        return;
    }
    char message[fileNameCapacity + 40];
    std::snprintf(message, sizeof message, "[Scrollback saved to \"%s\".]\n", name);
    printMessage(message);
}

}  // namespace velbrin
