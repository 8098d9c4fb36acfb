// Output streams, the pixel-width word-wrap buffer, the More count and messages.
#include "screen/output.h"

#include <algorithm>
#include <cstring>

#include "core/story.h"
#include "persist/persist.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/status.h"

#ifndef VELBRIN_VERSION
#define VELBRIN_VERSION "0.0.0"
#endif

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

namespace {

// Attributes in force when the first held entry entered the buffer: a flush puts them
// back so that text ahead of a style change is drawn as it was printed.
uint8_t wrapStyle = 0, wrapFg = 0, wrapBg = 0;

constexpr size_t deferredCapacity = 2048;
char deferredText[deferredCapacity];
size_t deferredLength = 0;

void rememberWrapAttributes() {
    wrapStyle = grid.cursor.style;
    wrapFg = grid.cursor.fg;
    wrapBg = grid.cursor.bg;
}

void breakLine() {
    int space = -1;
    for (int i = wrapCount - 1; i >= 0; --i) {
        if (wrapBuffer[i] == 32) {
            space = i;
            break;
        }
    }
    streamPutChar(12);
    flushWordBuffer(space >= 0 ? space + 1 : wrapCount);
    streamPutChar(10);
}

}  // namespace

void resetOutput() {
    moreLineCount = 0;
    screenStreamOn = true;
    transcriptSuppressed = false;
    charSink = bufferedPutChar;
    wrapCount = 0;
    wrapWidth = 0;
    splitActive = false;
    currentWindow = 0;
    bufferMode = true;
}

void bufferedPutChar(uint16_t code) {
    if (memoryStreamOn) {
        writeByte(static_cast<uint32_t>(memoryStreamTable) + 2 + memoryStreamCount, code & 0xFF);
        ++memoryStreamCount;
        return;
    }
    if (!bufferMode || currentWindow != 0) {
        streamPutChar(code);
        return;
    }
    if (wrapCount == 0) rememberWrapAttributes();
    wrapBuffer[wrapCount++] = code;
    if (code < 256)
        wrapWidth += charPixelWidth(code);
    else
        streamPutChar(code);
    if (wrapWidth >= textAreaWidth() || wrapCount >= wrapCapacity) breakLine();
}

void flushWordBuffer(int n) {
    n = std::clamp(n, 0, wrapCount);
    if (wrapCount == 0) return;
    uint8_t style = grid.cursor.style, fg = grid.cursor.fg, bg = grid.cursor.bg;
    grid.cursor.style = wrapStyle;
    grid.cursor.fg = wrapFg;
    grid.cursor.bg = wrapBg;
    beginHold();
    for (int i = 0; i < n; ++i) streamPutChar(wrapBuffer[i]);
    endHold();
    int rest = wrapCount - n;
    std::memmove(wrapBuffer, wrapBuffer + n, sizeof(wrapBuffer[0]) * static_cast<size_t>(rest));
    wrapCount = rest;
    rememberWrapAttributes();
    wrapWidth = 0;
    for (int i = 0; i < wrapCount; ++i) {
        uint16_t code = wrapBuffer[i];
        if (code < 256)
            wrapWidth += charPixelWidth(code);
        else
            streamPutChar(code);
    }
    // Normally these equal the attributes reached above; they differ only when the
    // upper window changed them while lower-window text was held.
    grid.cursor.style = style;
    grid.cursor.fg = fg;
    grid.cursor.bg = bg;
}

void flushAllOutput() {
    flushWordBuffer(wrapCount);
    moreLineCount = 0;
}

void streamPutChar(uint16_t code) {
    transcriptPutChar(code);
    if (code < 256 && screenStreamOn && !transcriptSuppressed) echoPutChar(code);
    gridPutChar(code);
    if (!screenStreamOn) return;
    if (code != 10) {
        pageHasText = true;
        return;
    }
    if (splitActive && currentWindow != 0) return;
    if (!pageHasText) return;
    // On a very small lower window the page would be empty or negative, and every line,
    // the echo of typed input included, would stop at a prompt: let at least one line pass.
    int limit = std::max(1, screenRows() - (splitActive ? upperHeight : 0) - 3);
    if (moreLineCount++ < limit) return;
    if (morePromptEnabled) {
        repaintDirtyRows();
        morePrompt();
    }
    pageHasText = false;
    moreLineCount = 0;
}

void printMessage(const char* text) {
    if (!text) return;
    if (!grid.gridSized) {
        // No screen yet: keep the text (bounded) until showDeferredMessages.
        size_t length = std::strlen(text);
        size_t room = deferredCapacity - 1 - deferredLength;
        length = std::min(length, room);
        std::memcpy(deferredText + deferredLength, text, length);
        deferredLength += length;
        deferredText[deferredLength] = 0;
        return;
    }
    beginHold();
    for (const char* p = text; *p; ++p) streamPutChar(static_cast<uint8_t>(*p));
    endHold();
}

void printToGrid(const char* text) {
    if (!text) return;
    beginHold();
    for (const char* p = text; *p; ++p) gridPutChar(static_cast<uint8_t>(*p));
    endHold();
}

void setTextStyle(uint16_t style) {
    uint16_t code;
    if (style == 9)
        code = codeStyleBase + styleFixedReverse;
    else if (style & 1)
        code = codeStyleBase + styleReverse;
    else if (style & 2)
        code = codeStyleBase + styleBold;
    else if (style & 4)
        code = codeStyleBase + styleItalic;
    else if (style & 8)
        code = codeStyleBase + styleFixed;
    else
        code = codeStyleBase + styleRoman;
    bufferedPutChar(code);
}

void setColour(uint16_t foreground, uint16_t background) {
    bufferedPutChar(static_cast<uint16_t>(codeColourBase + ((foreground * 16u + background) & 0xFF)));
}

void setBufferMode(uint16_t flag) {
    if (flag) {
        bufferMode = true;
    } else {
        bufferMode = false;
        flushAllOutput();
    }
}

void selectOutputStream(int16_t number, uint16_t table) {
    switch (number) {
    case 1:
        screenStreamOn = true;
        break;
    case -1:
        screenStreamOn = false;
        break;
    case 2:
        if (transcriptActive) break;
        setTranscriptBit(1);
        transcriptActive = openTranscriptFile();
        if (!transcriptActive) markTranscriptFailure();
        break;
    case -2:
        transcriptActive = false;
        setTranscriptBit(0);
        closeTranscriptFile();
        break;
    case 3:
        memoryStreamOn = true;
        memoryStreamTable = table;
        memoryStreamCount = 0;
        break;
    case -3:
        // Closing a capture that was never opened would write into the header at 0.
        if (!memoryStreamOn) break;
        memoryStreamOn = false;
        writeWord(memoryStreamTable, memoryStreamCount);
        writeByte(static_cast<uint32_t>(memoryStreamTable) + 2 + memoryStreamCount, 0);
        break;
    default:
        break;
    }
}

void showDeferredMessages() {
    if (!grid.gridSized || deferredLength == 0) return;
    char text[deferredCapacity];
    std::memcpy(text, deferredText, deferredLength + 1);
    deferredLength = 0;
    deferredText[0] = 0;
    printMessage(text);
}

void printBanner() {
    printMessage("\nVelbrin interpreter for X11\n");
    printMessage("Version " VELBRIN_VERSION ", by the Velbrin authors, December 2026\n\n");
}

}  // namespace velbrin
