// velbrin-batch: the headless front end. Keys come from standard input, the story's
// lower-window text goes to standard output, and the screen grid can be printed each time
// the story asks for input. It runs the same library and code paths as the X program;
// only painting and the keyboard differ.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batch/v6canvas.h"
#include "chars/charset.h"
#include "input/input.h"
#include "input/mouse.h"
#include "loop/loop.h"
#include "machine/state.h"
#include "machine/story.h"
#include "persist/autosave.h"
#include "persist/persist.h"
#include "pictures/pictures.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/speech.h"
#include "screen/v6.h"
#include "session/run.h"
#include "session/session.h"
#include "sound/sound.h"

namespace velbrin {

static uint32_t spreadSeed(uint32_t seed) {
    seed += 0x9E3779B9u;
    seed = (seed ^ (seed >> 16)) * 0x85EBCA6Bu;
    seed = (seed ^ (seed >> 13)) * 0xC2B2AE35u;
    return seed ^ (seed >> 16);
}

namespace {

struct BatchOptions {
    int columns = 80;
    int rows = 32;
    bool printScreen = false;
    bool haveSeed = false;
    uint32_t seed = 0;
    bool stats = false;
    bool trace = false;
    uint64_t maxInstructions = 0;
    int undoLevels = defaultUndoLevels;
    int waitChar = -1;   // the input byte that stands for a tenth of a second without a key
    SaveFormat saveFormat = SaveFormat::native;
    const char* speechCommand = nullptr;
    bool playSounds = false;   // --sound: heard, not only timed for the log
    const char* stateDir = nullptr;   // autosave there; none without it
    bool fresh = false;
    const char* saveDirectory = nullptr;   // null: the story's own folder
    const char* storyPath = nullptr;
};

struct BatchState {
    BatchOptions options;
    char outputBuffer[1 << 16] = {};
    bool outputAtLineStart = true;   // so a screen dump always starts on a line of its own
    bool inputEnded = false;
    bool lastKeyWasCarriageReturn = false;
    // The line editor waits once per key within one instruction, so the screen is printed
    // only when a new request for input begins: after a Return, or at another instruction
    // (the PC moved); once more for the closing prompt.
    bool lastKeyWasReturn = true;
    uint32_t pcAtLastWait = UINT32_MAX;
    bool closingScreenPrinted = false;
    int64_t clock = 0;   // keyClock(), in milliseconds
};

BatchState batch;

// Bytes read ahead after an Escape that began no key sequence; they are keys of their own.
struct Lookahead {
    int bytes[8] = {};
    int count = 0;
};
Lookahead lookahead;

// Standard input is read here rather than through stdio, so that the wait for it also
// watches for a stop signal, which then ends the run at once.
struct InputBuffer {
    unsigned char bytes[4096] = {};
    int start = 0;
    int end = 0;
};
InputBuffer input;

int readStandardInput() {
    while (input.start == input.end) {
        pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {stopSignalDescriptor(), POLLIN, 0}};
        int ready = ::poll(waits, 2, -1);
        if (stopSignalCaught()) endAfterStopSignal();
        if (ready < 0 && errno != EINTR) return EOF;
        if (ready <= 0 || waits[0].revents == 0) continue;
        ssize_t n = ::read(STDIN_FILENO, input.bytes, sizeof input.bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return EOF;
        input.start = 0;
        input.end = static_cast<int>(n);
    }
    return input.bytes[input.start++];
}

// A printable byte next in what was read (a key of its own, no wait, no Escape, no end):
// the line editor can take it before it draws the line again.
bool typedKeyNext() {
    if (lookahead.count > 0 || input.start == input.end) return false;
    int ch = input.bytes[input.start];
    return ch >= 32 && ch < 127 && ch != batch.options.waitChar;
}

int nextInputByte() {
    if (lookahead.count > 0) {
        int ch = lookahead.bytes[0];
        --lookahead.count;
        for (int i = 0; i < lookahead.count; ++i) lookahead.bytes[i] = lookahead.bytes[i + 1];
        return ch;
    }
    return batch.inputEnded ? EOF : readStandardInput();
}

// What a terminal sends for the cursor, function and keypad keys (after the Escape), and
// for Home, End and Delete.
constexpr struct {
    const char* sequence;
    uint8_t key;
} keySequences[] = {
    {"[A", keyUp},        {"[B", keyDown},       {"[C", keyRight},      {"[D", keyLeft},
    {"OA", keyUp},        {"OB", keyDown},       {"OC", keyRight},      {"OD", keyLeft},
    {"OP", keyF1},        {"OQ", keyF1 + 1},     {"OR", keyF1 + 2},     {"OS", keyF1 + 3},
    {"[15~", keyF1 + 4},  {"[17~", keyF1 + 5},   {"[18~", keyF1 + 6},   {"[19~", keyF1 + 7},
    {"[20~", keyF1 + 8},  {"[21~", keyF1 + 9},   {"[23~", keyF1 + 10},  {"[24~", keyF1 + 11},
    {"Op", keyPad0},      {"Oq", keyPad0 + 1},   {"Or", keyPad0 + 2},   {"Os", keyPad0 + 3},
    {"Ot", keyPad0 + 4},  {"Ou", keyPad0 + 5},   {"Ov", keyPad0 + 6},   {"Ow", keyPad0 + 7},
    {"Ox", keyPad0 + 8},  {"Oy", keyPad0 + 9},
    {"[H", keyLineStart}, {"OH", keyLineStart},  {"[1~", keyLineStart}, {"[F", keyLineEnd},
    {"OF", keyLineEnd},   {"[4~", keyLineEnd},   {"[3~", keyDelete},
};

// Two clicks at one place within this much of the batch clock are a double click.
constexpr int64_t multiClickTime = 200;

// A mouse report as xterm's X10 protocol sends it after ESC [ M: the button byte, then the
// column and row, each 32 more than the number (from 1). A press of the first button is a
// click for the story; a release (button bits 3) lets go of all of them. With Shift, a
// motion or a wheel it is no click. Returns the story's key, or -1 for none.
int mouseReport() {
    int b = nextInputByte(), x = nextInputByte(), y = nextInputByte();
    if (b == EOF || x == EOF || y == EOF || b < 32 || x <= 32 || y <= 32) return -1;
    b -= 32;
    constexpr int shift = 4, motion = 32, wheel = 64;
    constexpr uint16_t heldBit[] = {1, 4, 2};   // first, middle, third button
    if (b & (motion | wheel)) return -1;
    if ((b & 3) == 3) {
        noteMouseButtons(0);
        return -1;
    }
    noteMouseButtons(static_cast<uint16_t>(mouse.buttons | heldBit[b & 3]));
    if ((b & 3) != 0 || (b & shift)) return -1;
    uint8_t key = mouseClick(x - 32, y - 32, batch.clock, multiClickTime);
    return key ? key : -1;
}

// After an Escape: the key of the sequence that follows, or Escape itself when none does
// (the bytes read ahead then stay keys of their own); -1 for a mouse report that gives none.
int keyAfterEscape() {
    char seen[8] = {};
    int length = 0;
    for (;;) {
        int ch = nextInputByte();
        if (ch == EOF) break;
        seen[length++] = static_cast<char>(ch);
        if (length == 2 && seen[0] == '[' && seen[1] == 'M') return mouseReport();
        bool prefix = false;
        for (const auto& s : keySequences) {
            if (strncmp(s.sequence, seen, static_cast<size_t>(length)) != 0) continue;
            if (s.sequence[length] == '\0') return s.key;
            prefix = true;
        }
        if (!prefix) break;
    }
    for (int i = length - 1; i >= 0; --i) {
        for (int j = lookahead.count; j > 0; --j) lookahead.bytes[j] = lookahead.bytes[j - 1];
        lookahead.bytes[0] = static_cast<unsigned char>(seen[i]);
        ++lookahead.count;
    }
    return keyEscape;
}

// One byte per key; a newline is Return, and the newline of a CR LF pair is that same
// Return; an Escape may begin a key's sequence. Bytes 128 to 154 would pass for key codes
// and are skipped. At the end of the input the run ends as after quit.
// A byte read again: it broke a UTF-8 sequence and is a key of its own.
void putBackInputByte(int byte) {
    if (lookahead.count == 8) return;
    for (int j = lookahead.count; j > 0; --j) lookahead.bytes[j] = lookahead.bytes[j - 1];
    lookahead.bytes[0] = byte;
    ++lookahead.count;
}

uint8_t nextInputKey() {
    for (;;) {
        int ch = nextInputByte();
        if (ch == EOF) {
            // The player has left: the game waits where it stands for the next run.
            autosaveOnLeaving();
            batch.inputEnded = true;
            machine.haltRequested = true;
            return keyReturn;
        }
        if (ch == batch.options.waitChar) return keyTimeout;
        bool afterCarriageReturn = batch.lastKeyWasCarriageReturn;
        batch.lastKeyWasCarriageReturn = ch == '\r';
        if (ch == '\n') {
            if (afterCarriageReturn) continue;
            return keyReturn;
        }
        if (ch == keyEscape) {
            int key = keyAfterEscape();
            if (key < 0) continue;
            return static_cast<uint8_t>(key);
        }
        if (ch == 0) continue;   // byte 0 is no key
        if (ch < 128) return static_cast<uint8_t>(ch);
        // A UTF-8 character: its ZSCII code, or nothing when ZSCII has none.
        if (uint8_t zscii = zsciiFromUnicode(decodeUtf8(ch, nextInputByte, putBackInputByte))) return zscii;
    }
}

void putOutput(int ch) {
    putchar_unlocked(ch);
    batch.outputAtLineStart = ch == '\n';
}

void putOutputText(const char* text) {
    while (*text) putOutput(static_cast<unsigned char>(*text++));
}

// The cell a player sees in column c of a row: the fixed cell over the flow cell.
const ScreenCell* shownCell(const ScreenLine& line, int c) {
    if (c < grid.gridColumns && line.fixedCells && line.fixedCells[c].ch) return &line.fixedCells[c];
    return line.flowCells ? &line.flowCells[c] : nullptr;
}

// A colour that set_colour's numbers cannot give; the dump says where such colours are.
bool isOwnTrueColour(uint16_t colour) {
    if (colour == colourDefault) return false;
    for (uint16_t number = 2; number <= 9; ++number)
        if (colourOfNumber(number) == colour) return false;
    return true;
}

// After a row whose cells show such colours: "--- colours:" and each run of columns (from
// 1) with its text and page colours, four hex digits or "default", as "3-7 7C1F on default".
void printRowColours(const ScreenLine& line) {
    std::string runs;
    auto name = [](uint16_t colour) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", colourRgb(colour));
        return colour == colourDefault ? std::string("default") : std::string(hex);
    };
    int columns = std::min(grid.gridColumns, flowWidth);
    for (int c = 0; c < columns;) {
        const ScreenCell* cell = shownCell(line, c);
        int end = c + 1;
        if (!cell || (!isOwnTrueColour(cell->fg) && !isOwnTrueColour(cell->bg))) {
            c = end;
            continue;
        }
        for (const ScreenCell* next; end < columns && (next = shownCell(line, end)) && next->fg == cell->fg &&
                                     next->bg == cell->bg;)
            ++end;
        runs += runs.empty() ? " " : ", ";
        runs += std::to_string(c + 1);
        if (end - c > 1) runs += "-" + std::to_string(end);
        runs += " " + name(cell->fg) + " on " + name(cell->bg);
        c = end;
    }
    if (!runs.empty()) putOutputText(("--- colours:" + runs + "\n").c_str());
}

// One grid row as a player sees it: fixed cells over flow cells, trailing blanks dropped;
// the graphics font's characters as the Unicode characters nearest to their drawings.
void printScreenRow(int row) {
    static char text[3 * flowWidth + 1];
    const ScreenLine& line = grid.screenLines[row];
    int length = 0, used = 0;
    for (int c = 0; c < flowWidth; ++c) {
        const ScreenCell* cell = shownCell(line, c);
        uint16_t ch = cell ? shownCharacter(*cell) : 0;
        used += encodeUtf8(ch >= 32 ? ch : ' ', text + used);
        if (ch > 32) length = used;
    }
    text[length] = '\n';
    fwrite(text, 1, static_cast<size_t>(length) + 1, stdout);
    batch.outputAtLineStart = true;
    printRowColours(line);
}

void printScreen() {
    if (!batch.outputAtLineStart) putOutput('\n');
    putOutputText("--- screen ---\n");
    if (v6.active) {
        printV6Screen([](const char* text, int length) {
            fwrite(text, 1, static_cast<size_t>(length), stdout);
            putOutput('\n');
        });
    } else {
        for (int row = 0; row < grid.gridRows; ++row) printScreenRow(row);
    }
    putOutputText("--- end ---\n");
}

void printUsageLine(const char* program) {
    fprintf(stderr, "Usage: %s [--columns N] [--rows N] [--screen] [--seed N] [--stats] [--trace]\n"
                    "       [--max-instructions N] [--undo-levels N] [--wait-char C]\n"
                    "       [--save-format FORMAT] [--save-dir DIR] [--speech-command COMMAND] [--sound]\n"
                    "       [--no-sound] [--sound-log FILE] [--state-dir DIR] [--new] STORY\n"
                    "Try '%s --help' for more information.\n", program, program);
}

void printHelp(const char* program) {
    printf("Usage: %s [options] STORY\n"
           "Runs a Z-machine story without a window: keys come from standard input, one byte\n"
           "per key (a newline is Return), and the story's text goes to standard output.\n"
           "The keys that send no character are given as a terminal sends them: ESC [ A, B,\n"
           "C, D (or ESC O A to D) for Up, Down, Right and Left; ESC O P, Q, R, S for F1 to\n"
           "F4 and ESC [ 15~ 17~ 18~ 19~ 20~ 21~ 23~ 24~ for F5 to F12; ESC O p to ESC O y\n"
           "for the keypad's 0 to 9; ESC [ H and ESC [ F for Home and End, ESC [ 3~ for\n"
           "Delete (also byte 127). An ESC that begins none of these is Escape.\n"
           "A mouse click is ESC [ M and three bytes, as xterm reports one: 32 plus the button\n"
           "(0 the first, 3 a release), 32 plus the column and 32 plus the row (from 1). While\n"
           "a story that asked for the mouse waits, a first-button press is the key 254, its\n"
           "place in the header; a second at the same place with no key and at most two wait\n"
           "characters (200 ms) between is 253. Other clicks are dropped.\n"
           "Time passes only by the input: with --wait-char C each C is a tenth of a second\n"
           "without a key, and keys take no time; a story that waits calling a routine every N\n"
           "tenths calls it at every Nth C of the wait, whatever keys come between. Without the\n"
           "option the time never runs out.\n"
           "When the input ends the run ends as after quit. No start-up banner is printed, so\n"
           "that the output of a run depends only on the story and its input.\n"
           "\n"
           "Options:\n"
           "  --columns N   screen width in characters, 1 to 160 (default 80)\n"
           "  --rows N      screen height in rows, 1 to 80 (default 32)\n"
           "  --screen      print the whole screen, status line and upper window included,\n"
           "                between \"--- screen ---\" and \"--- end ---\" each time the story\n"
           "                asks for input (a line or a key) and at the closing prompt; a\n"
           "                row in true colours of the story's own is followed by a line\n"
           "                \"--- colours:\" that gives their columns and colours\n"
           "  --seed N      seed the random generator with N for a reproducible run\n"
           "  --stats       print the instructions executed, the run time, the memory the\n"
           "                undo snapshots hold at the end and the characters printed to the\n"
           "                screen on standard error\n"
           "  --trace       print each instruction on standard error once it has run: its\n"
           "                address, name and operands (signed where the opcode takes them\n"
           "                so), the text it printed, the value it stored (variables named\n"
           "                sp, l1 to l15 and g16 to g255), whether it branched and where\n"
           "                a branch, jump or call went\n"
           "  --max-instructions N\n"
           "                stop the story with an error after N instructions\n"
           "  --undo-levels N\n"
           "                keep up to N turns of undo, 0 to 10000 (default 100); 0 turns\n"
           "                undo off\n"
           "  --wait-char C each character C in the input stands for a tenth of a second in\n"
           "                which no key is pressed; it is not a key itself\n"
           "  --save-format FORMAT\n"
           "                the format saved games are written in: native (the default) or\n"
           "                quetzal, which other interpreters read; restore reads either\n"
           "  --save-dir DIR\n"
           "                the folder where a file name typed without a slash goes (saved\n"
           "                games, transcripts, recordings, the story's own files); by\n"
           "                default each story's own, $XDG_DATA_HOME/velbrin/NAME-RREL-SERIAL-SUM\n"
           "                (XDG_DATA_HOME is ~/.local/share when unset)\n"
           "  --speech-command COMMAND\n"
           "                start COMMAND (through /bin/sh -c) and write to its standard\n"
           "                input, as UTF-8 lines, the story's text line by line, the upper\n"
           "                window's text when it changed, each command typed and the\n"
           "                program's messages; for example 'spd-say -e -w' or 'espeak-ng'\n"
           "  --sound       play the story's sounds through the audio output (SDL's, which\n"
           "                SDL_AUDIODRIVER chooses); by default none is heard\n"
           "  --no-sound    no sounds but the bleeps, and the header offers none\n"
           "  --sound-log FILE\n"
           "                write one line per sound event to FILE: the instruction count,\n"
           "                the time, the sound, its volume (1 to 8) and repeats, and what\n"
           "                happened (prepared, started, delayed, replaced, stopped,\n"
           "                finished, routine, unloaded, failed); the sounds are timed as\n"
           "                if played, on the clock of the input\n"
           "  --state-dir DIR\n"
           "                autosave: at every wait for input that follows output, and when\n"
           "                the input ends or a stop signal comes while the story waits, the\n"
           "                whole game and screen go to DIR/STORY.autosave, and a run with it\n"
           "                goes on from there; a story that ends removes it. Without the\n"
           "                option nothing is saved or resumed\n"
           "  --new         start afresh even when DIR holds an autosave of the story,\n"
           "                which stays until the first move replaces it\n"
           "  --help        show this text\n"
           "\n"
           "Exit status: 0 when the story ends (quit or end of input), 1 when the story cannot\n"
           "be loaded, an interpreter error stops it or it reaches --max-instructions, 2 for\n"
           "a bad command line.\n",
           program);
}

bool parseNumber(const char* text, long minimum, long maximum, long& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    long parsed = strtol(text, &end, 10);
    if (*end != '\0') return false;
    value = parsed < minimum ? minimum : parsed > maximum ? maximum : parsed;
    return true;
}

// Accepts "--name VALUE" and "--name=VALUE"; returns the value text or null.
const char* optionValue(const char* name, int argc, char** argv, int& i) {
    size_t length = strlen(name);
    if (strncmp(argv[i], name, length) != 0) return nullptr;
    if (argv[i][length] == '=') return argv[i] + length + 1;
    if (argv[i][length] != '\0') return nullptr;
    if (i + 1 >= argc) return "";
    return argv[++i];
}

// Returns 0 to run, 1 when --help was shown, 2 for a bad command line.
int parseOptions(int argc, char** argv) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        long number = 0;
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            if (batch.options.storyPath) {
                fprintf(stderr, "%s: only one story file may be given\n", argv[0]);
                return 2;
            }
            batch.options.storyPath = arg;
        } else if (strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            printHelp(argv[0]);
            return 1;
        } else if (strcmp(arg, "--screen") == 0) {
            batch.options.printScreen = true;
        } else if (strcmp(arg, "--stats") == 0) {
            batch.options.stats = true;
        } else if (strcmp(arg, "--trace") == 0) {
            batch.options.trace = true;
        } else if (strcmp(arg, "--new") == 0) {
            batch.options.fresh = true;
        } else if ((value = optionValue("--state-dir", argc, argv, i))) {
            if (!*value) {
                fprintf(stderr, "%s: --state-dir needs a folder\n", argv[0]);
                return 2;
            }
            batch.options.stateDir = value;
        } else if ((value = optionValue("--max-instructions", argc, argv, i))) {
            char* end = nullptr;
            unsigned long long limit = strtoull(value, &end, 10);
            if (!*value || *end != '\0' || value[0] == '-' || limit == 0) {
                fprintf(stderr, "%s: --max-instructions needs a number above 0\n", argv[0]);
                return 2;
            }
            batch.options.maxInstructions = limit;
        } else if ((value = optionValue("--undo-levels", argc, argv, i))) {
            if (value[0] == '-' || !parseNumber(value, 0, maxUndoLevels, number)) {
                fprintf(stderr, "%s: --undo-levels needs a number from 0 to %d\n", argv[0], maxUndoLevels);
                return 2;
            }
            batch.options.undoLevels = static_cast<int>(number);
        } else if ((value = optionValue("--wait-char", argc, argv, i))) {
            if (value[0] == '\0' || value[1] != '\0' || static_cast<unsigned char>(value[0]) >= 128) {
                fprintf(stderr, "%s: --wait-char needs one ASCII character\n", argv[0]);
                return 2;
            }
            batch.options.waitChar = static_cast<unsigned char>(value[0]);
        } else if (strcmp(arg, "--sound") == 0) {
            batch.options.playSounds = true;
        } else if (strcmp(arg, "--no-sound") == 0) {
            soundOptions.enabled = false;
        } else if ((value = optionValue("--sound-log", argc, argv, i))) {
            if (!*value) {
                fprintf(stderr, "%s: --sound-log needs a file name\n", argv[0]);
                return 2;
            }
            soundOptions.logPath = value;
        } else if ((value = optionValue("--save-format", argc, argv, i))) {
            if (!parseSaveFormat(value, batch.options.saveFormat)) {
                fprintf(stderr, "%s: --save-format needs native or quetzal\n", argv[0]);
                return 2;
            }
        } else if ((value = optionValue("--save-dir", argc, argv, i))) {
            batch.options.saveDirectory = value;
        } else if ((value = optionValue("--speech-command", argc, argv, i))) {
            batch.options.speechCommand = value;
        } else if ((value = optionValue("--columns", argc, argv, i))) {
            if (!parseNumber(value, 1, fixedWidth, number)) {
                fprintf(stderr, "%s: --columns needs a number\n", argv[0]);
                return 2;
            }
            batch.options.columns = static_cast<int>(number);
        } else if ((value = optionValue("--rows", argc, argv, i))) {
            if (!parseNumber(value, 1, maxRows, number)) {
                fprintf(stderr, "%s: --rows needs a number\n", argv[0]);
                return 2;
            }
            batch.options.rows = static_cast<int>(number);
        } else if ((value = optionValue("--seed", argc, argv, i))) {
            char* end = nullptr;
            unsigned long long seed = strtoull(value, &end, 10);
            if (!*value || *end != '\0' || value[0] == '-' || seed > 0xFFFFFFFFull) {
                fprintf(stderr, "%s: --seed needs a number from 0 to 4294967295\n", argv[0]);
                return 2;
            }
            batch.options.haveSeed = true;
            batch.options.seed = static_cast<uint32_t>(seed);
        } else {
            fprintf(stderr, "%s: unknown option '%s'\n", argv[0], arg);
            return 2;
        }
    }
    if (!batch.options.storyPath) {
        fprintf(stderr, "%s: no story file given\n", argv[0]);
        return 2;
    }
    return 0;
}

}  // namespace

