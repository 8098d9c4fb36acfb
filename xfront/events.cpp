// The key queue, the one place where X events are dispatched, and the handlers and actions.
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>

#include "screen/frontend.h"
#include "screen/grid.h"
#include "xfront/xfront.h"

namespace velbrin {

uint8_t keyQueue[keyQueueCapacity];
int keyCount = 0;
bool storedFocus = false;

uint8_t waitForKey() {
    ++grid.cursorShown;
    repaintRow(grid.cursor.row);
    repaintDirtyRows();
    while (keyCount == 0) {
        if (staleRowsEnd > 0 && !XtPending()) repairStaleRows();
        XEvent event;
        XtNextEvent(&event);
        XtDispatchEvent(&event);
    }
    if (staleRowsEnd > 0) repairStaleRows();
    --grid.cursorShown;
    repaintRow(grid.cursor.row);
    uint8_t key = keyQueue[0];
    --keyCount;
    std::memmove(keyQueue, keyQueue + 1, static_cast<size_t>(keyCount));
    return key;
}

void echoPutChar(uint16_t) {}

void queueKeyBytes(const uint8_t* bytes, int count) {
    if (count <= 0 || count > keyQueueCapacity - keyCount) return;
    std::memcpy(keyQueue + keyCount, bytes, static_cast<size_t>(count));
    keyCount += count;
}

static int editingByte(KeySym keysym) {
    switch (keysym) {
        case XK_BackSpace: return 8;
        case XK_Left: return 2;
        case XK_Up: return 16;
        case XK_Right: return 6;
        case XK_Down: return 14;
        case XK_End: return 5;
        case XK_Begin: return 1;
        case XK_Delete: return 4;
        default: return 0;
    }
}

void keysAction(Widget, XEvent* event, String*, Cardinal*) {
    if (!event || event->type != KeyPress) return;
    char buffer[keyQueueCapacity];
    KeySym keysym = NoSymbol;
    XComposeStatus compose;
    int count = XLookupString(&event->xkey, buffer, sizeof buffer, &keysym, &compose);
    if (int single = editingByte(keysym)) {
        buffer[0] = static_cast<char>(single);
        count = 1;
    }
    if (count > keyQueueCapacity) count = keyQueueCapacity;
    queueKeyBytes(reinterpret_cast<const uint8_t*>(buffer), count);
}

void repaintBand(int y, int height) {
    int first = (y - borderWidth) / lineHeight;
    int end = (y + height - borderWidth + lineHeight - 1) / lineHeight;
    if (first < 0) first = 0;
    if (end > grid.gridRows) end = grid.gridRows;
    for (int row = end - 1; row >= first; --row) renderRow(row);
}

void onExpose(Widget, XtPointer, XEvent* event, Boolean* continueDispatch) {
    *continueDispatch = True;
    if (event->type != Expose) return;
    exposedOnce = true;
    repaintBand(event->xexpose.y, event->xexpose.height);
}

int staleRowsEnd = 0;

// A scroll copy whose source was covered leaves stale pixels, and later copies move them
// further up; so every row from the lowest stale band up is repainted, once for all the
// copies whose reports are queued.
void onGraphicsExpose(Widget, XtPointer, XEvent* event, Boolean* continueDispatch) {
    *continueDispatch = True;
    if (event->type != GraphicsExpose) return;
    const XGraphicsExposeEvent& ge = event->xgraphicsexpose;
    int end = (ge.y + ge.height - borderWidth + lineHeight - 1) / lineHeight;
    if (end > staleRowsEnd) staleRowsEnd = end;
}

void repairStaleRows() {
    int end = staleRowsEnd;
    staleRowsEnd = 0;
    repaintBand(borderWidth, end * lineHeight);
}

void onFocusChange(Widget, XtPointer, XEvent* event, Boolean* continueDispatch) {
    *continueDispatch = True;
    switch (event->type) {
        case EnterNotify: hasFocus = event->xcrossing.focus; break;
        case LeaveNotify: hasFocus = storedFocus; break;
        case FocusIn: hasFocus = storedFocus = true; break;
        case FocusOut: hasFocus = storedFocus = false; break;
        default: break;
    }
    repaintRow(grid.cursor.row);
}

void justifyAction(Widget, XEvent*, String*, Cardinal*) {
    appResources.justify = !appResources.justify;
    for (int row = grid.gridRows - 1; row >= 0; --row)
        if (row < maxRows && (grid.screenLines[row].flags & lineJustify)) renderRow(row);
}

void reverseAction(Widget, XEvent*, String*, Cardinal*) {
    Pixel swap = appResources.foreground;
    appResources.foreground = appResources.background;
    appResources.background = swap;
    int b = borderWidth;
    if (b != 0) {
        Display* d = XtDisplay(drawingWidget);
        Window window = XtWindow(drawingWidget);
        unsigned fullWidth = static_cast<unsigned>(areaWidth + 2 * b);
        unsigned fullHeight = static_cast<unsigned>(areaHeight + 2 * b);
        XSetForeground(d, drawingGC, appResources.background);
        XFillRectangle(d, window, drawingGC, 0, 0, fullWidth, static_cast<unsigned>(b));
        XFillRectangle(d, window, drawingGC, 0, b + areaHeight, fullWidth, static_cast<unsigned>(b));
        XFillRectangle(d, window, drawingGC, 0, 0, static_cast<unsigned>(b), fullHeight);
        XFillRectangle(d, window, drawingGC, b + areaWidth, 0, static_cast<unsigned>(b), fullHeight);
    }
    for (int row = grid.gridRows - 1; row >= 0; --row) renderRow(row);
}

}  // namespace velbrin
