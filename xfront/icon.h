// The window's icon: a Blorb's frontispiece, or Velbrin's own.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velbrin {

// A picture as 32-bit ARGB pixels (alpha in the top byte, not premultiplied), row by row.
struct IconImage {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

// The icon's sizes, square, as the window offers them.
constexpr int iconSizes[] = {16, 32, 48, 64};

// Decodes a PNG or a JPEG; false (and an empty image) for bytes that are neither, are
// damaged, or hold a picture too large to be an icon's source.
bool decodePng(const uint8_t* bytes, size_t length, IconImage& image);
bool decodeJpeg(const uint8_t* bytes, size_t length, IconImage& image);
// The picture scaled into a square of `size` pixels by area averaging, its proportions
// kept: centred, the rest transparent.
IconImage scaleIntoSquare(const IconImage& picture, int size);
// The icon at each of iconSizes: the story's frontispiece when it has one that decodes,
// else Velbrin's own.
std::vector<IconImage> windowIcons();
// Sets _NET_WM_ICON on the window and puts an icon pixmap and its mask into the hints,
// which the caller then sets with WM_HINTS.
void setWindowIcon(Display* display, Window window, XWMHints& hints);

}  // namespace velbrin
