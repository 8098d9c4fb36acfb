// Wrapping the lower window's text again when its width or its fonts change.
#include "screen/grid.h"

namespace velbrin {

void reflowLowerWindow() {}

}  // namespace velbrin
