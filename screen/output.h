// Output streams, the pixel-width word-wrap buffer and interpreter messages.
#pragma once
#include <cstdint>

namespace velbrin {

using CharRoutine = void (*)(uint16_t code);

constexpr uint16_t codeStyleBase = 0x100;   // 0x101..0x106 select styles 1..6
constexpr uint16_t codeColourBase = 0x200;  // 0x200 + fg*16 + bg

extern CharRoutine charSink;
extern bool screenStreamOn;
extern bool bufferMode;
extern uint16_t currentWindow;
extern bool splitActive;
extern uint16_t upperHeight;
extern bool transcriptSuppressed;
extern bool memoryStreamOn;
extern uint16_t memoryStreamTable;
extern uint16_t memoryStreamCount;
constexpr int wrapCapacity = 240;
extern uint16_t wrapBuffer[wrapCapacity];
extern int wrapCount;
extern int wrapWidth;
extern int moreLineCount;
extern bool pageHasText;
// False in the headless front end: the More prompt never waits there.
extern bool morePromptEnabled;

void resetOutput();
void bufferedPutChar(uint16_t code);
void flushWordBuffer(int n);
void flushAllOutput();
void streamPutChar(uint16_t code);
void printMessage(const char* text);
void printToGrid(const char* text);
void setTextStyle(uint16_t style);
void setColour(uint16_t foreground, uint16_t background);
void setBufferMode(uint16_t flag);
void selectOutputStream(int16_t number, uint16_t table);

// Messages printed before the screen exists (a failed load) are kept and shown
// once the window is up, above the closing prompt.
void showDeferredMessages();
void printBanner();

}  // namespace velbrin
