// The version 6 screen in the X window: its size and fonts. Nothing of it is painted yet;
// the text a version 6 story prints reaches the window as the lower window's.
#include "screen/frontend.h"
#include "xfront/xfront.h"

namespace velbrin {

void v6ScreenPixels(int& width, int& height) {
    width = xstate.areaWidth;
    height = xstate.areaHeight;
}
void v6FontCell(int, uint16_t, int& height, int& width) {
    height = xstate.lineHeight;
    width = xstate.monoWidth;
}
int v6TextWidth(const uint16_t*, int n, int, uint16_t) { return n * xstate.monoWidth; }
void v6PaintRect(const PixelRect&, uint16_t) {}
void v6PaintText(int, int, const uint16_t*, int, int, uint16_t, uint16_t, int, const PixelRect&) {}
void v6PaintScroll(const PixelRect&, int, int) {}
void v6PaintPixels(int, int, int, int, const uint32_t*, const PixelRect&) {}
uint16_t v6PixelColour(int, int) { return 0x7FFF; }
bool v6ShowsPictures() { return false; }

}  // namespace velbrin
