// The names offered at the file-name prompt: the last one given for the same purpose in
// this run, else the story file's base name with the purpose's extension.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/story.h"
#include "persist/persist.h"

namespace velbrin {

namespace {

constexpr int kindCount = 4;
// The scrollback's text is not offered the transcript's name, which it would overwrite.
constexpr const char* extensions[kindCount] = {".sav", ".txt", ".rec", "-scrollback.txt"};

struct FileNameState {
    char lastGiven[kindCount][fileNameCapacity] = {};
};

FileNameState fileNames;

int index(FileKind kind) { return static_cast<int>(kind); }

}  // namespace

void offeredFileName(FileKind kind, uint8_t* buffer, int capacity) {
    if (capacity < 1) return;
    const char* last = fileNames.lastGiven[index(kind)];
    char* out = reinterpret_cast<char*>(buffer);
    if (last[0]) {
        std::snprintf(out, static_cast<size_t>(capacity), "%s", last);
        return;
    }
    std::string base = storyBaseName();
    if (base.empty()) base = "story";
    // The extension always fits: the name is cut first.
    const char* extension = extensions[index(kind)];
    int reserved = static_cast<int>(std::strlen(extension)) + 1;
    int limit = std::min(capacity, fileNameCapacity);
    size_t room = limit > reserved ? static_cast<size_t>(limit - reserved) : 0;
    std::snprintf(out, static_cast<size_t>(capacity), "%.*s%s", static_cast<int>(std::min(base.size(), room)), base.c_str(),
                  extension);
}

void rememberFileName(FileKind kind, const uint8_t* name) {
    // A name too long to keep whole is not offered cut short.
    if (!name[0] || std::strlen(reinterpret_cast<const char*>(name)) >= fileNameCapacity) return;
    std::snprintf(fileNames.lastGiven[index(kind)], fileNameCapacity, "%s", reinterpret_cast<const char*>(name));
}

void resetFileNames() { std::memset(fileNames.lastGiven, 0, sizeof fileNames.lastGiven); }

}  // namespace velbrin
