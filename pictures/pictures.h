// The story's pictures: the Blorb's 'Pict' resources (PNG, JPEG, or a 'Rect' placeholder
// that has only a size), scaled as its 'Reso' chunk says, for version 6's draw_picture,
// erase_picture and picture_data.
#pragma once
#include <cstdint>

namespace velbrin {

// Reads the picture index of the story's Blorb (or of the Blorb beside a bare story file);
// none when there is no Blorb. Pictures are decoded when first drawn.
void openPictures();
void closePictures();
// The number of pictures, and the release number of the picture file ('RelN'; 0 without).
int pictureCount();
uint16_t pictureRelease();
// Whether picture n exists; its size as drawn on a screen of screenWidth by screenHeight
// pixels (scaled by 'Reso' against its standard window size, within the picture's limits).
bool pictureSize(int n, int screenWidth, int screenHeight, int& width, int& height);
// A placeholder has a size and nothing to draw.
bool picturePlaceholder(int n);
// The picture scaled to width by height, as 0xAARRGGBB pixels (alpha 0 transparent), row
// by row; null for a placeholder, a missing picture, or one that cannot be decoded (said
// once on standard error). Valid until the next call.
const uint32_t* picturePixels(int n, int width, int height);

}  // namespace velbrin
