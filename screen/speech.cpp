// Speech: lines of text written to a command's standard input. The command reads from one
// end of a socket pair, so that writing to it never raises SIGPIPE in this program (whose
// other outputs keep their usual end when their reader goes), and writes never wait: what
// the command has not yet taken is kept, within a bound, and the rest dropped.
#include "screen/speech.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "chars/charset.h"
#include "screen/grid.h"
#include "screen/output.h"

extern char** environ;

namespace velbrin {

bool speechListening = false;

namespace {

constexpr size_t maxLine = 4000;         // a longer paragraph is given in parts
constexpr size_t maxQueued = 64 * 1024;  // lines past this, while the command is behind, are dropped
// A command that is not there, or refuses its options, ends within this time of starting.
constexpr int startWaitMilliseconds = 200;
// At the end, how long the command may take to read the last lines and finish.
constexpr int endWaitMilliseconds = 1000;

struct SpeechState {
    std::string command;
    pid_t pid = -1;
    int fd = -1;              // our end of the command's standard input
    bool on = false;          // the player's toggle
    bool upperDue = false;    // give the upper window at the next wait, changed or not
    bool wrapBreak = false;   // the next new line is the word wrap's, inside a paragraph
    std::string line;         // the line gathered so far
    std::string queue;        // written, not yet taken by the command
    std::string upperGiven;   // the upper window's text as last given, digits masked
    std::string report;       // a problem with the command, to be told with the next text
};
SpeechState speech;

void updateListening() { speechListening = (speech.on && speech.fd >= 0) || !speech.report.empty(); }

void setReport(const char* what, const std::string& reason) {
    speech.report = "[The speech command \"" + speech.command + "\" " + what + ": " + reason + ".]\n";
}

// Why the command is no longer reading: its exit status or signal, when it has ended.
std::string endReason() {
    int status = 0;
    pid_t done = speech.pid > 0 ? ::waitpid(speech.pid, &status, WNOHANG) : -1;
    if (done == speech.pid) {
        speech.pid = -1;
        if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
        if (WIFSIGNALED(status)) return std::string("ended by signal ") + std::to_string(WTERMSIG(status));
    }
    return "it no longer reads its input";
}

// The command is gone: speech stops for good and the player is told once.
void commandEnded(const char* what) {
    setReport(what, endReason());
    ::close(speech.fd);
    speech.fd = -1;
    speech.on = false;
    speech.queue.clear();
    speech.line.clear();
    updateListening();
}

// Whether the command has closed its input, looking without waiting (or up to `wait` ms).
bool commandHungUp(int wait) {
    pollfd watch = {speech.fd, POLLIN, 0};
    for (;;) {
        int ready = ::poll(&watch, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        if (watch.revents & (POLLHUP | POLLERR)) return true;
        // Anything it writes back is of no use; an end of file is its closing.
        char scratch[256];
        ssize_t got = ::recv(speech.fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got == 0) return true;
        if (got < 0 && errno != EINTR && errno != EAGAIN) return true;
        wait = 0;
    }
}

// Writes what is queued, as much as the command takes now.
void drain() {
    while (!speech.queue.empty() && speech.fd >= 0) {
        ssize_t sent = ::send(speech.fd, speech.queue.data(), speech.queue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            speech.queue.erase(0, static_cast<size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            commandEnded("has stopped");
        }
    }
}

void say(const std::string& text) {
    if (!speech.on || speech.fd < 0 || text.empty()) return;
    if (speech.queue.size() + text.size() + 1 > maxQueued) drain();
    if (speech.queue.size() + text.size() + 1 > maxQueued) return;
    speech.queue += text;
    speech.queue += '\n';
    drain();
}

// A line worth hearing has a letter or digit (a prompt's '>' alone is not).
bool hasWords(const std::string& text) {
    for (unsigned char c : text)
        if (std::isalnum(c) || c >= 0x80) return true;
    return false;
}

void sayLine() {
    std::string& line = speech.line;
    size_t first = line.find_first_not_of(' '), last = line.find_last_not_of(' ');
    if (first != std::string::npos && hasWords(line)) say(line.substr(first, last - first + 1));
    line.clear();
}

// The upper window's rows as a player sees them (fixed cells over flow cells), blanks
// collapsed, empty rows left out; in versions 1 to 3 the status line above it is not.
std::string upperWindowText() {
    std::string text;
    const int first = storyVersion() <= 3 ? 1 : 0;
    const int end = std::min<int>(output.splitActive ? output.upperHeight : 0, grid.gridRows);
    for (int row = first; row < end; ++row) {
        const ScreenLine& line = grid.screenLines[row];
        std::string rowText;
        bool blank = false;
        for (int c = 0; c < std::min(grid.gridColumns, fixedWidth); ++c) {
            const ScreenCell* cell = line.fixedCells && line.fixedCells[c].ch ? &line.fixedCells[c]
                                     : line.flowCells                       ? &line.flowCells[c]
                                                                            : nullptr;
            uint16_t ch = cell ? shownCharacter(*cell) : 0;
            if (ch <= ' ') {
                blank = !rowText.empty();
                continue;
            }
            if (blank) rowText += ' ';
            blank = false;
            char bytes[3];
            rowText.append(bytes, static_cast<size_t>(encodeUtf8(ch, bytes)));
        }
        if (rowText.empty()) continue;
        if (!text.empty()) text += '\n';
        text += rowText;
    }
    return text;
}

std::string digitsMasked(std::string text) {
    for (char& c : text)
        if (c >= '0' && c <= '9') c = '#';
    return text;
}

void tellReport() {
    std::string text = std::move(speech.report);
    speech.report.clear();
    updateListening();
    int column = 0, row = 0;
    getCursor(column, row);
    if (column > 0) text = "\n" + text;
    printMessage(text.c_str());
}

// At the end of the run: the last line given, the command's input closed, and a moment for
// it to take what is queued and finish.
void finishSpeech() {
    if (speech.fd < 0) return;
    sayLine();
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    while (!speech.queue.empty() && speech.fd >= 0 && elapsed() < endWaitMilliseconds) {
        pollfd watch = {speech.fd, POLLOUT, 0};
        ::poll(&watch, 1, 20);
        drain();
    }
    if (speech.fd >= 0) ::close(speech.fd);
    speech.fd = -1;
    speech.on = false;
    updateListening();
    while (speech.pid > 0 && elapsed() < endWaitMilliseconds) {
        int status = 0;
        if (::waitpid(speech.pid, &status, WNOHANG) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Whether the program a command starts with can be run: a name found on PATH, or a path
// that is executable. A command that begins otherwise (a shell word, a variable) is left to
// the shell, which tells when it cannot run it by ending within the start's wait.
bool programFound(const std::string& command, std::string& program) {
    size_t begin = command.find_first_not_of(" \t");
    if (begin == std::string::npos) return false;
    size_t end = command.find_first_of(" \t", begin);
    program = command.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    if (program.find_first_of("\"'$`\\=;&|<>(){}*?[]~#!") != std::string::npos) return true;
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    static const char* const shellWords[] = {"exec", "exit", "eval", "cd", "command", "true", "false", ":", "."};
    for (const char* word : shellWords)
        if (program == word) return true;
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t at = 0; at <= folders.size();) {
        size_t colon = folders.find(':', at);
        std::string folder = folders.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        struct stat info;
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    return false;
}

}  // namespace

void startSpeech(const char* command) {
    if (!command || !*command || speech.fd >= 0) return;
    speech.command = command;
    // Told at once, not left to how soon the shell gives up on it.
    std::string program;
    if (!programFound(speech.command, program)) {
        setReport("cannot start", program + " is not found");
        updateListening();
        return;
    }
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        setReport("cannot start", std::strerror(errno));
        updateListening();
        return;
    }
    // Its output would mix with the story's text (velbrin-batch's standard output); its
    // errors are the player's to see. It starts with the signals as a new program has them.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (int number : {SIGPIPE, SIGTERM, SIGHUP, SIGINT, SIGCHLD}) sigaddset(&signals, number);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char shell[] = "sh", option[] = "-c";
    char* arguments[] = {shell, option, speech.command.data(), nullptr};
    int failure = posix_spawn(&speech.pid, "/bin/sh", &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (failure != 0) {
        ::close(ends[0]);
        speech.pid = -1;
        setReport("cannot start", std::strerror(failure));
        updateListening();
        return;
    }
    speech.fd = ends[0];
    ::fcntl(speech.fd, F_SETFL, ::fcntl(speech.fd, F_GETFL) | O_NONBLOCK);
    speech.on = true;
    static bool finishing = false;
    if (!finishing) finishing = std::atexit(finishSpeech) == 0;
    if (commandHungUp(startWaitMilliseconds)) commandEnded("cannot start");
    updateListening();
}

bool toggleSpeech() {
    if (speech.fd < 0) return false;
    if (speech.on) {
        speech.line.clear();
        say("Speech off.");
        speech.on = false;
    } else {
        speech.on = true;
        say("Speech on.");
        // What is on the screen now, the upper window too, as at a wait.
        speech.upperDue = true;
        speechAtWait();
    }
    updateListening();
    return true;
}

void speechSay(const char* text) {
    if (!speech.on || speech.fd < 0 || !text) return;
    sayLine();
    say(text);
}

void speechFollow(uint16_t code) {
    const bool own = grid.ownText > 0;   // the program's messages and the player's typing
    const bool lowerText = output.screenStreamOn && !output.transcriptSuppressed && output.currentWindow == 0;
    if (!speech.report.empty() && !own && lowerText) tellReport();
    if (!speech.on || speech.fd < 0 || !(own || lowerText)) return;
    // The word wrap marks its own line breaks: a paragraph goes on across them.
    if (code == codeWrapMark) {
        speech.wrapBreak = true;
        return;
    }
    if (code == codeNewLine) {
        if (!speech.wrapBreak) sayLine();
        speech.wrapBreak = false;
        return;
    }
    char bytes[3];
    speech.line.append(bytes, static_cast<size_t>(plainTextBytes(code, bytes)));
    if (speech.line.size() >= maxLine) sayLine();
}

void speechAtWait() {
    if (speech.fd < 0) return;
    if (commandHungUp(0)) {
        commandEnded("has stopped");
        return;
    }
    if (!speech.on) return;
    std::string upper = upperWindowText();
    std::string masked = digitsMasked(upper);
    if (masked != speech.upperGiven || speech.upperDue) {
        size_t start = 0;
        while (start < upper.size()) {
            size_t end = upper.find('\n', start);
            if (end == std::string::npos) end = upper.size();
            say(upper.substr(start, end - start));
            start = end + 1;
        }
        speech.upperGiven = std::move(masked);
        speech.upperDue = false;
    }
    sayLine();
    drain();
}

}  // namespace velbrin
