// The mouse selection over the lower window's text, scrolled-back lines included, offered
// to other programs through the toolkit's selection calls; and pasting into the line.
#include <X11/Xatom.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "chars/charset.h"
#include "input/input.h"
#include "input/mouse.h"
#include "machine/story.h"
#include "screen/scrollback.h"
#include "xfront/xfront.h"

namespace velbrin {

namespace {

SelectionState& selection() { return xstate.selection; }

// Passing False makes the server create the atom if it does not exist yet, so a name no program
// has used still gives a usable atom.
Atom atomNamed(const char* name) { return XInternAtom(XtDisplay(xstate.drawingWidget), name, False); }

// Only blanks and empty cells end a word, so punctuation is selected along with the word it
// touches.
bool isWordCell(const ScreenCell& cell) { return cell.ch != 0 && cell.ch != ' '; }

// The text point nearest to window position (x, y). Above the lower window is the start of
// its first line, below the grid the end of its last.
TextPoint pointAt(int x, int y) {
    int top = lowerWindowTop(), bottom = grid.gridRows - 1;
    int offset = y - xstate.areaY;
    // Integer division rounds towards zero, so an offset of -5 would give row 0; the test keeps a
    // point above the grid apart from its first row.
    int row = offset < 0 ? -1 : offset / xstate.lineHeight;
    // The line is settled before the checks below, so each early return still hands back a point
    // on a line of the lower window.
    TextPoint point = {lineNumberAt(std::clamp(row, top, bottom)), 0};
    const ScreenCell* cells = nullptr;
    int length = 0;
    if (row < top || !lineCells(point.line, cells, length)) return point;
    if (row > bottom) {
        point.column = length;
        return point;
    }
    // One more entry than there are cells: xs[i] is the left edge of cell i and xs[length] the
    // right edge of the last.
    int xs[flowWidth + 1];
    cellPositions(shownLine(row), length, xs);
    // The column is a gap between characters, chosen by the nearer half of a cell. With edges 0,
    // 10 and 20, px 4 gives column 0 and px 5 gives column 1. A px left of the text stays at 0,
    // and one past its end stops at length.
    int px = x - xstate.areaX;
    while (point.column < length && px >= (xs[point.column] + xs[point.column + 1]) / 2) ++point.column;
    return point;
}

// All the lower rows are repainted, since rows that have just left the selection must lose their
// highlight too.
void repaintLowerRows() {
    beginHold();
    for (int row = lowerWindowTop(); row < grid.gridRows; ++row) repaintRow(row);
    endHold();
}

// The selection from the anchor to `point`, widened to whole words or lines by the clicks.
void selectTo(TextPoint point) {
    // The anchor itself is left alone. Each call widens afresh from the place of the press, so a
    // drag can shrink again or cross to the other side of it.
    SelectionState& s = selection();
    s.from = std::min(s.anchor, point);
    s.to = std::max(s.anchor, point);
    const ScreenCell* cells = nullptr;
    int length = 0;
    if (s.unit == 3) {
        // A paragraph: the lines the word wrap made of one line of the story's text.
        while (lineWrapped(s.from.line - 1)) --s.from.line;
        while (lineWrapped(s.to.line)) ++s.to.line;
        s.from.column = 0;
        s.to.column = lineCells(s.to.line, cells, length) ? length : 0;
    } else if (s.unit == 2) {
        // In "the cat", a double click at column 5 moves the start back to 4 and the end on to 7.
        // The test against length keeps the read of the preceding cell within the line.
        if (lineCells(s.from.line, cells, length))
            while (s.from.column > 0 && s.from.column <= length && isWordCell(cells[s.from.column - 1])) --s.from.column;
        if (lineCells(s.to.line, cells, length))
            while (s.to.column < length && isWordCell(cells[s.to.column])) ++s.to.column;
    }
    // A single click without a drag leaves both ends equal, which hides the previous highlight.
    // The text already offered to other programs stays as it was.
    s.shown = s.from < s.to;
    repaintLowerRows();
}

// The toolkit calls this when a program asks for the selection. The answer comes from the copy
// made when the button was released, so later output or scrolling cannot alter it. The value must
// come from XtMalloc: no done procedure is registered, so the toolkit frees it with XtFree.
Boolean convertSelection(Widget widget, Atom*, Atom* target, Atom* type, XtPointer* value, unsigned long* length,
                         int* format) {
    const char* text = selection().text ? selection().text : "";
    Display* display = XtDisplay(widget);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False), targets = XInternAtom(display, "TARGETS", False);
    Atom compound = XInternAtom(display, "TEXT", False);
    if (*target == targets) {
        auto* list = reinterpret_cast<Atom*>(XtMalloc(4 * sizeof(Atom)));
        // Data of format 32 is passed as an array of longs, the size of an Atom, and the length
        // counts items rather than bytes.
        list[0] = targets, list[1] = utf8, list[2] = XA_STRING, list[3] = compound;
        *type = XA_ATOM, *value = list, *length = 4, *format = 32;
        return True;
    }
    std::string out;
    // A request for TEXT leaves the encoding to the owner, so the reply names UTF8_STRING as its
    // type.
    if (*target == utf8 || *target == compound) {
        out = text;
        *type = utf8;
    } else if (*target == XA_STRING) {
        // Latin-1: characters beyond it become '?'.
        for (const char* p = text; *p;) {
            // The reader reports EOF at the closing zero without stepping over it, so a sequence
            // cut short cannot carry p past the end.
            int lead = static_cast<unsigned char>(*p++);
            uint16_t ch = lead < 0x80 ? static_cast<uint16_t>(lead)
                                      : decodeUtf8(lead, [&p] { return *p ? static_cast<unsigned char>(*p++) : EOF; },
                                                   [&p](int) { --p; });
            out.push_back(static_cast<char>(ch < 256 && ch != 0 ? ch : '?'));
        }
        *type = XA_STRING;
    } else {
        return False;
    }
    // The extra byte holds a closing zero that the reported length leaves out.
    char* copy = XtMalloc(static_cast<Cardinal>(out.size() + 1));
    std::memcpy(copy, out.c_str(), out.size() + 1);
    *value = copy, *length = out.size(), *format = 8;
    return True;
}

// Losing any one of the owned selections removes the highlight. The text is kept, as another
// selection name may still be owned and asked for.
void loseSelection(Widget, Atom*) {
    selection().shown = false;
    repaintLowerRows();
}

// Kept from the paste action for the second request, because the callback is given no event to
// take a time from.
Time pasteTime = CurrentTime;

// Asked as UTF-8 first (closure 1); an owner that cannot give it is asked for Latin-1.
void pasteReceived(Widget widget, XtPointer closure, Atom* which, Atom* type, XtPointer value, unsigned long* length,
                   int* format) {
    // The second request passes a null closure, so a refusal of Latin-1 as well ends the paste
    // instead of asking for ever.
    bool askedUtf8 = closure != nullptr;
    if (!value || *type == None || *type == XT_CONVERT_FAIL || *format != 8) {
        if (value) XtFree(static_cast<char*>(value));
        if (askedUtf8) XtGetSelectionValue(widget, *which, XA_STRING, pasteReceived, nullptr, pasteTime);
        return;
    }
    const char* bytes = static_cast<const char*>(value);
    size_t count = *length, i = 0;
    std::vector<uint32_t> characters;
    // Latin-1 bytes are already code points and are taken as they are; a reply of any other type
    // is decoded as UTF-8.
    bool utf8 = *type != XA_STRING;
    while (i < count) {
        int lead = static_cast<unsigned char>(bytes[i++]);
        if (!utf8 || lead < 0x80) {
            characters.push_back(static_cast<uint32_t>(lead));
            continue;
        }
        characters.push_back(decodeUtf8(lead, [&] { return i < count ? static_cast<unsigned char>(bytes[i++]) : EOF; },
                                        [&i](int) { --i; }));
    }
    XtFree(static_cast<char*>(value));
    queuePastedText(characters.data(), static_cast<int>(characters.size()));
}

// The server settles selection ownership by timestamps, so the time of the user's own action is
// used where the event carries one.
Time eventTime(XEvent* event) {
    if (!event) return CurrentTime;
    switch (event->type) {
        case ButtonPress: case ButtonRelease: return event->xbutton.time;
        case KeyPress: case KeyRelease: return event->xkey.time;
        case MotionNotify: return event->xmotion.time;
        default: return CurrentTime;
    }
}

// While the story's read or read_char wants clicks, a button without Shift is the story's;
// with Shift it selects and pastes as ever.
bool buttonForStory(XEvent* event) {
    return event && (event->type == ButtonPress || event->type == ButtonRelease) && !(event->xbutton.state & ShiftMask) &&
           storyTakesClicks();
}

// The click at window position (x, y) in the header's units from 1: pixels of the text area
// in version 6, otherwise its character cells (column, row).
void clickAt(int x, int y, Time time) {
    int px = x - xstate.areaX, py = y - xstate.areaY;
    if (px < 0 || py < 0 || px >= xstate.areaWidth || py >= xstate.areaHeight) return;   // the margins
    // With cells 8 pixels wide, px 20 gives 20 / 8 = 2 and so column 3. The clamp counts a strip
    // left over beyond the last whole cell as part of that cell.
    int cx = storyVersion() == 6 ? px + 1 : std::clamp(px / xstate.monoWidth, 0, xstate.textColumns - 1) + 1;
    int cy = storyVersion() == 6 ? py + 1 : std::clamp(py / xstate.lineHeight, 0, xstate.textRows - 1) + 1;
    uint8_t key = mouseClick(cx, cy, static_cast<int64_t>(time), XtGetMultiClickTime(XtDisplay(xstate.drawingWidget)));
    if (key) queueKeyBytes(&key, 1);
}

}  // namespace

