// The key queue, the one place where X events are dispatched, and the handlers and actions.
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chars/charset.h"
#include "input/input.h"
#include "loop/loop.h"
#include "machine/state.h"
#include "persist/autosave.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/scrollback.h"
#include "screen/speech.h"
#include "screen/v6.h"
#include "session/run.h"
#include "xfront/typing.h"
#include "xfront/xfront.h"

namespace velbrin {

// The focus that a pointer leaving the window returns to.
static bool storedFocus = false;

static void onKeyTimeout(XtPointer timedOut, XtIntervalId*) { *static_cast<bool*>(timedOut) = true; }

int64_t keyClock() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Events are dispatched only here, so exposure, focus and the actions are handled while
// the interpreter waits for a key. A wait with a deadline runs a toolkit timer alongside;
// processing one input source at a time (not only X events) lets it end the wait. The
// clock itself decides: the toolkit's timers may keep another, and a key that came after
// the deadline waits until the story's routine has been called.
uint8_t nextKeyFromUser(int64_t deadline) {
    XtAppContext app = XtWidgetToApplicationContext(xstate.drawingWidget);
    bool timedOut = false;
    XtIntervalId timer = 0;
    bool expired = false;
    // Pasted text is typed only into a line; what is left of it when the line ends is dropped.
    if (!editingLine()) xstate.pasteCount = 0;
    // A version 6 story's drawing since the last wait may have covered its cursor.
    if (v6.active) presentV6Caret();
    for (;;) {
        int64_t left = deadline == noDeadline ? 1 : deadline - keyClock();
        if (left <= 0) {
            expired = true;
            break;
        }
        if (xstate.keyCount > 0 || xstate.pasteCount > 0) break;
        if (deadline != noDeadline && (!timer || timedOut)) {
            timedOut = false;
            timer = XtAppAddTimeOut(app, static_cast<unsigned long>(left), onKeyTimeout, &timedOut);
        }
        if (xstate.staleRowsEnd > 0 && !XtAppPending(app)) repairStaleRows();
        XtAppProcessEvent(app, XtIMAll);
    }
    if (xstate.staleRowsEnd > 0) repairStaleRows();
    // A timer that has fired is gone already.
    if (timer && !timedOut) XtRemoveTimeOut(timer);
    if (expired) return keyTimeout;
    if (xstate.pasteCount > 0) {
        uint8_t key = xstate.pasteQueue[0];
        --xstate.pasteCount;
        std::memmove(xstate.pasteQueue, xstate.pasteQueue + 1, static_cast<size_t>(xstate.pasteCount));
        return key;
    }
    if (xstate.resumedTitle) showResumedInTitle(false);
    uint8_t key = xstate.keyQueue[0];
    --xstate.keyCount;
    std::memmove(xstate.keyQueue, xstate.keyQueue + 1, static_cast<size_t>(xstate.keyCount));
    return key;
}

void onClientMessage(Widget, XtPointer, XEvent* event, Boolean* continueDispatch) {
    *continueDispatch = True;
    if (event->type != ClientMessage || event->xclient.message_type != xstate.wmProtocols ||
        static_cast<Atom>(event->xclient.data.l[0]) != xstate.wmDeleteWindow)
        return;
    // The words still held for wrapping belong in the transcript.
    flushAllOutput();
    autosaveOnLeaving();
    endRunNow(0);
}

int onConnectionLost(Display*) {
    std::fprintf(stderr, "%s: the connection to the X display was lost\n", xstate.programName);
    // No call to the display from here on: the autosave writes only a file.
    autosaveOnLeaving();
    endRunNow(1);
}

// Keys stay in the server's queue for the next wait, as if the story had not looked.
static Bool isWindowEvent(Display*, XEvent* event, XPointer) {
    return event->type != KeyPress && event->type != KeyRelease;
}

void attendToWindow() {
    // A frame of output that runs on: what scrolled meanwhile is painted.
    paintNow();
    Display* display = XtDisplay(xstate.shellWidget);
    XEvent event;
    while (XCheckIfEvent(display, &event, isWindowEvent, nullptr)) XtDispatchEvent(&event);
    if (xstate.staleRowsEnd > 0) repairStaleRows();
    XFlush(display);
}

static void onAttentionTimer(int) { requestAttention(); }

void startWindowAttention() {
    struct sigaction action {};
    action.sa_handler = onAttentionTimer;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGVTALRM, &action, nullptr);
    // CPU time: a program waiting for a key is not woken at all.
    constexpr suseconds_t interval = 40000;
    itimerval timer{{0, interval}, {0, interval}};
    setitimer(ITIMER_VIRTUAL, &timer, nullptr);
}

// Runs inside XtNextEvent, outside the signal handler, when the self-pipe turns readable.
static void onStopSignalInput(XtPointer, int*, XtInputId*) { endAfterStopSignal(); }

void watchStopSignals() {
    catchStopSignals();
    if (stopSignalDescriptor() >= 0)
        XtAddInput(stopSignalDescriptor(), reinterpret_cast<XtPointer>(XtInputReadMask), onStopSignalInput, nullptr);
}

void echoPutChar(uint16_t) {}
void echoText(const uint16_t*, int) {}

void ringBell() {
    if (xstate.drawingWidget) XBell(XtDisplay(xstate.drawingWidget), 0);
}

void queueKeyBytes(const uint8_t* bytes, int count) {
    if (count <= 0 || count > keyQueueCapacity - xstate.keyCount) return;
    std::memcpy(xstate.keyQueue + xstate.keyCount, bytes, static_cast<size_t>(count));
    xstate.keyCount += count;
}

