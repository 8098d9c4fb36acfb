// Output streams, the pixel-width word-wrap buffer, the More count and prompt, and
// messages.
#include "screen/output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "chars/charset.h"
#include "chars/font3.h"
#include "machine/state.h"
#include "machine/story.h"
#include "screen/files.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/speech.h"
#include "screen/v6.h"
#include "screen/windows.h"

#ifndef VELBRIN_VERSION
#define VELBRIN_VERSION "0.0.0"
#endif

namespace velbrin {

OutputState output;
bool morePromptEnabled = true;
uint64_t charactersPrinted = 0;

namespace {

// The word-wrap buffer's entries and measure, which only this file reads.
struct WrapState {
    uint16_t codes[wrapCapacity] = {};
    // Each entry's pitch: 1 for a character printed while fixed pitch was in force, which
    // is measured and drawn fixed whatever the pitch is by the time its line is flushed;
    // 0 for one printed proportional; -1 for a style or colour code.
    int8_t pitch[wrapCapacity] = {};
    int unusual = 0;   // held entries other than text codes of pitch 0
    int wrapWidth = 0;
    // Where the held text begins on its row: after what an earlier flush left there (text
    // printed before a wait for a key), so that the line it joins still fits.
    int startWidth = 0;
    // Attributes in force when the first held entry entered the buffer: a flush puts them
    // back so that text ahead of a style change is drawn as it was printed.
    uint8_t wrapStyle = 0;
    uint16_t wrapFg = 0, wrapBg = 0;
};

WrapState wrap;

// The width of a held character in the font it will be drawn in.
int heldWidth(uint16_t code, int8_t pitch) {
    if (pitch <= pitchProportional) return charPixelWidth(code);
    uint8_t style = grid.cursor.style;
    grid.cursor.style = static_cast<uint8_t>(style | styleFixed | (pitch == pitchGraphics ? styleGraphics : 0));
    int width = charPixelWidth(code);
    grid.cursor.style = style;
    return width;
}

// Not reset with the output: these wait for the screen, whatever story comes.
constexpr size_t deferredCapacity = 2048;
char deferredText[deferredCapacity];
size_t deferredLength = 0;

void rememberWrapAttributes() {
    wrap.wrapStyle = grid.cursor.style;
    wrap.wrapFg = grid.cursor.fg;
    wrap.wrapBg = grid.cursor.bg;
}

// A buffer that begins again: its text starts where the cursor is on its row.
void startHolding() {
    rememberWrapAttributes();
    int column = grid.cursor.column;
    wrap.startWidth = column > 0 && !grid.cursor.fixedLayer ? flowWidthBefore(grid.cursor.row, column) : 0;
    wrap.wrapWidth = wrap.startWidth;
}

void putOnStreams(uint16_t code);
void countNewLine();

// Whether text written out now is in the graphics font: the text that leaves the program
// as characters then carries the Unicode characters that stand for its drawings.
bool graphicsTextNow() {
    return (grid.heldPitch < 0 ? pitchInForce() : grid.heldPitch) == pitchGraphics && grid.ownText == 0;
}

// echoText of a run in the graphics font.
void echoGraphics(const uint16_t* codes, int n) {
    uint16_t shown[wrapCapacity];
    for (int done = 0; done < n;) {
        int count = std::min(n - done, wrapCapacity);
        for (int i = 0; i < count; ++i) shown[i] = graphicsUnicode(codes[done + i]);
        echoText(shown, count);
        done += count;
    }
}

void breakLine() {
    int space = -1;
    for (int i = output.wrapCount - 1; i >= 0; --i) {
        if (wrap.codes[i] == 32) {
            space = i;
            break;
        }
    }
    streamPutChar(codeWrapMark);
    // Held text with no space that follows text on the row goes whole to the next line.
    flushWordBuffer(space >= 0 ? space + 1 : wrap.startWidth > 0 ? 0 : output.wrapCount);
    putOnStreams(codeNewLine);   // not the story's character: not counted
    // A word that fills the buffer on its own cannot wait there whole: it is broken on the
    // line it went to, so that the next character has room.
    if (output.wrapCount >= wrapCapacity) {
        streamPutChar(codeWrapMark);
        flushWordBuffer(output.wrapCount);
        putOnStreams(codeNewLine);
    }
}

}  // namespace

void resetOutput() {
    OutputState kept = output;
    output = {};
    output.upperHeight = kept.upperHeight;
    output.memoryStreamOn = kept.memoryStreamOn;
    output.memoryStreamTable = kept.memoryStreamTable;
    output.memoryStreamCount = kept.memoryStreamCount;
    output.memoryStreamOuterCount = kept.memoryStreamOuterCount;
    output.memoryStreamRefused = kept.memoryStreamRefused;
    std::copy(std::begin(kept.memoryStreamOuter), std::end(kept.memoryStreamOuter), output.memoryStreamOuter);
    output.pageHasText = kept.pageHasText;
    wrap = {};   // held entries are dropped, not shown
}

void resetAllOutput() {
    output = {};
    wrap = {};
}

namespace {

// A capture keeps only text, as ZSCII. Out of line, like holdForWrap, so that the
// dispatch in bufferedPutChar needs no frame of its own.
[[gnu::noinline]] void captureChar(uint16_t code) {
    if (code == 0) return;   // ZSCII 0 prints nothing
    uint8_t zscii;
    if (code < 128) {
        zscii = code == codeNewLine ? static_cast<uint8_t>(codeCarriageReturn) : static_cast<uint8_t>(code);
    } else {
        zscii = zsciiFromUnicode(code);
        if (zscii == 0) zscii = '?';   // no ZSCII code for this character
    }
    captureAscii(zscii);
    writeCaptureCount();
}

// The pitch of lower-window text printed now: only the lower window buffers, so its font
// is the one in force.
int8_t lowerWindowPitch() {
    if (output.windowFonts[0] == 3) return pitchGraphics;
    return fixedPitchBit() || output.windowFonts[0] == 4 ? pitchFixed : pitchProportional;
}

// Text codes into the buffer, each measured as it comes; the line breaks once the held
// text reaches the width.
void holdCharacters(const uint16_t* codes, int n) {
    int8_t pitch = lowerWindowPitch();
    int area = textAreaWidth();
    grid.laidOutWidth = area;
    if (output.wrapCount == 0) startHolding();
    for (int i = 0; i < n; ++i) {
        int at = output.wrapCount++;
        wrap.codes[at] = codes[i];
        wrap.pitch[at] = pitch;
        wrap.unusual += pitch;
        wrap.wrapWidth += heldWidth(codes[i], pitch);
        if (wrap.wrapWidth >= area || output.wrapCount >= wrapCapacity) {
            breakLine();
            area = textAreaWidth();   // a More prompt's wait may have resized the window
            if (output.wrapCount == 0) startHolding();
        }
    }
}

[[gnu::noinline]] void holdForWrap(uint16_t code) {
    if (isTextCode(code)) return holdCharacters(&code, 1);
    if (output.wrapCount == 0) startHolding();
    int at = output.wrapCount++;
    wrap.codes[at] = code;
    ++wrap.unusual;
    if (isCharacterCode(code)) {
        // A control character (a new line, say) is held and measured like text.
        wrap.pitch[at] = lowerWindowPitch();
        wrap.wrapWidth += heldWidth(code, wrap.pitch[at]);
    } else {
        // Styles and colours change the attributes at once, so that what follows is
        // measured in them.
        wrap.pitch[at] = -1;
        streamPutChar(code);
    }
    if (wrap.wrapWidth >= textAreaWidth() || output.wrapCount >= wrapCapacity) breakLine();
}

}  // namespace

void bufferedPutChar(uint16_t code) {
    // A printable character outside the word wrap that only the grid sees (the status line,
    // printed a character at a time): to the grid as streamPutChar would take it there.
    if (code >= 32 && code < 127 && output.transcriptSuppressed && output.screenStreamOn && !output.memoryStreamOn &&
        !v6.active && (!output.bufferMode || output.currentWindow != 0) && !transcriptFollowing() && !speechListening) {
        ++charactersPrinted;
        gridPutText(&code, 1);
        output.pageHasText = true;
        return;
    }
    // Styles and colours met during a capture still change the screen's attributes, as
    // they would had the text been printed there.
    if (output.memoryStreamOn && isCharacterCode(code)) {
        captureChar(code);
    } else if (v6.active) {
        v6PutChar(code);
    } else if (!output.bufferMode || output.currentWindow != 0) {
        streamPutChar(code);
    } else {
        holdForWrap(code);
    }
}

void bufferedPutText(const uint16_t* codes, int n) {
    if (output.memoryStreamOn) {
        for (int i = 0; i < n; ++i) captureChar(codes[i]);
    } else if (v6.active) {
        v6PutText(codes, n);
    } else if (!output.bufferMode || output.currentWindow != 0) {
        streamPutText(codes, n);
    } else {
        holdCharacters(codes, n);
    }
}

void flushWordBuffer(int n) {
    n = std::clamp(n, 0, output.wrapCount);
    if (output.wrapCount == 0) return;
    uint8_t style = grid.cursor.style;
    uint16_t fg = grid.cursor.fg, bg = grid.cursor.bg;
    grid.cursor.style = wrap.wrapStyle;
    grid.cursor.fg = wrap.wrapFg;
    grid.cursor.bg = wrap.wrapBg;
    beginHold();
    // Text of one pitch goes out as a run; the grid draws each in the pitch it was held in.
    if (wrap.unusual == 0) {
        grid.heldPitch = 0;
        streamPutText(wrap.codes, n);
    } else {
        for (int i = 0; i < n;) {
            int8_t pitch = wrap.pitch[i];
            grid.heldPitch = pitch;
            int end = i + 1;
            if (isTextCode(wrap.codes[i])) {
                while (end < n && wrap.pitch[end] == pitch && isTextCode(wrap.codes[end])) ++end;
                streamPutText(wrap.codes + i, end - i);
            } else {
                streamPutChar(wrap.codes[i]);
            }
            i = end;
        }
    }
    grid.heldPitch = -1;
    endHold();
    int rest = output.wrapCount - n;
    std::memmove(wrap.codes, wrap.codes + n, sizeof(wrap.codes[0]) * static_cast<size_t>(rest));
    std::memmove(wrap.pitch, wrap.pitch + n, sizeof(wrap.pitch[0]) * static_cast<size_t>(rest));
    output.wrapCount = rest;
    rememberWrapAttributes();
    wrap.wrapWidth = 0;
    wrap.startWidth = 0;
    wrap.unusual = 0;
    for (int i = 0; i < output.wrapCount; ++i) {
        wrap.unusual += wrap.pitch[i] != 0 || !isTextCode(wrap.codes[i]);
        if (wrap.pitch[i] >= 0)
            wrap.wrapWidth += heldWidth(wrap.codes[i], wrap.pitch[i]);
        else
            streamPutChar(wrap.codes[i]);
    }
    // Normally these equal the attributes reached above; they differ only when the
    // upper window changed them while lower-window text was held.
    grid.cursor.style = style;
    grid.cursor.fg = fg;
    grid.cursor.bg = bg;
}

void flushAllOutput() {
    if (v6.active) v6Flush();
    flushWordBuffer(output.wrapCount);
    output.moreLineCount = 0;
}

void streamPutText(const uint16_t* codes, int n) {
    // The transcript and speech take each character in turn and may say something of
    // their own between two: then each goes its whole way before the next.
    if (transcriptFollowing() || speechListening) {
        for (int i = 0; i < n; ++i) streamPutChar(codes[i]);
        return;
    }
    if (!output.screenStreamOn || n <= 0) return;
    charactersPrinted += static_cast<uint64_t>(n);
    if (!output.transcriptSuppressed) {
        if (graphicsTextNow())
            echoGraphics(codes, n);
        else
            echoText(codes, n);
    }
    gridPutText(codes, n);
    output.pageHasText = true;
}

void streamPutChar(uint16_t code) {
    // What the grid shows as a character or a line break; the in-band controls are not.
    if (output.screenStreamOn && isCharacterCode(code) && (code >= 32 || code == 0 || code == codeNewLine))
        ++charactersPrinted;
    putOnStreams(code);
}

void newLineBesideTheGrid() {
    transcriptPutChar(codeNewLine);
    if (output.screenStreamOn && !output.transcriptSuppressed) echoPutChar(codeNewLine);
}

namespace {

void putOnStreams(uint16_t code) {
    uint16_t shown = hasGraphicsDrawing(code) && graphicsTextNow() ? graphicsUnicode(code) : code;
    transcriptPutChar(shown);
    speechPutChar(shown);
    if (isCharacterCode(code) && output.screenStreamOn && !output.transcriptSuppressed) echoPutChar(shown);
    gridPutChar(code);
    if (!output.screenStreamOn) return;
    if (code != codeNewLine) {
        output.pageHasText = true;
        return;
    }
    countNewLine();
}

// A new line on the screen, counted for the More prompt.
void countNewLine() {
    if (output.splitActive && output.currentWindow != 0) return;
    if (!output.pageHasText) return;
    // The page began on the row the cursor has come down from less the rows it scrolled:
    // the prompt comes when the next new line would scroll it out of view (keeping a row
    // above it), which a page begun at the window's top reaches only once the window is full.
    // On a very small lower window at least one line passes between prompts, the echo of
    // typed input included.
    int pageTop = grid.cursor.row - ++output.moreLineCount;
    int windowTop = output.splitActive ? output.upperHeight : 0;
    if (grid.cursor.row < grid.gridRows - 1 || output.moreLineCount < 2 || pageTop > windowTop + 1) return;
    if (morePromptEnabled) {
        repaintDirtyRows();
        morePrompt();
    }
    output.pageHasText = false;
    output.moreLineCount = 0;
}

// A line break of the lower window's word wrap that only the screen sees: the echo and the
// transcript keep a message on one line, as it was written.
void wrapOnScreen() {
    gridPutChar(codeWrapMark);
    gridPutChar(codeNewLine);
    if (output.screenStreamOn) countNewLine();
}

// A message in the lower window, broken at its spaces like the story's text (a word longer
// than a line at the edge), from where the cursor is on its row.
void putWrappedMessage(const char* text) {
    int area = textAreaWidth();
    uint8_t style = ownTextStyle();
    auto width = [style](char c) { return charWidthInStyle(static_cast<uint8_t>(c), style); };
    int x = rowPixelWidth(grid.cursor.row, grid.cursor.column);
    for (const char* p = text; *p;) {
        if (*p == '\n') {
            streamPutChar(codeNewLine);
            x = 0;
            area = textAreaWidth();   // a More prompt's wait may have resized the window
            ++p;
            continue;
        }
        const char* end = p;
        int word = 0;
        while (*end && *end != ' ' && *end != '\n') word += width(*end++);
        if (end > p && x > 0 && x + word > area) {
            wrapOnScreen();
            x = 0;
            area = textAreaWidth();
        }
        for (; p < end; ++p) {
            int w = width(*p);
            if (x > 0 && x + w > area) {
                wrapOnScreen();
                x = 0;
                area = textAreaWidth();
            }
            streamPutChar(static_cast<uint8_t>(*p));
            x += w;
        }
        // Spaces stay on their row, past the edge if need be, as the word wrap leaves them.
        for (; *p == ' '; ++p) {
            streamPutChar(' ');
            x += width(' ');
        }
    }
}

}  // namespace

uint8_t ownTextStyle() {
    int8_t pitch = grid.heldPitch < 0 ? pitchInForce() : grid.heldPitch;
    if (pitch == pitchProportional && !grid.cursor.fixedLayer) return grid.cursor.style;
    return static_cast<uint8_t>(grid.cursor.style | styleFixed);
}

int charWidthInStyle(uint16_t ch, uint8_t style) {
    uint8_t kept = grid.cursor.style;
    grid.cursor.style = style;
    int width = charPixelWidth(ch);
    grid.cursor.style = kept;
    return width;
}

int rowPixelWidth(int row, int column) {
    if (row < 0 || row >= maxRows) return 0;
    const ScreenCell* cells = grid.screenLines[row].flowCells;
    if (!cells) return 0;
    int width = 0;
    for (int c = 0; c < std::min(column, flowWidth); ++c)
        width += charWidthInStyle(cells[c].ch ? cells[c].ch : 32, cells[c].style);
    return width;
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
    // Version 6: in the current window, where the player looks (a stream-3 capture passed by).
    if (v6.active) {
        for (const char* p = text; *p; ++p) v6PutChar(static_cast<uint8_t>(*p));
        v6Flush();
        return;
    }
    beginHold();
    ++grid.ownText;
    if (output.currentWindow == 0 && output.bufferMode && !grid.cursor.fixedLayer)
        putWrappedMessage(text);
    else
        for (const char* p = text; *p; ++p) streamPutChar(static_cast<uint8_t>(*p));
    --grid.ownText;
    endHold();
}

void showFatalMessage(const char* text) {
    if (!grid.gridSized) return printMessage(text);
    // Whatever the story had selected, its last message must not go into the upper window
    // (which may be cleared or overwritten) or off the screen; like every message it passes
    // a stream-3 table by.
    output.screenStreamOn = true;
    if (output.currentWindow != 0) setWindow(0);
    output.windowFonts[0] = 1;
    setTextStyle(0);
    setColour(1, 1);   // set_colour's number for the default colours
    flushAllOutput();
    int column = 0, row = 0;
    getCursor(column, row);
    if (column > 0) streamPutChar(codeNewLine);
    printMessage(text);
}

void tellFileProblem(const char* format, const char* name, const char* reason) {
    char message[fileNameCapacity + 160];
    int column = 0, row = 0;
    getCursor(column, row);
    int at = column > 0 ? std::snprintf(message, sizeof message, "\n") : 0;
    std::snprintf(message + at, sizeof message - static_cast<size_t>(at), format, name, reason);
    printMessage(message);
}

void printToGrid(const char* text) {
    if (!text) return;
    beginHold();
    ++grid.ownText;
    for (const char* p = text; *p; ++p) gridPutChar(static_cast<uint8_t>(*p));
    --grid.ownText;
    endHold();
}

void morePrompt() {
    // The prompt is proportional whatever pitch the story's text is in.
    int8_t pitch = grid.heldPitch;
    grid.heldPitch = 0;
    CursorState kept = grid.cursor;
    grid.cursor.fixedLayer = 0;
    grid.cursor.style = styleItalic;
    grid.cursor.fg = colourDefault;
    grid.cursor.bg = colourDefault;
    printToGrid("More ...");
    int promptRow = grid.cursor.row;
    output.moreKeptBackground = kept.bg;
    waitForKey();
    output.moreKeptBackground = -1;
    gridPutChar(codeCarriageReturn);
    int row = grid.cursor.row;
    // A resize while the prompt waited may have moved its row.
    kept.row += row - promptRow;
    grid.cursor = kept;
    grid.heldPitch = pitch;
    // The prompt went to the flow layer whatever layer the restored cursor is in.
    eraseFlowCells(kept.column, row, row + 1);
}

void setTextStyle(uint16_t style) {
    // Bits beyond the four styles add nothing; they must not pass for roman.
    if (style != 0 && (style & styleStoryBits) == 0) return;
    bufferedPutChar(static_cast<uint16_t>(codeStyleBase + (style & styleStoryBits)));
}

namespace {

// The text and page colours from here on; -1 keeps the current one.
void putColours(int foreground, int background) {
    int target = 0;
    for (int colour : {foreground, background}) {
        if (colour >= 0) {
            bufferedPutChar(static_cast<uint16_t>(codeColourHigh + 256 * target + (colour >> 8)));
            bufferedPutChar(static_cast<uint16_t>(codeColourLow + (colour & 0xFF)));
        }
        ++target;
    }
}

// The true colours that set_colour's numbers 2 to 9 stand for.
constexpr uint16_t numberedColours[8] = {0x0000, 0x001D, 0x0340, 0x03BD, 0x59A0, 0x7C1F, 0x77A0, 0x7FFF};

// A set_true_colour operand as a cell colour: -1 the default, another value with bit 15
// set (-2, keep the current colour) none.
int fromTrueColour(uint16_t value) {
    if (value == 0xFFFF) return colourDefault;
    if (value & 0x8000) return -1;
    return trueColour | value;
}

}  // namespace

int colourOfNumber(uint16_t number) {
    if (number == 1) return colourDefault;
    if (number >= 2 && number <= 9) return trueColour | numberedColours[number - 2];
    return -1;
}

void setColour(uint16_t foreground, uint16_t background) {
    putColours(colourOfNumber(foreground), colourOfNumber(background));
}

void setTrueColour(const OperandSet& args) {
    // Version 6 names a window as well; the colours are those of the current one here.
    putColours(args.count > 0 ? fromTrueColour(args.values[0]) : -1,
               args.count > 1 ? fromTrueColour(args.values[1]) : -1);
}

void setBufferMode(uint16_t flag) {
    if (flag) {
        output.bufferMode = true;
    } else {
        output.bufferMode = false;
        flushAllOutput();
    }
}

namespace {

void selectMemoryStream(uint16_t table) {
    if (output.memoryStreamOn) {
        if (output.memoryStreamOuterCount == memoryStreamDepth - 1) {
            // Refused, but counted so that its own -3 closes nothing: the text goes on into
            // the innermost table, as it would have once the story printed this one there.
            ++output.memoryStreamRefused;
            printMessage("Output stream 3 nested more than 16 deep: the innermost table takes the text.\n");
            return;
        }
        output.memoryStreamOuter[output.memoryStreamOuterCount++] = {output.memoryStreamTable, output.memoryStreamCount};
    }
    output.memoryStreamOn = true;
    output.memoryStreamTable = table;
    output.memoryStreamCount = 0;
    writeWord(table, 0);
}

void closeMemoryStream() {
    // Closing a capture that was never opened would write into the header at 0.
    if (!output.memoryStreamOn) return;
    if (output.memoryStreamRefused > 0) {
        --output.memoryStreamRefused;
        return;
    }
    writeWord(output.memoryStreamTable, output.memoryStreamCount);
    // Version 6 stories measure text this way: its width in pixels goes to the header.
    if (v6.active) writeWord(0x30, static_cast<uint16_t>(v6CapturedWidth(output.memoryStreamTable, output.memoryStreamCount)));
    if (output.memoryStreamOuterCount == 0) {
        output.memoryStreamOn = false;
        return;
    }
    const auto& outer = output.memoryStreamOuter[--output.memoryStreamOuterCount];
    output.memoryStreamTable = outer.table;
    output.memoryStreamCount = outer.count;
}

}  // namespace

void selectOutputStream(int16_t number, uint16_t table) {
    switch (number) {
    case 1:
        output.screenStreamOn = true;
        break;
    case -1:
        output.screenStreamOn = false;
        break;
    case 2:
        if (transcript.transcriptActive) break;
        setTranscriptBit(1);
        transcript.transcriptActive = openTranscriptFile();
        if (!transcript.transcriptActive) markTranscriptFailure();
        break;
    case -2:
        transcript.transcriptActive = false;
        setTranscriptBit(0);
        closeTranscriptFile();
        break;
    case 3:
        selectMemoryStream(table);
        break;
    case -3:
        closeMemoryStream();
        break;
    case 4:
        openCommandRecord();
        break;
    case -4:
        closeCommandRecord();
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