void followMouseButtons(Widget, XtPointer, XEvent* event, Boolean* continueDispatch) {
    *continueDispatch = True;
    if (event->type != ButtonPress && event->type != ButtonRelease) return;
    // The state is that before the event: the pressed or released button changes it.
    const unsigned state = event->xbutton.state;
    uint16_t held = static_cast<uint16_t>((state & Button1Mask ? 1 : 0) | (state & Button3Mask ? 2 : 0) |
                                          (state & Button2Mask ? 4 : 0));
    // Other buttons, the wheel's among them, give 0 and leave the held set unchanged. Pressing
    // button 3 while button 1 is down gives 1 | 2 = 3; releasing button 1 then gives 3 & ~1 = 2.
    uint16_t bit = event->xbutton.button == Button1 ? 1 : event->xbutton.button == Button3 ? 2 : event->xbutton.button == Button2 ? 4 : 0;
    noteMouseButtons(event->type == ButtonPress ? held | bit : held & static_cast<uint16_t>(~bit));
}

// Pasting stops at the first line end, which is not queued itself: "go north", a newline and
// "look" queue only "go north". Outside line editing the text is dropped, as are characters that
// find the queue full.
void queuePastedText(const uint32_t* characters, int count) {
    if (!editingLine()) return;
    for (int i = 0; i < count; ++i) {
        uint32_t ch = characters[i];
        if (ch == '\n' || ch == '\r') break;
        if (ch == '\t') ch = ' ';
        // Without the range test the cast would cut a larger code point down to an unrelated
        // 16-bit character.
        uint8_t key = ch < 0x10000 ? zsciiFromUnicode(static_cast<uint16_t>(ch)) : 0;
        if (!isTypedCharacter(key) || xstate.pasteCount == pasteCapacity) continue;
        xstate.pasteQueue[xstate.pasteCount++] = key;
    }
}

