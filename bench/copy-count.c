/* Preloaded into the X program by bench/x-paint: counts the copies from a drawable to
   itself (the scrolling copies; the rows come from a pixmap) and writes the count to the
   file named by VELBRIN_COPY_COUNT when the program ends. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static long copies;

int XCopyArea(Display* d, Drawable src, Drawable dest, GC gc, int sx, int sy, unsigned w, unsigned h, int dx, int dy) {
    static int (*real)(Display*, Drawable, Drawable, GC, int, int, unsigned, unsigned, int, int);
    if (!real) real = (int (*)(Display*, Drawable, Drawable, GC, int, int, unsigned, unsigned, int, int))dlsym(RTLD_NEXT, "XCopyArea");
    if (src == dest) ++copies;
    return real(d, src, dest, gc, sx, sy, w, h, dx, dy);
}

__attribute__((destructor)) static void writeCount(void) {
    const char* name = getenv("VELBRIN_COPY_COUNT");
    FILE* out = name ? fopen(name, "w") : NULL;
    if (!out) return;
    fprintf(out, "%ld\n", copies);
    fclose(out);
}
