// Shared set-up of the screen tests: a built story installed and the screen state put
// back to a fresh 24 x 80 grid, so that tests in one executable do not see each other.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "machine/story.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/v6.h"
#include "screen/windows.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

namespace velbrin::test {

inline void freshScreen(int rows = 24, int columns = 80) {
    resetGrid();
    resetWindows();
    resetAllOutput();
    morePromptEnabled = true;
    sizeGrid(rows, columns);
    for (ScreenLine& line : grid.screenLines) line.flags = 0;   // sizeGrid's clearing painted nothing yet
    testfe::reset();
}

inline void installStory(const StoryBuilder& story, int rows = 24, int columns = 80) {
    story.install();
    freshScreen(rows, columns);
}

inline void install(int version, int rows = 24, int columns = 80) {
    installStory(StoryBuilder(version), rows, columns);
}

// A version 6 story and its screen at the start, the test front end's drawing forgotten.
inline void startV6() {
    install(6);
    writeIdentification();
    startV6Screen();
    testfe::v6Painted.clear();
    testfe::v6Canvas.clear();
    testfe::v6CanvasWidth = testfe::v6CanvasHeight = 0;
}

inline void putText(const std::string& text) {
    for (unsigned char c : text) bufferedPutChar(c);
}

inline void gridText(const std::string& text) {
    for (unsigned char c : text) gridPutChar(c);
}

inline const ScreenCell& flowCell(int row, int column) { return grid.screenLines[row].flowCells[column]; }
inline const ScreenCell& fixedCell(int row, int column) { return grid.screenLines[row].fixedCells[column]; }

}  // namespace velbrin::test
