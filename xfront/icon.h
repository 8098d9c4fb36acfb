// The window's icon: a Blorb's frontispiece, or Velbrin's own.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pictures/decode.h"

namespace velbrin {

using IconImage = DecodedPicture;

// The icon's sizes, square, as the window offers them.
constexpr int iconSizes[] = {16, 32, 48, 64};

// For decodeJpeg: a reduced frontispiece that is still at least as large as the largest icon.
bool largeEnoughForIcon(int width, int height);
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
