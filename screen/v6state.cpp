// Version 6's screen as bytes: the windows, the echo's place and the canvas. The canvas goes
// as runs (a word repeated, or words as they are): most of a screen is a few fills.
#include <algorithm>
#include <vector>

#include "machine/story.h"
#include "screen/frontend.h"
#include "screen/state.h"
#include "screen/v6.h"

namespace velbrin {

namespace {

// The fields are written one by one below: one added must be written there too.
static_assert(sizeof(V6Window) == 64 && sizeof(V6Screen) == 532, "every field of the version 6 screen is saved");

// A canvas no front end has: the X program's text area on the largest screens is far less.
constexpr int canvasLimit = 8192;
// Beyond any place or size the opcodes give, so that no sum of them overflows.
constexpr int fieldLimit = 0x20000;
constexpr uint32_t repeatBit = 0x8000;

void put32(StateWriter& w, int v) {
    w.word(static_cast<uint32_t>(v) >> 16);
    w.word(static_cast<uint32_t>(v) & 0xFFFF);
}

int take32(StateReader& r) {
    uint32_t high = r.word();
    return static_cast<int>(high << 16 | r.word());
}

void putWindow(StateWriter& w, const V6Window& win) {
    for (int v : {win.y, win.x, win.height, win.width, win.cursorY, win.cursorX, win.leftMargin, win.rightMargin,
                  win.newlineCountdown, win.foreground, win.background, win.lineCount})
        put32(w, v);
    w.word(win.newlineRoutine);
    w.word(win.style);
    w.byte(win.foregroundNumber);
    w.byte(win.backgroundNumber);
    w.word(win.font);
    w.word(win.attributes);
}

V6Window takeWindow(StateReader& r) {
    V6Window win;
    for (int* v : {&win.y, &win.x, &win.height, &win.width, &win.cursorY, &win.cursorX, &win.leftMargin, &win.rightMargin,
                   &win.newlineCountdown, &win.foreground, &win.background, &win.lineCount})
        *v = r.within(take32(r), -fieldLimit, fieldLimit);
    win.foreground = r.within(win.foreground, 0, 0x7FFF);
    win.background = r.within(win.background, v6Transparent, 0x7FFF);
    win.newlineRoutine = static_cast<uint16_t>(r.word());
    win.style = static_cast<uint16_t>(r.word());
    win.foregroundNumber = static_cast<uint8_t>(r.byte());
    win.backgroundNumber = static_cast<uint8_t>(r.byte());
    win.font = static_cast<uint16_t>(r.word());
    win.attributes = static_cast<uint16_t>(r.word());
    return win;
}

// Runs of up to 32767 words, within a row: the count with repeatBit and one word, or the
// count and the words. A run of one word repeated starts only where three or more are alike.
void putRow(std::string& out, const uint32_t* words, size_t count) {
    out.clear();
    StateWriter w{out};
    auto word32 = [&w](uint32_t v) {
        w.word(v >> 16);
        w.word(v & 0xFFFF);
    };
    size_t i = 0;
    while (i < count) {
        size_t same = 1;
        while (i + same < count && same < 0x7FFF && words[i + same] == words[i]) ++same;
        if (same >= 3) {
            w.word(repeatBit | static_cast<uint32_t>(same));
            word32(words[i]);
            i += same;
            continue;
        }
        size_t end = i + 1;
        while (end < count && end - i < 0x7FFF &&
               !(end + 2 < count && words[end] == words[end + 1] && words[end] == words[end + 2]))
            ++end;
        w.word(static_cast<uint32_t>(end - i));
        for (size_t k = i; k < end; ++k) word32(words[k]);
        i = end;
    }
}

bool takeCanvas(StateReader& r, std::vector<uint32_t>& words, size_t count) {
    words.clear();
    // Each run takes 6 bytes at least for at most 32767 words: a canvas the bytes left
    // cannot hold is refused before any of it is made.
    if (count / 0x7FFF > (r.length - r.at) / 6) return false;
    while (words.size() < count && !r.failed) {
        uint32_t head = r.word();
        size_t run = head & 0x7FFF;
        if (run == 0 || run > count - words.size()) return false;
        if (head & repeatBit) {
            uint32_t v = static_cast<uint32_t>(take32(r));
            words.insert(words.end(), run, v);
            continue;
        }
        const uint8_t* p = r.bytes(4 * run);
        if (!p) return false;
        for (size_t k = 0; k < run; ++k, p += 4)
            words.push_back(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | p[2] << 8 | p[3]);
    }
    return !r.failed;
}

// The canvas's rows as last written: only those the front end says changed are coded again.
struct CanvasRows {
    int width = 0, height = 0;
    std::vector<std::string> rows;
};
CanvasRows lastCanvas;

void putCanvas(StateWriter& w) {
    int width = 0, height = 0, top = 0, bottom = 0;
    const uint32_t* words = v6ReadCanvas(width, height, top, bottom);
    if (!words) width = height = 0;
    if (width != lastCanvas.width || height != lastCanvas.height) {
        lastCanvas.width = width;
        lastCanvas.height = height;
        lastCanvas.rows.assign(static_cast<size_t>(height), std::string());
        top = 0;
        bottom = height;
    }
    for (int y = std::max(top, 0); y < std::min(bottom, height); ++y)
        putRow(lastCanvas.rows[static_cast<size_t>(y)], words + static_cast<size_t>(y) * static_cast<size_t>(width),
               static_cast<size_t>(width));
    w.word(static_cast<uint32_t>(width));
    w.word(static_cast<uint32_t>(height));
    for (const std::string& row : lastCanvas.rows) w.bytes(row.data(), row.size());
}

// What readV6State took, until it is put in place.
struct HeldV6 {
    bool active = false;
    V6Screen screen;
    V6EchoPlace echo;
    int canvasWidth = 0, canvasHeight = 0;
    std::vector<uint32_t> canvas;
};
HeldV6 held;

}  // namespace

void saveV6State(std::string& out) {
    StateWriter w{out};
    w.byte(v6.active);
    if (!v6.active) return;
    put32(w, v6.width);
    put32(w, v6.height);
    w.byte(static_cast<uint32_t>(v6.current));
    w.byte(v6.cursorShown);
    for (const V6Window& win : v6.windows) putWindow(w, win);
    V6EchoPlace echo = v6EchoPlace();
    w.byte(static_cast<uint32_t>(echo.window + 1));
    w.byte(echo.atLineStart);
    putCanvas(w);
}

bool readV6State(const uint8_t* data, size_t length) {
    StateReader r{data, length};
    held = {};
    held.active = r.byte() != 0;
    // The story as loaded decides: its screen is not started before a resume.
    if (held.active != (storyVersion() == 6)) return false;
    if (!held.active) return !r.failed && r.at == length;
    V6Screen& s = held.screen;
    s.active = true;
    s.width = r.within(take32(r), 0, canvasLimit);
    s.height = r.within(take32(r), 0, canvasLimit);
    s.current = r.within(static_cast<int>(r.byte()), 0, v6WindowCount - 1);
    s.cursorShown = r.byte() != 0;
    for (V6Window& win : s.windows) win = takeWindow(r);
    held.echo.window = r.within(static_cast<int>(r.byte()), 0, v6WindowCount) - 1;
    held.echo.atLineStart = r.byte() != 0;
    held.canvasWidth = r.within(static_cast<int>(r.word()), 0, canvasLimit);
    held.canvasHeight = r.within(static_cast<int>(r.word()), 0, canvasLimit);
    if (r.failed) return false;
    size_t count = static_cast<size_t>(held.canvasWidth) * static_cast<size_t>(held.canvasHeight);
    if (!takeCanvas(r, held.canvas, count) || r.at != length) return false;
    return true;
}

void putV6StateInPlace() {
    if (!held.active) return;
    v6 = held.screen;
    setV6EchoPlace(held.echo);
    if (held.canvasWidth > 0 && held.canvasHeight > 0) v6PutCanvas(held.canvasWidth, held.canvasHeight, held.canvas.data());
    held = {};
    // Left at another size: the windows and the header take this one, as a resize would.
    resizeV6Screen();
}

}  // namespace velbrin