// Nothing is painted: the grid itself is the screen.
void renderRow(int row) {
    if (row < 0 || row >= grid.gridRows) return;
    grid.screenLines[row].flags &= static_cast<uint8_t>(~lineDirty);
}

void scrollCopyUp(int) {}

// One pixel per character, so the word wrap breaks at the column count.
int charPixelWidth(int) { return 1; }

int textAreaWidth() { return grid.gridColumns; }

// Time passes only by the wait characters of the input, a tenth of a second each; keys
// take none.
int64_t keyClock() { return batch.clock; }

uint8_t nextKeyFromUser(int64_t deadline) {
    if (batch.options.printScreen) {
        bool newRequest = batch.lastKeyWasReturn || machine.pc != batch.pcAtLastWait;
        bool closing = machine.haltRequested && !batch.closingScreenPrinted;
        if (newRequest || closing) {
            printScreen();
            batch.closingScreenPrinted = machine.haltRequested;
        }
        batch.pcAtLastWait = machine.pc;
    }
    fflush(stdout);
    // A timed wait runs out when the wait characters have brought the clock to its
    // deadline; at a wait without one they go by with nothing to wait for.
    uint8_t key = keyTimeout;
    while (key == keyTimeout && batch.clock < deadline) {
        key = nextInputKey();
        if (key == keyTimeout) batch.clock += 100;
    }
    // A key between two clicks makes them no double click, however little time passed.
    if (key != keyTimeout && key != keyClick && key != keyDoubleClick) mouse.lastWasFirst = false;
    // After a timeout the story's routine may have changed the screen: show it again.
    batch.lastKeyWasReturn = key == keyReturn || key == keyTimeout;
    return key;
}