std::string selectedText() {
    const SelectionState& s = selection();
    return s.shown ? linesText(s.from.line, s.from.column, s.to.line, s.to.column) : std::string();
}

bool selectedSpan(int row, int length, int& first, int& end) {
    const SelectionState& s = selection();
    if (!s.shown || row < lowerWindowTop()) return false;
    long line = lineNumberAt(row);
    if (line < s.from.line || line > s.to.line) return false;
    first = line == s.from.line ? std::min(s.from.column, length) : 0;
    end = line == s.to.line ? std::min(s.to.column, length) : length;
    return first < end;
}

void selectStartAction(Widget, XEvent* event, String*, Cardinal*) {
    if (!event || event->type != ButtonPress) return;
    // A click for the story returns before dragging is set, so the motion and release that follow
    // it select nothing.
    if (buttonForStory(event)) {
        clickAt(event->xbutton.x, event->xbutton.y, event->xbutton.time);
        return;
    }
    SelectionState& s = selection();
    TextPoint point = pointAt(event->xbutton.x, event->xbutton.y);
    Time time = event->xbutton.time;
    bool again = time - s.lastClick <= static_cast<Time>(XtGetMultiClickTime(XtDisplay(xstate.drawingWidget))) &&
                 point.line == s.lastClickAt.line;
    // Repeated clicks on one line go through characters, words, paragraphs and back: 1, 2, 3, 1.
    s.unit = again ? s.unit % 3 + 1 : 1;
    s.lastClick = time;
    s.lastClickAt = point;
    s.anchor = point;
    s.dragging = true;
    selectTo(point);
}

