// Placeholder until the output streams land.
#include "screen/output.h"
namespace velbrin {
CharRoutine charSink = bufferedPutChar;
bool screenStreamOn = true;
bool bufferMode = true;
uint16_t currentWindow = 0;
bool splitActive = false;
uint16_t upperHeight = 0;
bool transcriptSuppressed = false;
bool memoryStreamOn = false;
uint16_t memoryStreamTable = 0;
uint16_t memoryStreamCount = 0;
uint16_t wrapBuffer[wrapCapacity];
int wrapCount = 0;
int wrapWidth = 0;
int moreLineCount = 0;
bool pageHasText = false;
bool morePromptEnabled = true;
void resetOutput() {}
void bufferedPutChar(uint16_t) {}
void flushWordBuffer(int) {}
void flushAllOutput() {}
void streamPutChar(uint16_t) {}
void printMessage(const char*) {}
void printToGrid(const char*) {}
void setTextStyle(uint16_t) {}
void setColour(uint16_t, uint16_t) {}
void setBufferMode(uint16_t) {}
void selectOutputStream(int16_t, uint16_t) {}
void showDeferredMessages() {}
void printBanner() {}
}  // namespace velbrin