// A bell has no place in the text a run prints.
void ringBell() {}

// The output is UTF-8, which carries every character.
bool canShowCharacter(uint16_t) { return true; }

// Lower-window text as a transcript holds it, in UTF-8.
void echoPutChar(uint16_t code) {
    if (code >= 32 && code < 128) {
        putOutput(code);
    } else if (isCharacterCode(code) && code != 0) {
        writePlainText(code, stdout);
        batch.outputAtLineStart = code == codeNewLine;
    }
}

// A run as UTF-8, written a piece at a time rather than a byte at a time.
void echoText(const uint16_t* codes, int n) {
    constexpr int piece = 128;
    char bytes[3 * piece];
    for (int done = 0; done < n;) {
        int end = std::min(n, done + piece), length = 0;
        for (int i = done; i < end; ++i) {
            if (codes[i] < 128)
                bytes[length++] = static_cast<char>(codes[i]);
            else
                length += encodeUtf8(codes[i], bytes + length);
        }
        fwrite(bytes, 1, static_cast<size_t>(length), stdout);
        done = end;
    }
    if (n > 0) batch.outputAtLineStart = false;
}

}  // namespace velbrin

int main(int argc, char** argv) {
    using namespace velbrin;
    allocateGrid();
    int parsed = parseOptions(argc, argv);
    if (parsed == 1) return 0;
    if (parsed == 2) {
        printUsageLine(argv[0]);
        return 2;
    }
    setvbuf(stdout, batch.outputBuffer, _IOFBF, sizeof batch.outputBuffer);
    morePromptEnabled = false;
    setUndoLevels(batch.options.undoLevels);
    setSaveFormat(batch.options.saveFormat);
    setSaveDirectory(batch.options.saveDirectory);
    if (!openStoryOrReport(argv[0], batch.options.storyPath)) return 1;
    soundOptions.play = batch.options.playSounds;
    openSounds(argv[0], batch.options.storyPath);
    // Clicks come in the input as a terminal's mouse reports.
    mouseAvailable = true;
    typedKeyWaiting = typedKeyNext;
    openPictures();
    loadStory();
    bool loadFailed = machine.haltRequested;
    // Neighbouring seeds would start the generator in nearly the same state; spread them.
    if (batch.options.haveSeed) seedRandomWith(spreadSeed(batch.options.seed));
    startSpeech(batch.options.speechCommand);
    sizeGrid(batch.options.rows, batch.options.columns);
    bool resumed = false;
    if (batch.options.stateDir && !loadFailed) {
        enableAutosave(batch.options.stateDir, batch.options.fresh);
        resumed = findAutosave() == AutosaveFound::good && resumeFromAutosave();
        // Saved at another size, the screen takes this one as a resize would.
        if (resumed && (grid.gridRows != batch.options.rows || grid.gridColumns != batch.options.columns)) {
            resizeGrid(batch.options.rows, batch.options.columns);
            resizeV6Screen();
        }
        if (resumed) fprintf(stderr, "%s: resumed from %s\n", argv[0], autosavePath().c_str());
    }

    catchStopSignals();
    auto started = std::chrono::steady_clock::now();
    LoopOptions loopOptions{batch.options.maxInstructions, batch.options.trace ? stderr : nullptr};
    loopOptions.resumed = resumed;
    runStory(loopOptions);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    closeSounds();
    closePictures();
    if (!batch.outputAtLineStart) putOutput('\n');
    // A transcript that could not be written completely must not pass for a good run.
    bool outputFailed = fflush(stdout) != 0 || ferror(stdout);
    if (outputFailed) fprintf(stderr, "%s: cannot write standard output\n", argv[0]);

    if (batch.options.stats) {
        double perSecond = seconds > 0 ? static_cast<double>(machine.instructionCount) / seconds : 0;
        fprintf(stderr, "instructions: %" PRIu64 "\ntime: %.3f s\ninstructions per second: %.0f\n"
                        "undo snapshots: %zu bytes\ncharacters printed: %" PRIu64 "\n",
                machine.instructionCount, seconds, perSecond, undoBytesHeld(), charactersPrinted);
    }
    return (loadFailed || machine.fatalStop || outputFailed) ? 1 : 0;
}