// The key code of a key whose own bytes are not what the interpreter takes, or 0. The
// keypad's keys are digits or cursor keys according to Num Lock, as their keysyms say.
static int keyCode(KeySym keysym) {
    if (keysym >= XK_F1 && keysym <= XK_F12) return keyF1 + static_cast<int>(keysym - XK_F1);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) return keyPad0 + static_cast<int>(keysym - XK_KP_0);
    // The keypad's own function keys, on keyboards that have them, are F1 to F4.
    if (keysym >= XK_KP_F1 && keysym <= XK_KP_F4) return keyF1 + static_cast<int>(keysym - XK_KP_F1);
    switch (keysym) {
        case XK_BackSpace: return keyBackSpace;
        case XK_Escape: return keyEscape;
        case XK_Left: case XK_KP_Left: return keyLeft;
        case XK_Up: case XK_KP_Up: return keyUp;
        case XK_Right: case XK_KP_Right: return keyRight;
        case XK_Down: case XK_KP_Down: return keyDown;
        case XK_Home: case XK_KP_Home: case XK_Begin: case XK_KP_Begin: return keyLineStart;
        case XK_End: case XK_KP_End: return keyLineEnd;
        case XK_Delete: case XK_KP_Delete: return keyDelete;
        default: return 0;
    }
}

void keysAction(Widget, XEvent* event, String*, Cardinal*) {
    if (!event || event->type != KeyPress) return;
    KeySym keysym = NoSymbol;
    uint32_t characters[keyQueueCapacity];
    int count = lookUpKey(event->xkey, keysym, characters, keyQueueCapacity);
    if (int single = keyCode(keysym)) {
        auto key = static_cast<uint8_t>(single);
        queueKeyBytes(&key, 1);
        return;
    }
    uint8_t keys[keyQueueCapacity];
    int refused = 0;
    int kept = zsciiKeysOf(characters, count, keys, refused);
    // A character that the story's table lacks cannot be typed.
    if (refused > 0) ringBell();
    queueKeyBytes(keys, kept);
}

// The count of the first parameter (1 without one), in pages when the second says "page".
static int scrollAmount(String* params, Cardinal* count) {
    int amount = count && *count > 0 ? std::atoi(params[0]) : 1;
    if (count && *count > 1 && std::strcmp(params[1], "page") == 0) amount *= viewPage();
    return amount;
}

// Only while the story reads a line or a key; at other waits (a More prompt, the name of a
// file) the action does nothing.
void saveScrollbackAction(Widget, XEvent*, String*, Cardinal*) {
    if (!takesCommandKeys()) return;
    uint8_t key = keySaveScrollback;
    queueKeyBytes(&key, 1);
}

void scrollBackAction(Widget, XEvent*, String* params, Cardinal* count) { scrollView(scrollAmount(params, count)); }

void scrollForwardAction(Widget, XEvent*, String* params, Cardinal* count) { scrollView(-scrollAmount(params, count)); }

void repaintBand(int y, int height) {
    int first = (y - xstate.areaY) / xstate.lineHeight;
    int end = (y + height - xstate.areaY + xstate.lineHeight - 1) / xstate.lineHeight;
    if (first < 0) first = 0;
    if (end > grid.gridRows) end = grid.gridRows;
    for (int row = end - 1; row >= first; --row) renderRow(row);
}

void onExpose(Widget, XtPointer, XEvent* event, Boolean* continueDispatch) {
    *continueDispatch = True;
    if (event->type != Expose) return;
    xstate.exposedOnce = true;
    repaintBand(event->xexpose.y, event->xexpose.height);
}

// A scroll copy whose source was covered leaves stale pixels, and later copies move them
// further up; so every row from the lowest stale band up is repainted, once for all the
// copies whose reports are queued.
void onGraphicsExpose(Widget, XtPointer, XEvent* event, Boolean* continueDispatch) {
    *continueDispatch = True;
    if (event->type != GraphicsExpose) return;
    const XGraphicsExposeEvent& ge = event->xgraphicsexpose;
    int end = (ge.y + ge.height - xstate.areaY + xstate.lineHeight - 1) / xstate.lineHeight;
    if (end > xstate.staleRowsEnd) xstate.staleRowsEnd = end;
}

void repairStaleRows() {
    int end = xstate.staleRowsEnd;
    xstate.staleRowsEnd = 0;
    repaintBand(xstate.areaY, end * xstate.lineHeight);
}

void onFocusChange(Widget, XtPointer, XEvent* event, Boolean* continueDispatch) {
    *continueDispatch = True;
    switch (event->type) {
        case EnterNotify: xstate.hasFocus = event->xcrossing.focus; break;
        case LeaveNotify: xstate.hasFocus = storedFocus; break;
        case FocusIn: xstate.hasFocus = storedFocus = true; break;
        case FocusOut: xstate.hasFocus = storedFocus = false; break;
        default: break;
    }
    followInputFocus(xstate.hasFocus);
    repaintRow(grid.cursor.row);
}

void justifyAction(Widget, XEvent*, String*, Cardinal*) {
    xstate.appResources.justify = !xstate.appResources.justify;
    for (int row = grid.gridRows - 1; row >= 0; --row)
        if (row < maxRows && (grid.screenLines[row].flags & lineJustify)) renderRow(row);
}

// With no speech command running there is nothing to turn on: the bell says so.
void toggleSpeechAction(Widget, XEvent*, String*, Cardinal*) {
    if (!toggleSpeech()) ringBell();
}

void reverseAction(Widget, XEvent*, String*, Cardinal*) {
    Pixel swap = xstate.appResources.foreground;
    xstate.appResources.foreground = xstate.appResources.background;
    xstate.appResources.background = swap;
    reportResourceColours();
    paintMargins(marginColour());
    for (int row = grid.gridRows - 1; row >= 0; --row) renderRow(row);
}

}  // namespace velbrin
