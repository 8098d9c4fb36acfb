// The status line of versions 1 to 3 and the More prompt.
#pragma once

namespace velbrin {

void showStatus();
void morePrompt();

}  // namespace velbrin
