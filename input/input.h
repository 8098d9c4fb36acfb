// The line editor with its history, and single-key input.
#pragma once
#include <bitset>
#include <cstdint>
#include <cstdio>

#include "screen/frontend.h"

namespace velbrin {

struct OperandSet;

constexpr int historyCapacity = 256;   // bytes of earlier lines the editor keeps
// Forgets the history (a new story is loaded).
void resetInput();
// Whether a line is being edited: a front end types pasted text into it only then.
bool editingLine();
// Whether the wait for a key is the story's read or read_char (or a file-name prompt it
// asked for) and no prompt of the interpreter's own on top: the front end's command keys
// (keySaveScrollback) are taken only then.
bool takesCommandKeys();

using KeySet = std::bitset<256>;
// The keys that a story's zero-terminated table of terminating keys names: codes 129 to
// 154 and 252 to 254, or all of them for 255. Other codes in it are ignored.
KeySet terminatingKeysAt(uint32_t table);

// What a read asks of the editor beyond a plain line.
struct LineRequest {
    int preloaded = 0;             // buffer starts with this many characters, shown before the cursor
    KeySet terminators;            // keys that end the line like Return
    uint8_t terminator = keyReturn;   // set by getline: the key that ended the line
    uint8_t (*key)() = nullptr;    // where the keys come from; null: the keyboard
    int interval = 0;              // timed input: tenths of a second between calls of routine
    uint16_t routine = 0;          // its packed address; true from it ends the line (terminator 0)
    // The buffer holds a suggestion, shown selected after the prompt: Return takes it, the
    // first typed character replaces it, BackSpace or Delete clears it, other editing keys
    // keep it to edit.
    bool offered = false;
    // The story's own read: sounds that finish while it waits call their routines.
    bool sounds = false;
};

// The time and routine operands of read and read_char (operands 2 and 3 from `first`),
// when the story's version has timed input and both are given and not 0.
void takeTimedInput(const OperandSet& args, int first, LineRequest& request);
// Runs the routine at packed address `routine` from inside read or read_char and returns
// its value (0 when the story stopped inside it); the opcode's PC, stack and operands are
// as before.
// Defined above, with the instruction loop (loop/loop.cpp), which runs the story's code.
uint16_t callInterrupt(uint16_t routine);

// Reads one edited line into buffer (zero-terminated, at most max - 1 characters).
// With max below 1 nothing at all is written to buffer and 0 is returned at Return.
int getline(const char* prompt, uint8_t* buffer, int max);
int getline(const char* prompt, uint8_t* buffer, int max, LineRequest& request);
// getline for read: the keys come from a replayed command file while it lasts, and the
// line read goes to the command record (output stream 4) when one is open.
int readCommandLine(uint8_t* buffer, int max, LineRequest& request);
// Rewrites the input line from startColumn on the cursor's row: in the lower window over as
// many rows as it needs, broken like the story's text, the rows the line took before and
// needs no more cleared. The finished line (final) goes to the streams too, unbroken,
// except its first `shown` characters, which the story printed itself.
void redisplayInput(int startColumn, const uint8_t* text, int cursorIndex, bool final, int shown = 0);
// Draws the line being edited again from the cursor on, where text printed while it was
// edited ended (a front end's own prompt, a timed routine's text): the editing goes on
// there. Nothing while no line is edited.
void redisplayEditedLine();
// After the window's text was wrapped again (reflowLowerWindow), the line being edited is
// drawn again from where its text now begins, broken as the editor breaks it.
void redrawLineAfterReflow();
void readChar(const OperandSet& args);   // the read_char opcode

// The wait of a read or read_char in progress, as the autosave takes it: while `active`
// the story is at the start of that instruction; for a read, the line typed so far.
struct InputWait {
    bool active = false;
    bool line = false;             // a read: the fields below are the editor's
    const uint8_t* text = nullptr;   // the line typed so far, `length` characters
    int length = 0;
    int cursor = 0;
    int column = 0, row = 0;       // where the editor began, after any preloaded text
};
extern InputWait inputWait;
// Called as a read or read_char begins to wait (the end of a move), its output written out.
extern void (*inputWaitStarts)();
// Whether the next key is already here and is a character typed into the line (no wait, no
// Escape): the line editor may then leave the line undrawn until the key is taken, where
// drawing it would change nothing the next drawing does not. Null: never (the X program).
extern bool (*typedKeyWaiting)();
// A line to give the next read as already typed, the cursor at `cursor` (a resumed game).
void setPendingLine(const uint8_t* text, int length, int cursor);
// The earlier lines that Up and Down recall, each ended by a zero byte, as the autosave
// keeps them; setting them replaces the history (a resumed game).
const uint8_t* historyLines(int& length);
void setHistoryLines(const uint8_t* lines, int length);

// Input stream 1: a command file read back in place of the keyboard.
struct CommandReplayState {
    FILE* replayFile = nullptr;
};
extern CommandReplayState commandReplay;
void selectInputStream(uint16_t number);   // input_stream: 0 the keyboard, 1 a file
// Whether the replayed file has a key left; at its end it is closed (the keyboard again).
bool replayPending();
// The next replayed key: a line's characters, then Return; -1 when the file has ended.
int replayedKey();
// Closes the command record and the replayed file and forgets them.
void resetCommandFiles();

}  // namespace velbrin
