// Placeholder until the status line lands.
#include "screen/status.h"
namespace velbrin {
void showStatus() {}
void morePrompt() {}
}  // namespace velbrin
