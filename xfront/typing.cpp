// The input method and the key's characters.
#include "xfront/typing.h"

#include <X11/Xutil.h>

#include <clocale>
#include <vector>

#include "chars/charset.h"
#include "xfront/xfront.h"

namespace velbrin {

namespace {

XIM inputMethod = nullptr;
XIC inputContext = nullptr;

// An input method server that goes away takes its contexts with it.
void onInputMethodGone(XIM, XPointer, XPointer) {
    inputMethod = nullptr;
    inputContext = nullptr;
}

// Only selects the events that the input method asks to see.
void selectForInputMethod(Widget, XtPointer, XEvent*, Boolean* continueDispatch) { *continueDispatch = True; }

bool offersRootStyle(XIM method) {
    XIMStyles* styles = nullptr;
    if (XGetIMValues(method, XNQueryInputStyle, &styles, nullptr) || !styles) return false;
    bool found = false;
    for (int i = 0; i < styles->count_styles; ++i)
        if (styles->supported_styles[i] == (XIMPreeditNothing | XIMStatusNothing)) found = true;
    XFree(styles);
    return found;
}

// The characters of UTF-8 text; a malformed sequence is skipped.
int decodeText(const char* text, int length, uint32_t* characters, int capacity) {
    int count = 0;
    for (int i = 0; i < length && count < capacity;) {
        auto byte = static_cast<uint8_t>(text[i++]);
        int more = byte < 0x80 ? 0 : byte >= 0xF0 && byte < 0xF5 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC2 ? 1 : -1;
        if (more < 0) continue;
        uint32_t code = more == 0 ? byte : byte & (0x3Fu >> more);
        bool whole = i + more <= length;
        for (int k = 0; whole && k < more; ++k) {
            auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) whole = false;
            else code = code << 6 | (next & 0x3Fu);
        }
        if (!whole) continue;
        i += more;
        characters[count++] = code;
    }
    return count;
}

}  // namespace

void openInputMethod() {
    // The locale's character type, for the input method and its compose table. Only
    // LC_CTYPE: the story's text and the program's messages do not depend on it.
    if (!std::setlocale(LC_CTYPE, "") || !XSupportsLocale()) std::setlocale(LC_CTYPE, "C");
    Display* display = XtDisplay(xstate.drawingWidget);
    XSetLocaleModifiers("");
    inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
    // XMODIFIERS may name a server that is not running: Xlib's own then still composes.
    if (!inputMethod && XSetLocaleModifiers("@im=none")) inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
    if (!inputMethod) return;
    if (!offersRootStyle(inputMethod)) {
        XCloseIM(inputMethod);
        inputMethod = nullptr;
        return;
    }
    static XIMCallback gone = {nullptr, onInputMethodGone};
    XSetIMValues(inputMethod, XNDestroyCallback, &gone, nullptr);
    Window window = XtWindow(xstate.drawingWidget);
    inputContext = XCreateIC(inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window,
                             XNFocusWindow, window, nullptr);
    if (!inputContext) {
        XCloseIM(inputMethod);
        inputMethod = nullptr;
        return;
    }
    long events = 0;
    if (!XGetICValues(inputContext, XNFilterEvents, &events, nullptr) && events)
        XtAddEventHandler(xstate.drawingWidget, static_cast<EventMask>(events), False, selectForInputMethod, nullptr);
    // The toolkit gives each event to XFilterEvent with the window of the widget it goes
    // to: keys that reach the shell go on to the drawing widget, whose window the input
    // method watches, so that they are filtered there.
    XtSetKeyboardFocus(xstate.shellWidget, xstate.drawingWidget);
    followInputFocus(xstate.hasFocus);
}

bool hasInputMethod() { return inputContext != nullptr; }

void followInputFocus(bool focused) {
    if (!inputContext) return;
    if (focused) XSetICFocus(inputContext);
    else XUnsetICFocus(inputContext);
}

int lookUpKey(XKeyEvent& event, KeySym& keysym, uint32_t* characters, int capacity) {
    keysym = NoSymbol;
    char buffer[64];
    if (!inputContext) {
        int length = XLookupString(&event, buffer, sizeof buffer, &keysym, nullptr);
        // Its bytes beyond ASCII are in an encoding of Xlib's choosing: the keysym tells
        // the character instead.
        uint32_t u = unicodeOfKeysym(keysym);
        if (u >= 0x80 && capacity > 0) {
            characters[0] = u;
            return 1;
        }
        int count = 0;
        for (int i = 0; i < length && count < capacity; ++i)
            if (static_cast<uint8_t>(buffer[i]) < 0x80) characters[count++] = static_cast<uint8_t>(buffer[i]);
        return count;
    }
    Status status = XLookupNone;
    int length = Xutf8LookupString(inputContext, &event, buffer, sizeof buffer, &keysym, &status);
    std::vector<char> longer;
    const char* text = buffer;
    if (status == XBufferOverflow) {
        longer.resize(static_cast<size_t>(length));
        length = Xutf8LookupString(inputContext, &event, longer.data(), length, &keysym, &status);
        text = longer.data();
    }
    if (status != XLookupKeySym && status != XLookupBoth) keysym = NoSymbol;
    if (status != XLookupChars && status != XLookupBoth) length = 0;
    int count = decodeText(text, length, characters, capacity);
    if (count == 0 && capacity > 0) {
        // A keysym alone: its own character, if it has one.
        uint32_t u = unicodeOfKeysym(keysym);
        if (u) characters[count++] = u;
    }
    return count;
}

int zsciiKeysOf(const uint32_t* characters, int count, uint8_t* keys, int& refused) {
    int kept = 0;
    refused = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t u = characters[i];
        uint8_t key = u < 0x80 ? static_cast<uint8_t>(u) : u <= 0xFFFF ? zsciiFromUnicode(static_cast<uint16_t>(u)) : 0;
        if (key) keys[kept++] = key;
        else if (u) ++refused;
    }
    return kept;
}

}  // namespace velbrin
