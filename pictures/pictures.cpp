// The story's pictures. Until the Blorb's pictures are read, a story has none.
#include "pictures/pictures.h"

namespace velbrin {

void openPictures() {}
void closePictures() {}
int pictureCount() { return 0; }
uint16_t pictureRelease() { return 0; }
bool pictureSize(int, int, int, int&, int&) { return false; }
bool picturePlaceholder(int) { return false; }
const uint32_t* picturePixels(int, int, int) { return nullptr; }

}  // namespace velbrin
