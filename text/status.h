// The status line of versions 1 to 3: the location's name and the score or time, drawn
// in reverse video on the top row, and again at the window's new width.
#pragma once

namespace velbrin {

void showStatus();
// The window changed size: the grid and the header follow, the status line is redrawn.
void resizeScreen(int rows, int columns);

}  // namespace velbrin
