// The version 6 screen: its windows, their text between margins, and the window opcodes.
#include "screen/v6.h"

#include <algorithm>
#include <cstdio>

#include "chars/charset.h"
#include "chars/codes.h"
#include "chars/font3.h"
#include "machine/state.h"
#include "machine/story.h"
#include "pictures/pictures.h"
#include "screen/files.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"

namespace velbrin {

// Keeps the windows of the version 6 screen, lays text out in them by pixel and carries out the
// story's window operations. Characters enter at putOne, which gathers a buffered window's word in
// held; v6Flush hands it to placeWord, which draws it whole, breaks the line with newLineIn or
// falls back to placeCharacters. A held word is drawn with whatever cursor, font, style and
// colours its window has at the flush, so operations that change or read these flush first. Window
// positions and cursors count pixels from 1, while PixelRect counts from 0. Drawn text is also
// echoed as a plain stream, whose line state is kept in the variables below.
V6Screen v6;

namespace {

// Indexed by colour number less 2, so number 2 is the first entry and number 9 the last.
// colourFromNumber reads the table forwards and numberOfColour searches it backwards, so the order
// matters to both.
constexpr uint16_t numbered[8] = {0x0000, 0x001D, 0x0340, 0x03BD, 0x59A0, 0x7C1F, 0x77A0, 0x7FFF};
constexpr uint16_t greys[3] = {0x5AD6, 0x4631, 0x2D6B};   // colours 10, 11, 12
constexpr uint16_t defaultForeground = 0x0000, defaultBackground = 0x7FFF;

// The word being printed in a buffered window, drawn once it is known to fit.
constexpr int wordCapacity = 256;
// The window is noted when a character is added and means something only while count is above 0.
// count stays below the capacity between calls, because putOne flushes as soon as the array is
// full.
struct HeldWord {
    uint16_t codes[wordCapacity];
    int count = 0;
    int window = -1;
};
HeldWord held;
// The window whose text the echo's present line belongs to, -1 before there has been any.
int lastEchoedWindow = -1;
bool quiet = false;   // drawing what has reached the streams already: no echo
bool echoAtLineStart = true;
// Whether the last character echoed was a space, so that a cursor jump after it does not add a
// second one.
bool echoAfterSpace = false;

// -3 means the current window. Any other number out of range gives window 0, so the reference is
// always to a real window; numberOf falls back to the current window instead.
V6Window& windowOf(uint16_t w) {
    int n = static_cast<int16_t>(w) == -3 ? v6.current : w;
    return v6.windows[n >= 0 && n < v6WindowCount ? n : 0];
}
int numberOf(uint16_t w) {
    int n = static_cast<int16_t>(w) == -3 ? v6.current : w;
    return n >= 0 && n < v6WindowCount ? n : v6.current;
}

// Fixed pitch (style 8) turns the normal font into font 4; the graphics font is fixed already.
int fontOf(const V6Window& win) { return (win.style & styleFixed) && win.font != 3 ? 4 : win.font; }
// Both sizes are held to at least 1, since newLineIn divides by the height.
void cellOf(const V6Window& win, int& height, int& width) {
    v6FontCell(fontOf(win), win.style, height, width);
    height = std::max(height, 1);
    width = std::max(width, 1);
}
int lineHeight(const V6Window& win) {
    int h = 1, w = 1;
    cellOf(win, h, w);
    return h;
}

// From the window's counting to the canvas's: a window at y 1, x 1 starts at pixel 0, 0.
PixelRect rectOf(const V6Window& win) { return {win.y - 1, win.x - 1, win.height, win.width}; }

// The rectangle clipped to the screen and to `within`.
PixelRect clipped(PixelRect r, const PixelRect& within) {
    // Rectangles that do not meet give a height or width of 0 rather than a negative one, which
    // the callers take as nothing to paint.
    int top = std::max(r.y, within.y), left = std::max(r.x, within.x);
    int bottom = std::min(r.y + r.height, within.y + within.height);
    int right = std::min(r.x + r.width, within.x + within.width);
    return {top, left, std::max(0, bottom - top), std::max(0, right - left)};
}
PixelRect screenRect() { return {0, 0, v6.height, v6.width}; }

// A transparent background has no colour to paint, so erasing with it leaves the pixels as they
// are.
void fill(const PixelRect& r, int colour) {
    PixelRect c = clipped(r, screenRect());
    if (colour == v6Transparent || c.height <= 0 || c.width <= 0) return;
    v6PaintRect(c, static_cast<uint16_t>(colour));
}

// Text from two windows must not share a line of the echo. A new line is sent only when the
// present line has something on it, so switching back and forth without printing adds no blank
// lines.
void echoWindowChange(int window) {
    if (window == lastEchoedWindow) return;
    if (!echoAtLineStart && lastEchoedWindow >= 0) echoPutChar(codeNewLine);
    lastEchoedWindow = window;
    echoAtLineStart = true;
}

// Text that leaves the program as characters gives the graphics font's as Unicode.
void echoRun(int window, const uint16_t* codes, int n) {
    // The early return also guarantees n is above 0, which the look at codes[n - 1] below relies
    // on.
    if (quiet || !output.screenStreamOn || n <= 0) return;
    echoWindowChange(window);
    uint16_t shown[wordCapacity];
    if (fontOf(v6.windows[window]) == 3) {
        // shown holds one word at most, so a longer run is cut to fit it.
        n = std::min(n, wordCapacity);
        for (int i = 0; i < n; ++i) shown[i] = graphicsUnicode(codes[i]);
        codes = shown;
    }
    if (!output.transcriptSuppressed) echoText(codes, n);
    echoAtLineStart = false;
    echoAfterSpace = codes[n - 1] == ' ';
    // Counted even while transcriptSuppressed keeps the text from the echo.
    charactersPrinted += static_cast<uint64_t>(n);
    if (v6.windows[window].attributes & v6Transcript)
        for (int i = 0; i < n; ++i) transcriptPutChar(codes[i]);
}

// story tells the story's own new line from one made by wrapping. A wrap ends the echo's line but
// is neither counted as a printed character nor sent to the transcript.
void echoNewLine(int window, bool story) {
    if (quiet || !output.screenStreamOn) return;
    echoWindowChange(window);
    if (!output.transcriptSuppressed) echoPutChar(codeNewLine);
    echoAtLineStart = true;
    if (story) ++charactersPrinted;
    if (story && (v6.windows[window].attributes & v6Transcript)) transcriptPutChar(codeNewLine);
}

// The More prompt of a window whose line count has passed its height.
void windowMore(V6Window& win) {
    // The prompt is painted at the cursor without moving it or echoing it, so once the key has
    // come and the prompt is erased, the text goes on from the same spot.
    if (!morePromptEnabled) return;
    static const uint16_t prompt[] = {'[', 'M', 'O', 'R', 'E', ']'};
    int y = win.y - 1 + win.cursorY - 1, x = win.x - 1 + win.cursorX - 1;
    int width = v6TextWidth(prompt, 6, fontOf(win), win.style);
    v6PaintText(y, x, prompt, 6, fontOf(win), win.style, static_cast<uint16_t>(win.foreground), win.background, rectOf(win));
    nextKeyFromUser(noDeadline);
    fill({y, x, lineHeight(win), width}, win.background);
}

void newLineIn(int window, bool story) {
    V6Window& win = v6.windows[window];
    int fh = lineHeight(win);
    win.cursorX = win.leftMargin + 1;
    // Tests the last pixel row of the next line. With a height of 40 and lines of 8, a cursor at
    // 25 gives 40, which fits, so it moves to 33; from 33 it gives 48, which does not.
    if (win.cursorY + 2 * fh - 1 > win.height) {
        if (win.attributes & v6Scrolling) {
            // Scrolls by just what is missing. With a height of 44 and lines of 8, a cursor at 33
            // lacks 4 pixels, so the window moves up 4 and the cursor goes to 37, leaving the new
            // line flush with the bottom. A window that does not scroll keeps its cursor on the
            // same line, back at the left margin.
            int by = win.cursorY + 2 * fh - 1 - win.height;
            PixelRect area = clipped(rectOf(win), screenRect());
            if (area.height > 0 && area.width > 0 && by > 0) v6PaintScroll(area, std::min(by, area.height), win.background);
            win.cursorY = std::max(1, win.height - fh + 1);
        }
    } else {
        win.cursorY += fh;
    }
    echoNewLine(window, story);
    // A negative count switches counting, and with it the More prompt, off for this window.
    if (win.lineCount >= 0) {
        ++win.lineCount;
        // The prompt comes one line before the window is full: 40 pixels with lines of 8 make 5
        // lines, so it appears after 4 new lines. A window with room for a single line is left
        // out, as its threshold would be 0 and each new line would stop for a key.
        if (win.lineCount >= win.height / fh - 1 && win.height / fh > 1) {
            windowMore(win);
            win.lineCount = 0;
        }
    }
    // The routine's own new lines count down but call it no deeper.
    static bool inRoutine = false;
    // The order of the tests matters: the countdown drops even inside the routine or with no
    // routine set, and a countdown already at 0 stays there. The call comes only on the step from
    // 1 to 0.
    if (win.newlineCountdown != 0 && --win.newlineCountdown == 0 && win.newlineRoutine != 0 && !inRoutine) {
        inRoutine = true;
        // Taken before the call, to tell afterwards whether the routine moved the cursor itself;
        // if it did, its place is kept.
        const int y = win.cursorY, x = win.cursorX;
        callNewlineRoutine(win.newlineRoutine);
        v6Flush();   // what the routine printed comes before the rest of the line
        inRoutine = false;
        // The routine usually moves the margins round a picture: the new line, if the
        // routine left the cursor at its start, starts at the new left margin.
        if (win.cursorY == y && win.cursorX == x) win.cursorX = win.leftMargin + 1;
    }
}

// The rightmost pixel column (from 1 in the window) that text may reach.
int rightEdge(const V6Window& win) { return win.width - win.rightMargin; }

// Draws characters at the cursor with no wrapping to consider; moves the cursor on.
void drawAtCursor(int window, const uint16_t* codes, int n) {
    V6Window& win = v6.windows[window];
    int font = fontOf(win);
    // Painting is clipped to the window and the screen, but the cursor advances by the full width,
    // so later fit tests still see where the text would have ended.
    v6PaintText(win.y - 1 + win.cursorY - 1, win.x - 1 + win.cursorX - 1, codes, n, font, win.style,
                static_cast<uint16_t>(win.foreground), win.background, clipped(rectOf(win), screenRect()));
    win.cursorX += v6TextWidth(codes, n, font, win.style);
    echoRun(window, codes, n);
}

// Characters one by one, breaking between characters at the right margin (or dropping
// what passes it, without wrapping).
void placeCharacters(int window, const uint16_t* codes, int n) {
    V6Window& win = v6.windows[window];
    for (int i = 0; i < n; ++i) {
        int w = v6TextWidth(codes + i, 1, fontOf(win), win.style);
        // The last pixel column the character would cover. At cursor 305 a character 8 wide
        // reaches 312, past an edge of 310.
        if (win.cursorX + w - 1 > rightEdge(win)) {
            // Skips this character and goes on with the rest, so without wrapping a narrower one
            // later in the run may still be drawn. A dropped character does not reach the echo.
            if (!(win.attributes & v6Wrapping)) continue;
            // No break when the cursor is already at the line's start: a character wider than the
            // whole line would gain nothing from a new one, and is drawn clipped instead.
            if (win.cursorX > win.leftMargin + 1) newLineIn(window, false);
            if (codes[i] == ' ') continue;   // a space at the break is the break
        }
        drawAtCursor(window, codes + i, 1);
    }
}

// A whole word: on this line if it fits, else at the start of the next.
void placeWord(int window, const uint16_t* codes, int n) {
    if (n <= 0) return;
    V6Window& win = v6.windows[window];
    int w = v6TextWidth(codes, n, fontOf(win), win.style);
    // Breaks only when the word does not fit, the window wraps and something stands before it on
    // the line; a word too long for any line then stays where it is.
    if (win.cursorX + w - 1 > rightEdge(win) && (win.attributes & v6Wrapping) && win.cursorX > win.leftMargin + 1)
        newLineIn(window, false);
    // Measured again because newLineIn has moved the cursor, and its routine may have changed the
    // margins. A word that still doesn't fit goes character by character, which breaks it at the
    // edge or drops what passes it.
    if (win.cursorX + w - 1 <= rightEdge(win)) drawAtCursor(window, codes, n);
    else placeCharacters(window, codes, n);
}

void putOne(uint16_t code) {
    int window = v6.current;
    V6Window& win = v6.windows[window];
    // With the screen's stream off only a transcript takes the text.
    if (!output.screenStreamOn) {
        if ((win.attributes & v6Transcript) && isCharacterCode(code)) transcriptPutChar(fontOf(win) == 3 ? graphicsUnicode(code) : code);
        return;
    }
    if (code == codeNewLine) {
        // The held word belongs before the new line, so it is drawn first.
        v6Flush();
        newLineIn(window, true);
        return;
    }
    if (!isTextCode(code)) return;
    if (!(win.attributes & v6Buffering)) {
        placeCharacters(window, &code, 1);
        return;
    }
    // held has room for one window's word, so a word begun elsewhere is finished in its own window
    // before this one starts.
    if (held.count > 0 && held.window != window) v6Flush();
    if (code == ' ') {
        // A space ends the word: the word is placed first, and the space is then tested alone, so
        // it can vanish at a line break.
        v6Flush();
        placeCharacters(window, &code, 1);
        return;
    }
    held.window = window;
    held.codes[held.count++] = code;
    // A word longer than the buffer is drawn in pieces of wordCapacity, each fitted as if it were
    // a word.
    if (held.count == wordCapacity) v6Flush();
}

// An address outside the story's memory reads as 0, which v6PrintForm takes as the end of its
// table.
uint16_t readTable(uint32_t at) { return at + 1 < loaded.imageSize ? readWord(at) : 0; }

// 0 keeps the window's colour, 1 is the default, -1 takes the pixel under the cursor, and 15 makes
// a background transparent but leaves a foreground alone. Numbers with no entry keep the present
// colour too.
int colourFromNumber(int16_t number, const V6Window& win, bool foreground) {
    switch (number) {
        case 0: return foreground ? win.foreground : win.background;
        case 1: return foreground ? defaultForeground : defaultBackground;
        case -1: {
            int y = win.y - 1 + win.cursorY - 1, x = win.x - 1 + win.cursorX - 1;
            if (y >= 0 && x >= 0 && y < v6.height && x < v6.width) return v6PixelColour(y, x);
            return foreground ? win.foreground : win.background;
        }
        case 15: return foreground ? win.foreground : v6Transparent;
        default: break;
    }
    if (number >= 2 && number <= 9) return numbered[number - 2];
    if (number >= 10 && number <= 12) return greys[number - 10];
    return foreground ? win.foreground : win.background;
}

// The colour number (property 11) that stands for a true colour, 0 for none.
uint8_t numberOfColour(int colour) {
    // Tested first, as transparency is a marker and not a colour in the tables. The result for a
    // colour with no number is 0, so the story can tell it from the numbered ones.
    if (colour == v6Transparent) return 15;
    for (int i = 0; i < 8; ++i)
        if (numbered[i] == colour) return static_cast<uint8_t>(i + 2);
    for (int i = 0; i < 3; ++i)
        if (greys[i] == colour) return static_cast<uint8_t>(i + 10);
    return 0;
}

// A cursor outside the text area goes to the left margin whichever side it was on, not to the
// nearer edge.
void cursorIntoMargins(V6Window& win) {
    if (win.cursorX < win.leftMargin + 1 || win.cursorX > rightEdge(win)) win.cursorX = win.leftMargin + 1;
}

}  // namespace

void v6Flush() {
    if (held.count == 0) return;
    // The word may break onto a new line whose routine prints words of its own.
    uint16_t codes[wordCapacity];
    int n = held.count;
    std::copy(held.codes, held.codes + n, codes);
    // Emptied before the word is placed, since placing it may run the new-line routine. That
    // routine's own printing fills held and flushes it, and would otherwise draw this word again;
    // the copy in codes keeps the word intact meanwhile.
    held.count = 0;
    placeWord(held.window, codes, n);
}

void v6PutChar(uint16_t code) { putOne(code); }

void v6PutText(const uint16_t* codes, int n) {
    for (int i = 0; i < n; ++i) putOne(codes[i]);
}

namespace {
// The column and window where the typed line starts, set by v6BeginInput and used by
// v6ShowEditedLine and v6ShowInput, so the input must be begun before either is called.
int inputX = 1, inputWindow = 0;
int caretX = -1;   // from 1 in the input window while a line is edited, else -1
}  // namespace

void v6ResetLineCounts() {
    // Negative counts are left alone, because they are how a window's More prompt is switched off.
    for (V6Window& win : v6.windows)
        if (win.lineCount > 0) win.lineCount = 0;
}

// The preloaded text is already on the screen, ending at the cursor, so the line's start is found
// by stepping back over its width. With the cursor at 41 and three characters of 8 pixels, it
// begins at 17. The held word is flushed first, or the cursor would not yet stand after it.
void v6BeginInput(const uint8_t* preloaded, int n) {
    v6Flush();
    v6ResetLineCounts();
    V6Window& win = v6.windows[v6.current];
    int width = 0;
    for (int i = 0; i < n; ++i) {
        uint16_t code = unicodeFromZscii(preloaded[i]);
        width += v6TextWidth(&code, 1, fontOf(win), win.style);
    }
    inputWindow = v6.current;
    inputX = std::max(1, win.cursorX - width);
    caretX = win.cursorX;
    // The typed line reaches the echo through the streams: on a line of its window's.
    echoWindowChange(inputWindow);
}

void v6ShowEditedLine(const uint8_t* zscii, int caret) {
    V6Window& win = v6.windows[inputWindow];
    uint16_t codes[256];
    int n = 0;
    // Stops at the terminating zero or after 255 characters, so codes can't overflow.
    while (n < 255 && zscii[n]) {
        codes[n] = unicodeFromZscii(zscii[n]);
        ++n;
    }
    // A caret below 0 or past the text is put at its end; otherwise its column is the width of the
    // characters before it.
    caretX = inputX + v6TextWidth(codes, caret < 0 || caret > n ? n : caret, fontOf(win), win.style);
    int y = win.y - 1 + win.cursorY - 1, x = win.x - 1 + inputX - 1;
    PixelRect inside = clipped(rectOf(win), screenRect());
    // Wiped from the line's start to the right edge on each change, so characters the player
    // deleted do not stay behind. The window's cursor is not moved, so the line can be drawn again
    // from the same start.
    fill(clipped({y, x, lineHeight(win), rightEdge(win) - inputX + 1}, inside), win.background);
    v6PaintText(y, x, codes, n, fontOf(win), win.style, static_cast<uint16_t>(win.foreground), win.background, inside);
}

// Replaces the edited line by its final text: the area is wiped, the cursor goes back to the
// line's start, and the characters go through placeCharacters, which unlike the editing view can
// wrap. quiet is set meanwhile because the streams have had this line already, and would otherwise
// get it twice.
void v6ShowInput(const uint8_t* zscii, int n) {
    v6Flush();
    caretX = -1;
    V6Window& win = v6.windows[inputWindow];
    int y = win.y - 1 + win.cursorY - 1;
    fill(clipped({y, win.x - 1 + inputX - 1, lineHeight(win), rightEdge(win) - inputX + 1}, rectOf(win)), win.background);
    win.cursorX = inputX;
    quiet = true;
    for (int i = 0; i < n; ++i) {
        uint16_t code = unicodeFromZscii(zscii[i]);
        placeCharacters(inputWindow, &code, 1);
    }
    newLineIn(inputWindow, true);
    quiet = false;
    // The line ended the window's text: what follows starts a line of the echo.
    echoAtLineStart = true;
}

bool v6CaretPlace(int& y, int& x, int& height, int& width) {
    if (!v6.active || !v6.cursorShown) return false;
    // While a line is edited, the caret follows the input window and the edited text; otherwise it
    // stands at the current window's cursor.
    const bool editing = caretX > 0;
    const V6Window& win = v6.windows[editing ? inputWindow : v6.current];
    cellOf(win, height, width);
    const int column = editing ? caretX : win.cursorX;
    // A caret that would not fit whole inside the window is not shown. height and width may have
    // been set even when the answer is false, but y and x are not.
    if (win.cursorY < 1 || column < 1 || win.cursorY + height - 1 > win.height || column + width - 1 > win.width) return false;
    y = win.y - 1 + win.cursorY - 1;
    x = win.x - 1 + column - 1;
    return true;
}

int v6CapturedWidth(uint32_t table, uint16_t count) {
    const V6Window& win = v6.windows[v6.current];
    int width = 0;
    // The text starts two bytes into the table, after its count word. It is measured with the
    // current window's font and style, and stops at the end of the story's memory if count runs
    // past it.
    for (uint16_t i = 0; i < count && table + 2 + i < loaded.imageSize; ++i) {
        uint16_t code = unicodeFromZscii(loaded.storyImage[table + 2 + i]);
        width += v6TextWidth(&code, 1, fontOf(win), win.style);
    }
    return width;
}

// Tells the story the screen's size in pixels and in characters of font 1, and whether pictures
// can be shown. It depends on v6.width and v6.height, so it must run again after either changes.
void writeV6Header() {
    int fh = 1, fw = 1;
    v6FontCell(1, 0, fh, fw);
    // Each size has one byte in the header, hence the limit of 255; the lower limit keeps the
    // divisions below from dividing by 0.
    fh = std::clamp(fh, 1, 255);
    fw = std::clamp(fw, 1, 255);
    noteCodeRange(0, 64);
    markWritten(0);
    uint8_t* h = loaded.storyImage;
    h[header::screenWidthUnits] = static_cast<uint8_t>(v6.width >> 8);
    h[header::screenWidthUnits + 1] = static_cast<uint8_t>(v6.width);
    h[header::screenHeightUnits] = static_cast<uint8_t>(v6.height >> 8);
    h[header::screenHeightUnits + 1] = static_cast<uint8_t>(v6.height);
    // Version 6 has the font's height first, then its width.
    h[0x26] = static_cast<uint8_t>(fh);
    h[0x27] = static_cast<uint8_t>(fw);
    // Whole lines only: 400 pixels with a font 16 high give 25. More than 255 can't be held in the
    // byte and is given as 255.
    h[header::screenRows] = static_cast<uint8_t>(std::min(255, v6.height / fh));
    h[header::screenColumns] = static_cast<uint8_t>(std::min(255, v6.width / fw));
    // Pictures (Flags 1 bit 1, and Flags 2 bit 3 where the story asks) only when they show.
    bool pictures = v6PicturesShown();
    h[header::flags1] = static_cast<uint8_t>(pictures ? h[header::flags1] | 2 : h[header::flags1] & ~2);
    // Asked of the story file as loaded, not of memory, since an earlier call may have cleared the
    // bit there. If pictures become available later, the request is still known and the bit can be
    // set again.
    bool asked = loaded.storyFile.size() > header::flags2Low && (loaded.storyFile[header::flags2Low] & 0x08);
    h[header::flags2Low] = static_cast<uint8_t>(pictures && asked ? h[header::flags2Low] | 0x08 : h[header::flags2Low] & ~0x08);
}

bool v6PicturesShown() { return pictureCount() > 0 && v6ShowsPictures(); }

void startV6Screen() {
    // Done before the version is looked at, so nothing of an earlier game's held word or echo line
    // survives, whatever story comes next.
    held.count = 0;
    caretX = -1;
    lastEchoedWindow = -1;
    echoAtLineStart = true;
    v6.active = storyVersion() == 6;
    if (!v6.active) return;
    // The size must be known first: the windows, the header and the first fill are all worked out
    // from it.
    v6ScreenPixels(v6.width, v6.height);
    for (int i = 0; i < v6WindowCount; ++i) {
        V6Window& win = v6.windows[i];
        win = {};
        win.foreground = defaultForeground;
        win.background = defaultBackground;
        win.attributes = v6Buffering;
    }
    // Window 0 starts with the whole screen and window 1 with its full width but no height of its
    // own set. The other windows keep their default places and sizes.
    v6.windows[0].height = v6.height;
    v6.windows[0].width = v6.width;
    v6.windows[0].attributes = v6Wrapping | v6Scrolling | v6Transcript | v6Buffering;
    v6.windows[1].width = v6.width;
    v6.current = 0;
    v6.cursorShown = true;
    writeV6Header();
    fill(screenRect(), defaultBackground);
}

void resizeV6Screen() {
    if (!v6.active) return;
    int oldWidth = v6.width, oldHeight = v6.height;
    v6ScreenPixels(v6.width, v6.height);
    // Windows that reached the old screen's edge reach the new one's.
    for (V6Window& win : v6.windows) {
        // A window 640 wide at x 1 on a screen of 640 becomes 800 wide when the screen does, while
        // one that stopped at 320 keeps its size. A window starting beyond the new edge gets 0,
        // not a negative width.
        if (win.x - 1 + win.width == oldWidth) win.width = std::max(0, v6.width - (win.x - 1));
        // The test for some height leaves a closed window at the bottom edge closed; it touches
        // the edge too, and would otherwise open.
        if (win.y - 1 + win.height == oldHeight && win.height > 0) win.height = std::max(0, v6.height - (win.y - 1));
    }
    writeV6Header();
}

void v6SplitWindow(uint16_t height) {
    v6Flush();
    // Held to the screen, so the lower window's height can't go below 0. A split at 100 on a
    // screen of 400 gives the upper window rows 1 to 100 and the lower one 300 rows from 101.
    int h = std::min<int>(height, v6.height);
    V6Window& upper = v6.windows[1];
    V6Window& lower = v6.windows[0];
    upper.y = 1;
    upper.height = h;
    lower.y = h + 1;
    lower.height = v6.height - h;
    for (V6Window* win : {&upper, &lower})
        if (win->cursorY > std::max(1, win->height)) {
            // Cursors are relative to their windows, so one that now lies below the shortened
            // window goes back to its top left. The floor of 1 in the test leaves a cursor already
            // on the first row of a window with no height alone.
            win->cursorY = 1;
            win->cursorX = win->leftMargin + 1;
        }
}

void v6SetWindow(uint16_t window) {
    v6Flush();
    // The flush before this draws the word in the window it was printed to. A number out of range
    // keeps the current window.
    v6.current = numberOf(window);
}

void v6EraseWindow(uint16_t window) {
    v6Flush();
    int16_t w = static_cast<int16_t>(window);
    // Erasing with -1 also undoes the split: the whole screen takes window 0's background, that
    // window gets the full height and becomes current, and the cursors and line counts of all
    // windows start over.
    if (w == -1) {
        fill(screenRect(), v6.windows[0].background);
        v6.windows[1].height = 0;
        v6.windows[0].y = 1;
        v6.windows[0].height = v6.height;
        v6.current = 0;
        for (V6Window& win : v6.windows) {
            win.cursorY = 1;
            win.cursorX = win.leftMargin + 1;
            win.lineCount = 0;
        }
        return;
    }
    // With -2 the screen is painted in the current window's background, but no window, cursor or
    // count is changed.
    if (w == -2) {
        fill(screenRect(), v6.windows[v6.current].background);
        return;
    }
    V6Window& win = windowOf(window);
    fill(rectOf(win), win.background);
    win.cursorY = 1;
    win.cursorX = win.leftMargin + 1;
    win.lineCount = 0;
}

void v6EraseLine(uint16_t pixels) {
    v6Flush();
    V6Window& win = v6.windows[v6.current];
    int to = rightEdge(win);
    // The value 1 means up to the right margin; any other is a number of pixels, limited to what
    // remains of the window. At cursor 301 in a window 320 wide, 50 is cut to 20.
    int width = pixels == 1 ? to - win.cursorX + 1 : std::min<int>(pixels, win.width - win.cursorX + 1);
    if (width <= 0) return;
    PixelRect line{win.y - 1 + win.cursorY - 1, win.x - 1 + win.cursorX - 1, lineHeight(win), width};
    fill(clipped(line, rectOf(win)), win.background);
}

void v6SetCursor(const OperandSet& args) {
    int16_t y = static_cast<int16_t>(args.values[0]);
    uint16_t window = args.count > 2 ? args.values[2] : static_cast<uint16_t>(-3);
    v6Flush();
    // -1 and -2 are not rows but switches that hide and show the cursor, leaving its place alone.
    if (y == -1) {
        v6.cursorShown = false;
        return;
    }
    if (y == -2) {
        v6.cursorShown = true;
        return;
    }
    V6Window& win = windowOf(window);
    // Read after the flush, which moves the cursor, so the comparison below sees only the move the
    // story asked for.
    const int fromY = win.cursorY, fromX = win.cursorX;
    win.cursorY = std::max<int>(1, y);
    win.cursorX = std::max<int>(1, static_cast<int16_t>(args.count > 1 ? args.values[1] : 1));
    // Text placed by the cursor reads apart in the echo: another line is a new line, a
    // jump along the line one space.
    if (numberOf(window) != lastEchoedWindow || echoAtLineStart || !output.screenStreamOn || output.transcriptSuppressed) return;
    if (win.cursorY != fromY) {
        echoPutChar(codeNewLine);
        echoAtLineStart = true;
    } else if (win.cursorX != fromX && !echoAfterSpace) {
        echoPutChar(' ');
        echoAfterSpace = true;
    }
}

void v6GetCursor(uint16_t table) {
    // Without the flush, the story would be told a place that leaves out the word still held.
    v6Flush();
    const V6Window& win = v6.windows[v6.current];
    writeWord(table, static_cast<uint16_t>(win.cursorY));
    writeWord(static_cast<uint32_t>(table) + 2, static_cast<uint16_t>(win.cursorX));
}

void v6SetTextStyle(uint16_t style) {
    v6Flush();
    V6Window& win = v6.windows[v6.current];
    // Styles add up: asking for one after another keeps both, and only 0 clears them. Bits outside
    // styleStoryBits are ignored.
    if (style == 0) win.style = 0;
    else win.style = static_cast<uint16_t>(win.style | (style & styleStoryBits));
}

void v6SetColour(const OperandSet& args) {
    v6Flush();
    V6Window& win = windowOf(args.count > 2 ? args.values[2] : static_cast<uint16_t>(-3));
    int16_t f = static_cast<int16_t>(args.values[0]), b = static_cast<int16_t>(args.values[1]);
    // Both colours are found before either is stored, so each is worked out from the window as it
    // was.
    int fg = colourFromNumber(f, win, true), bg = colourFromNumber(b, win, false);
    win.foreground = fg;
    win.background = bg;
    // The number is kept beside the colour for property 11. 0 changes nothing; -1 has no number of
    // its own, so the colour picked up from the screen is looked up, giving 0 if it matches none.
    win.foregroundNumber = f == 0 ? win.foregroundNumber : f == -1 ? numberOfColour(fg) : static_cast<uint8_t>(f);
    win.backgroundNumber = b == 0 ? win.backgroundNumber : b == -1 ? numberOfColour(bg) : static_cast<uint8_t>(b);
}

void v6SetTrueColour(const OperandSet& args) {
    v6Flush();
    V6Window& win = windowOf(args.count > 2 ? args.values[2] : static_cast<uint16_t>(-3));
    // -1 is the default, -2 the present colour, and -4 is transparent for a background only. Other
    // values with the top bit set keep the present colour, and the rest are taken as the colour
    // itself.
    auto pick = [](uint16_t value, int current, uint16_t standard, bool background) {
        switch (static_cast<int16_t>(value)) {
            case -1: return static_cast<int>(standard);
            case -2: return current;
            case -4: return background ? v6Transparent : current;
            default: return (value & 0x8000) ? current : static_cast<int>(value);
        }
    };
    win.foreground = pick(args.values[0], win.foreground, defaultForeground, false);
    // A missing background operand counts as 0xFFFE, which is -2, so the background stays as it
    // is.
    win.background = pick(args.count > 1 ? args.values[1] : 0xFFFE, win.background, defaultBackground, true);
    // The default is tested first because the default colours also stand in the numbered table;
    // the search alone would answer 2 or 9 instead of 1.
    win.foregroundNumber = win.foreground == defaultForeground ? 1 : numberOfColour(win.foreground);
    win.backgroundNumber = win.background == defaultBackground ? 1 : numberOfColour(win.background);
}

uint16_t v6SetFont(const OperandSet& args) {
    v6Flush();
    V6Window& win = windowOf(args.count > 1 ? args.values[1] : static_cast<uint16_t>(-3));
    uint16_t font = args.values[0];
    // Font 0 only asks which font is set. A font the screen does not have answers 0 and changes
    // nothing, and a successful change answers the font before it.
    if (font == 0) return win.font;
    if (font != 1 && font != 3 && font != 4) return 0;
    uint16_t previous = win.font;
    win.font = font;
    return previous;
}

void v6BufferMode(uint16_t flag) {
    v6Flush();
    // Always window 0, whichever is current; the other windows' buffering is changed through their
    // attributes.
    V6Window& win = v6.windows[0];
    win.attributes = static_cast<uint16_t>(flag ? win.attributes | v6Buffering : win.attributes & ~v6Buffering);
}

void v6MoveWindow(const OperandSet& args) {
    v6Flush();
    V6Window& win = windowOf(args.values[0]);
    // Nothing is repainted: what was drawn stays where it is, and only later output uses the new
    // place.
    win.y = args.values[1];
    win.x = args.values[2];
}

void v6WindowSize(const OperandSet& args) {
    v6Flush();
    V6Window& win = windowOf(args.values[0]);
    win.height = args.values[1];
    win.width = args.values[2];
    // A cursor left outside the new size would draw where it is clipped away, so it goes back to
    // the top left.
    if (win.cursorY > win.height || win.cursorX > win.width) {
        win.cursorY = 1;
        win.cursorX = win.leftMargin + 1;
    }
}

void v6WindowStyle(const OperandSet& args) {
    v6Flush();
    V6Window& win = windowOf(args.values[0]);
    uint16_t flags = args.values[1];
    // With attributes 0011 and flags 0110 in binary, operation 0 gives 0110, 1 gives 0111, 2 gives
    // 0001 and 3 gives 0101. With no third operand the attributes are replaced; an unknown
    // operation leaves them.
    switch (args.count > 2 ? args.values[2] : 0) {
        case 0: win.attributes = flags; break;
        case 1: win.attributes |= flags; break;
        case 2: win.attributes &= static_cast<uint16_t>(~flags); break;
        case 3: win.attributes ^= flags; break;
        default: break;
    }
}

uint16_t v6GetWindProp(uint16_t window, uint16_t property) {
    // The flush lets the cursor and line count take in the held word before they are read.
    v6Flush();
    const V6Window& win = windowOf(window);
    int h = 1, w = 1;
    cellOf(win, h, w);
    // Transparency is given to the story as 0xFFFC, the same -4 that v6SetTrueColour takes for it.
    auto colour = [](int c) { return static_cast<uint16_t>(c == v6Transparent ? 0xFFFC : c); };
    switch (property) {
        case 0: return static_cast<uint16_t>(win.y);
        case 1: return static_cast<uint16_t>(win.x);
        case 2: return static_cast<uint16_t>(win.height);
        case 3: return static_cast<uint16_t>(win.width);
        case 4: return static_cast<uint16_t>(win.cursorY);
        case 5: return static_cast<uint16_t>(win.cursorX);
        case 6: return static_cast<uint16_t>(win.leftMargin);
        case 7: return static_cast<uint16_t>(win.rightMargin);
        case 8: return win.newlineRoutine;
        case 9: return static_cast<uint16_t>(win.newlineCountdown);
        case 10: return win.style;
        // Background in the high byte, foreground in the low: numbers 9 and 2 read as 0x0902.
        case 11: return static_cast<uint16_t>(win.backgroundNumber << 8 | win.foregroundNumber);
        case 12: return win.font;
        case 13: return static_cast<uint16_t>(h << 8 | w);
        case 14: return win.attributes;
        case 15: return static_cast<uint16_t>(win.lineCount);
        case 16: return colour(win.foreground);
        case 17: return colour(win.background);
        default: return 0;
    }
}

void v6PutWindProp(uint16_t window, uint16_t property, uint16_t value) {
    v6Flush();
    V6Window& win = windowOf(window);
    // The countdown and the line count are taken as signed, so writing 0xFFFF stores -1, and a
    // negative line count turns the More prompt off. The places and sizes are stored unsigned.
    const int16_t s = static_cast<int16_t>(value);
    switch (property) {
        case 0: win.y = value; break;
        case 1: win.x = value; break;
        case 2: win.height = value; break;
        case 3: win.width = value; break;
        case 4: win.cursorY = value; break;
        case 5: win.cursorX = value; break;
        case 6: win.leftMargin = value; break;
        case 7: win.rightMargin = value; break;
        case 8: win.newlineRoutine = value; break;
        case 9: win.newlineCountdown = s; break;
        case 10: win.style = static_cast<uint16_t>(value & styleStoryBits); break;
        case 11: {
            // Goes through v6SetColour so that the colours and their numbers change together; the
            // window is passed on as its third operand.
            OperandSet args{3, {static_cast<uint16_t>(value & 0xFF), static_cast<uint16_t>(value >> 8), window}};
            v6SetColour(args);
            break;
        }
        case 12: win.font = value; break;
        case 13: break;   // the font's size follows the font
        case 14: win.attributes = value; break;
        case 15: win.lineCount = s; break;
        default: break;
    }
}

void v6ScrollWindow(uint16_t window, uint16_t pixels) {
    v6Flush();
    V6Window& win = windowOf(window);
    // Signed, so the story can scroll either way; the amount is then limited to the visible
    // height. The cursor stays where it was.
    int by = static_cast<int16_t>(pixels);
    PixelRect area = clipped(rectOf(win), screenRect());
    if (by == 0 || area.height <= 0 || area.width <= 0) return;
    by = std::clamp(by, -area.height, area.height);
    v6PaintScroll(area, by, win.background);
}

void v6SetMargins(const OperandSet& args) {
    v6Flush();
    V6Window& win = windowOf(args.count > 2 ? args.values[2] : static_cast<uint16_t>(-3));
    win.leftMargin = args.values[0];
    // A missing right margin means 0. The cursor is then checked against both new margins, so they
    // have to be stored first.
    win.rightMargin = args.count > 1 ? args.values[1] : 0;
    cursorIntoMargins(win);
}

namespace {

// Where a picture operand puts a picture: in the current window, (0, 0) the cursor's.
void picturePlace(const OperandSet& args, int& y, int& x) {
    const V6Window& win = v6.windows[v6.current];
    // A coordinate that is 0 or missing takes the cursor's, each on its own: with 0 for y and 20
    // for x, the picture goes on the cursor's row at column 20.
    y = args.count > 1 && args.values[1] ? args.values[1] : win.cursorY;
    x = args.count > 2 && args.values[2] ? args.values[2] : win.cursorX;
}

}  // namespace

void v6DrawPicture(const OperandSet& args) {
    v6Flush();
    int n = args.values[0], y = 1, x = 1, width = 0, height = 0;
    // A number with no picture ends here, before anything is echoed or painted.
    if (!pictureSize(n, v6.width, v6.height, width, height)) return;
    picturePlace(args, y, x);
    // A picture is output as text is: nothing shows while the screen's stream is off.
    if (!output.screenStreamOn) return;
    const V6Window& win = v6.windows[v6.current];
    char line[64];
    // The echo has no pixels, so a picture is named there on a line of its own, with its place in
    // the window.
    std::snprintf(line, sizeof line, "[picture %d at %d,%d]", n, y, x);
    echoWindowChange(v6.current);
    if (!echoAtLineStart) echoPutChar(codeNewLine);
    for (const char* p = line; *p; ++p) echoPutChar(static_cast<uint8_t>(*p));
    echoPutChar(codeNewLine);
    echoAtLineStart = true;
    // The echo's line is out before the pixels are asked for, so it stands even when they can't be
    // had. Drawing a picture does not move the cursor.
    const uint32_t* pixels = picturePixels(n, width, height);
    if (!pixels) return;
    v6PaintPixels(win.y - 1 + y - 1, win.x - 1 + x - 1, width, height, pixels, clipped(rectOf(win), screenRect()));
}

void v6ErasePicture(const OperandSet& args) {
    v6Flush();
    int n = args.values[0], y = 1, x = 1, width = 0, height = 0;
    if (!pictureSize(n, v6.width, v6.height, width, height)) return;
    picturePlace(args, y, x);
    const V6Window& win = v6.windows[v6.current];
    // Wipes the area the picture would cover at its present size, no further than the window, with
    // the window's background.
    fill(clipped({win.y - 1 + y - 1, win.x - 1 + x - 1, height, width}, rectOf(win)), win.background);
}

bool v6PictureData(uint16_t picture, uint16_t table) {
    // Picture 0 asks about the whole set: the table gets the number of pictures and their release,
    // and the answer is whether there are any.
    if (picture == 0) {
        writeWord(table, static_cast<uint16_t>(pictureCount()));
        writeWord(static_cast<uint32_t>(table) + 2, pictureRelease());
        return pictureCount() > 0;
    }
    int width = 0, height = 0;
    if (!pictureSize(picture, v6.width, v6.height, width, height)) return false;
    // Height comes first in the table, then width. For an unknown picture the table is left
    // untouched.
    writeWord(table, static_cast<uint16_t>(height));
    writeWord(static_cast<uint32_t>(table) + 2, static_cast<uint16_t>(width));
    return true;
}

// Each line of the table is a length word followed by that many characters, and a length of 0 ends
// it. A line of 5 at address 100 has its text at 102 to 106 and the next length at 107. As at
// grows each time and readTable gives 0 beyond memory, a table without an end still stops.
void v6PrintForm(uint16_t table) {
    uint32_t at = table;
    int x = v6.windows[v6.current].cursorX;
    for (bool first = true;; first = false) {
        uint16_t length = readTable(at);
        if (length == 0) break;
        if (!first) {
            v6Flush();
            newLineIn(v6.current, true);
            // newLineIn went to the left margin, so the column is set again to keep the lines
            // under each other.
            v6.windows[v6.current].cursorX = x;
        }
        for (uint16_t i = 0; i < length && at + 2 + i < loaded.imageSize; ++i)
            bufferedPutChar(unicodeFromZscii(loaded.storyImage[at + 2 + i]));
        at += 2u + length;
    }
    v6Flush();
}

void v6PrintTable(uint32_t address, int width, int height, uint32_t skip) {
    // Each row from the column the table began at, a line below the last, as print_form.
    int x = v6.windows[v6.current].cursorX;
    // A table of 65535 by 65535 must not take billions of steps: as a capture's, at most
    // 65536 characters.
    if (width <= 0) return;
    // A width of 100 allows 655 rows. The floor of 1 keeps the first row when the width alone is
    // over the limit.
    height = std::min(height, std::max(1, 65536 / width));
    for (int r = 0; r < height; ++r) {
        if (r > 0) {
            v6Flush();
            newLineIn(v6.current, true);
            v6.windows[v6.current].cursorX = x;
        }
        // skip is the number of bytes passed over between rows: with a width of 10 and a skip of
        // 2, the row with r at 3 starts 36 bytes in.
        uint32_t row = address + static_cast<uint32_t>(r) * (static_cast<uint32_t>(width) + skip);
        for (int i = 0; i < width && row + static_cast<uint32_t>(i) < loaded.imageSize; ++i)
            bufferedPutChar(unicodeFromZscii(loaded.storyImage[row + static_cast<uint32_t>(i)]));
    }
    v6Flush();
}

// The echo's window and whether its line is empty, as a pair to be kept and given back through
// setV6EchoPlace. Restoring both lets echoWindowChange judge the next text as if the echo had not
// been interrupted.
V6EchoPlace v6EchoPlace() { return {lastEchoedWindow, echoAtLineStart}; }

void setV6EchoPlace(const V6EchoPlace& place) {
    lastEchoedWindow = place.window;
    echoAtLineStart = place.atLineStart;
}

}  // namespace velbrin
