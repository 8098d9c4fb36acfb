// Output streams, the pixel-width word-wrap buffer, the More prompt and interpreter
// messages.
#pragma once
#include <cstdint>

#include "chars/codes.h"
#include "machine/message.h"
#include "machine/story.h"

namespace velbrin {

struct OperandSet;
using CharRoutine = void (*)(uint16_t code);
void bufferedPutChar(uint16_t code);
// bufferedPutChar for each of a run of text codes (isTextCode) in turn, with the stream
// selection, the window and the buffer mode looked at once.
void bufferedPutText(const uint16_t* codes, int n);

constexpr int memoryStreamDepth = 16;   // stream-3 tables selected at once

// The output state that the window opcodes, the status line, the line editor and the
// grid share with the output streams.
struct OutputState {
    CharRoutine charSink = bufferedPutChar;
    bool screenStreamOn = true;
    bool bufferMode = true;
    uint16_t currentWindow = 0;
    bool splitActive = false;
    uint16_t upperHeight = 0;
    bool transcriptSuppressed = false;
    // Stream 3: the innermost selected table and its count; the tables it interrupted wait
    // in memoryStreamOuter, and selections past the deepest level are only counted.
    bool memoryStreamOn = false;
    uint16_t memoryStreamTable = 0;
    uint16_t memoryStreamCount = 0;
    int memoryStreamOuterCount = 0;
    int memoryStreamRefused = 0;
    struct { uint16_t table, count; } memoryStreamOuter[memoryStreamDepth - 1] = {};
    int wrapCount = 0;   // entries held in the word-wrap buffer
    int moreLineCount = 0;
    bool pageHasText = false;
    // While the More prompt (in the default colours) waits: the background of the story's
    // text, its page; else -1.
    int moreKeptBackground = -1;
    uint8_t windowFonts[2] = {1, 1};   // set_font's font of the lower and of the upper window
};
extern OutputState output;
constexpr int wrapCapacity = 240;

// A front-end setting, not story state, so no reset touches it: false in the headless
// front end, where the More prompt never waits.
extern bool morePromptEnabled;
// The characters that went to the screen (output stream 1) since the program started,
// each new line one, the word wrap's own line breaks not: what --stats reports. Nothing
// resets it.
extern uint64_t charactersPrinted;

// The restart step (start, restart, restore, undo): streams, window and buffer back to
// their start values. The upper window's height, an open stream-3 capture and the page
// flag stay as they are, so split_window's repaint, the capture and the next More prompt
// carry on across it.
void resetOutput();
// Everything back to the start values, those too: a new story, and the tests.
void resetAllOutput();
// The pitch text was printed in, which it keeps whatever the pitch is by the time it is
// written to the grid: proportional, fixed, or the graphics font (fixed too).
enum : int8_t { pitchProportional = 0, pitchFixed = 1, pitchGraphics = 2 };

// Whether a character printed now is fixed pitch: font 4 in the current window, or the
// header's fixed-pitch bit (style 8 travels as a style code of its own).
inline bool fixedPitchInForce() {
    return fixedPitchBit() || output.windowFonts[output.currentWindow != 0] == 4;
}
// The pitch of a character printed now (pitchProportional, pitchFixed, pitchGraphics):
// font 3 in the current window is the graphics font, which is fixed pitch of its own.
inline int8_t pitchInForce() {
    if (output.windowFonts[output.currentWindow != 0] == 3) return pitchGraphics;
    return fixedPitchInForce() ? pitchFixed : pitchProportional;
}
// Stream 3 keeps the selected table's count word current: stories read it before they
// close the stream. A printable ASCII character into the table is what a capture stores
// for it, without the round trip through Unicode; this fast way leaves the count word to
// writeCaptureCount, which the decoder calls once a string is done.
inline void captureAscii(uint8_t ch) {
    writeByte(static_cast<uint32_t>(output.memoryStreamTable) + 2 + output.memoryStreamCount, ch);
    ++output.memoryStreamCount;
}
inline void writeCaptureCount() { writeWord(output.memoryStreamTable, output.memoryStreamCount); }
void flushWordBuffer(int n);
void flushAllOutput();
void streamPutChar(uint16_t code);
// streamPutChar for each of a run of text codes (isTextCode) in turn.
void streamPutText(const uint16_t* codes, int n);
// A new line for the transcript and the echo only, where the grid shows one by placing the
// cursor (the rows of print_table).
void newLineBesideTheGrid();
// Interpreter messages: printMessage, declared in machine/message.h for the bottom layer
// too, and tellFileProblem, which prints format (with %s for name and then for reason) on
// a line of its own.
void tellFileProblem(const char* format, const char* name, const char* reason);
void printToGrid(const char* text);
// The style of the interpreter's own text and the player's typing written now, with the
// pitch the grid gives it: what it is measured in.
uint8_t ownTextStyle();
// charPixelWidth of a character in a cell style (screen/grid.h).
int charWidthInStyle(uint16_t ch, uint8_t style);
// The width in pixels of a row's flow cells before `column`, each in the font it shows in.
int rowPixelWidth(int row, int column);
void setTextStyle(uint16_t style);
// A set_colour number as a cell colour (screen/grid.h): 1 the default, 2 to 9 their true
// colours; -1 for the others (0 keeps the current colour, the rest are none).
int colourOfNumber(uint16_t number);
void setColour(uint16_t foreground, uint16_t background);
// set_true_colour: 15-bit colours for the text and the page, -1 the default, -2 the
// current one.
void setTrueColour(const OperandSet& args);
void setBufferMode(uint16_t flag);
void selectOutputStream(int16_t number, uint16_t table);
// "More ..." when a page of text has gone by: waits for a key, then erases the prompt.
void morePrompt();

// Messages printed before the screen exists (a failed load) are kept and shown
// once the window is up, above the closing prompt.
void showDeferredMessages();
void printBanner();

}  // namespace velbrin
