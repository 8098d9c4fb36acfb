// The story's folder, where its saved games, transcripts, recordings and own data files
// go: $XDG_DATA_HOME/velbrin/NAME-RRELEASE-SERIAL-CHECKSUM (~/.local/share by default),
// or the one folder the player chose for every story. The identity keeps two stories of
// one name (or two releases of one story) apart; the readable part only helps the player.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/story.h"
#include "persist/persist.h"

namespace velbrin {

namespace {

struct HomeState {
    std::string chosenFolder;   // empty: each story's own
};

HomeState home;

bool safeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Letters, digits, '-' and '_' kept; each run of anything else one '_', none at the ends.
std::string sanitised(const std::string& text, size_t longest) {
    std::string out;
    bool gap = false;
    for (char c : text) {
        if (!safeCharacter(c)) {
            gap = !out.empty();
            continue;
        }
        if (out.size() + (gap ? 2 : 1) > longest) break;
        if (gap) out += '_';
        out += c;
        gap = false;
    }
    return out;
}

std::string dataHome() {
    // A relative XDG_DATA_HOME is to be ignored, as the base directory rules say.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* user = std::getenv("HOME");
    if (!user || user[0] != '/') {
        const passwd* entry = ::getpwuid(::getuid());
        user = entry ? entry->pw_dir : nullptr;
    }
    if (!user || user[0] != '/') return {};
    return std::string(user) + "/.local/share";
}

}  // namespace

void setSaveDirectory(const char* folder) { home.chosenFolder = folder ? folder : ""; }

std::string storyFolderName() {
    std::string name = sanitised(loaded.title.empty() ? storyBaseName() : loaded.title, 64);
    if (name.empty()) name = "story";
    const std::vector<uint8_t>& file = loaded.storyFile;
    if (file.size() < 0x40) return name;
    std::string serial(reinterpret_cast<const char*>(file.data() + 0x12), 6);
    for (char& c : serial)
        if (!safeCharacter(c)) c = '_';
    char identity[40];
    std::snprintf(identity, sizeof identity, "-R%u-%s-%04x", file[0x02] << 8 | file[0x03], serial.c_str(),
                  file[header::checksum] << 8 | file[header::checksum + 1]);
    return name + identity;
}

std::string saveDirectory() {
    if (!home.chosenFolder.empty()) return home.chosenFolder;
    std::string base = dataHome();
    // With no home at all the working directory is all there is.
    if (base.empty()) return ".";
    return base + "/velbrin/" + storyFolderName();
}

std::string filePathFor(const char* name) {
    if (std::strchr(name, '/')) return name;
    std::string folder = saveDirectory();
    return folder == "." ? std::string(name) : folder + "/" + name;
}

bool makeSaveDirectory() {
    std::string folder = saveDirectory();
    // Each missing folder on the way is made private: saved games are the player's alone.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat info;
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool nameTooLong(const std::string& path) {
    if (path.size() >= PATH_MAX) return true;
    size_t start = 0;
    while (start < path.size()) {
        size_t slash = path.find('/', start);
        size_t end = slash == std::string::npos ? path.size() : slash;
        if (end - start > NAME_MAX) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace velbrin