// The unit set by the press still holds, so a drag begun with a double click grows by whole words.
void selectExtendAction(Widget, XEvent* event, String*, Cardinal*) {
    SelectionState& s = selection();
    if (!event || event->type != MotionNotify || !s.dragging) return;
    TextPoint point = pointAt(event->xmotion.x, event->xmotion.y);
    // A press that became a drag is no click that a second one could double.
    if (point.line != s.anchor.line || point.column != s.anchor.column) s.lastClick = 0;
    selectTo(point);
}

void selectEndAction(Widget, XEvent* event, String* params, Cardinal* count) {
    SelectionState& s = selection();
    if (!s.dragging) return;
    s.dragging = false;
    if (event && event->type == ButtonRelease) selectTo(pointAt(event->xbutton.x, event->xbutton.y));
    // An empty selection leaves the earlier text and its ownership in place, so a stray click does
    // not discard what was selected before.
    if (!s.shown) return;
    std::string text = selectedText();
    XtFree(s.text);
    s.text = XtMalloc(static_cast<Cardinal>(text.size() + 1));
    std::memcpy(s.text, text.c_str(), text.size() + 1);
    Cardinal names = count ? *count : 0;
    // The first pass runs even without parameters, and then claims the primary selection.
    for (Cardinal i = 0; i == 0 || i < names; ++i) {
        Atom which = names > 0 ? atomNamed(params[i]) : XA_PRIMARY;
        if (!XtOwnSelection(xstate.drawingWidget, which, eventTime(event), convertSelection, loseSelection, nullptr) &&
            which == XA_PRIMARY)
            loseSelection(xstate.drawingWidget, &which);
    }
}

void pasteSelectionAction(Widget, XEvent* event, String* params, Cardinal* count) {
    if (buttonForStory(event)) return;
    Atom which = count && *count > 0 ? atomNamed(params[0]) : XA_PRIMARY;
    pasteTime = eventTime(event);
    // The reply comes later through the event loop, and pasteReceived queues it then. The closure
    // of 1 marks this as the first attempt, which may still fall back to Latin-1.
    XtGetSelectionValue(xstate.drawingWidget, which, atomNamed("UTF8_STRING"), pasteReceived,
                        reinterpret_cast<XtPointer>(1), pasteTime);
}

}  // namespace velbrin
