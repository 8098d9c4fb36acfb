// Whatever a story does with the screen opcodes and its header, the grid stays consistent:
// random operation sequences with hostile values, checked after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "machine/state.h"
#include "machine/story.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/windows.h"
#include "tests/support/assembler.h"
#include "tests/unit/screen_fixture.h"
#include "text/status.h"
#include "text/text.h"

namespace velbrin {
namespace {

// Reads the shared grid and output after a step. Each message carries the step number, which with
// the fixed seed leads back to the failing operation.
void expectConsistentGrid(int step) {
    ASSERT_GE(grid.cursor.column, 0) << step;
    ASSERT_GE(grid.cursor.row, 0) << step;
    // The column limit depends on the layer the cursor writes to. The row limit is maxRows, not
    // gridRows, so a cursor below the rows in use still passes.
    if (grid.cursor.fixedLayer) {
        ASSERT_LT(grid.cursor.column, fixedWidth) << step;
        ASSERT_LT(grid.cursor.row, maxRows) << step;
    } else {
        ASSERT_LT(grid.cursor.column, flowWidth) << step;
        ASSERT_LT(grid.cursor.row, maxRows) << step;
    }
    // scrollBottom is one past the region's last row, so it may equal gridRows, and an empty
    // region (top equal to bottom) is allowed.
    ASSERT_GE(grid.scrollTop, 0) << step;
    ASSERT_LE(grid.scrollTop, grid.scrollBottom) << step;
    ASSERT_LE(grid.scrollBottom, grid.gridRows) << step;
    ASSERT_GE(grid.holdRedraw, 0) << step;
    ASSERT_GE(output.wrapCount, 0) << step;
    ASSERT_LT(output.wrapCount, wrapCapacity) << step;
    std::vector<ScreenCell*> flows, fixeds;
    for (const ScreenLine& line : grid.screenLines) {
        ASSERT_GE(line.usedLength, 0) << step;
        ASSERT_LE(line.usedLength, flowWidth) << step;
        flows.push_back(line.flowCells);
        fixeds.push_back(line.fixedCells);
    }
    // Every line needs cell arrays of its own, or a write to one row would show in another.
    // Sorting puts equal pointers side by side, where adjacent_find sees them.
    std::sort(flows.begin(), flows.end());
    std::sort(fixeds.begin(), fixeds.end());
    ASSERT_EQ(std::adjacent_find(flows.begin(), flows.end()), flows.end()) << step;
    ASSERT_EQ(std::adjacent_find(fixeds.begin(), fixeds.end()), fixeds.end()) << step;
}

// Half the draws come from the edge values, the rest are any 16 bits. 0xFFFF is -1 and 0x8000 is
// -32768 when read as signed.
uint16_t hostile(std::mt19937& random) {
    static const uint16_t edges[] = {0, 1, 2, 3, 23, 24, 25, 79, 80, 81, 159, 160, 161, 239, 240,
                                     255, 256, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
    if (random() % 2) return edges[random() % std::size(edges)];
    return static_cast<uint16_t>(random());
}

TEST(ScreenSafety, RandomOperationsKeepTheGridConsistent) {
    for (int version : {3, 4, 5, 8}) {
        test::installStory(test::StoryBuilder(version), 24, 80);
        // A fixed seed for each version, 1237 for version 3, repeats the same sequence on every
        // run.
        std::mt19937 random(1234u + static_cast<unsigned>(version));
        testfe::areaWidth = 40;
        morePromptEnabled = false;
        for (int step = 0; step < 20000; ++step) {
            uint16_t a = hostile(random), b = hostile(random), c = hostile(random);
            switch (random() % 16) {
            case 0: splitWindow(a); break;
            // Mostly window 0 or 1, but multiples of three go through unchanged: 80 gives 0, 25
            // gives 1, 0xFFFF stays 65535.
            case 1: setWindow(a % 3 ? a % 2 : a); break;
            case 2: eraseWindow(a); break;
            case 3: eraseLine(a % 3); break;
            case 4: setCursor(a, b); break;
            case 5:
                // print_table exists from version 5 on.
                if (version < 5) break;
                if (random() % 2) test::runInstruction(version, "print_table", {test::large(a), b % 400});
                else test::runInstruction(version, "print_table", {test::large(a), b % 400, c % 100});
                break;
            case 6: setTextStyle(a); break;
            case 7: setColour(a, b); break;
            case 8: setBufferMode(a % 2); break;
            case 9: loaded.storyImage[header::screenRows] = static_cast<uint8_t>(a); break;   // rows in the header
            case 10: loaded.storyImage[header::screenColumns] = static_cast<uint8_t>(a); break;  // columns
            case 11: showStatus(); break;
            // Codes mostly stay below 300 (0xFFFF becomes 135); multiples of four go through
            // whole.
            case 12: bufferedPutChar(a % 4 ? static_cast<uint16_t>(a % 300) : a); break;
            case 13: newLine(); break;
            case 14: selectOutputStream(static_cast<int16_t>(a % 2 ? 3 : -3), 0x800); break;
            default:
                // One character in 27 is a space on average, so words often outgrow a line and run
                // on into later steps.
                for (int i = 0; i < 30; ++i) {
                    int letter = static_cast<int>(random() % 27);
                    bufferedPutChar(static_cast<uint16_t>(letter == 26 ? ' ' : 'a' + letter));
                }
                break;
            }
            expectConsistentGrid(step);
            // A failed ASSERT leaves only the helper it is in, so the loop has to stop itself
            // here.
            if (HasFatalFailure()) return;
        }
        selectOutputStream(-3, 0);
        morePromptEnabled = true;
    }
}

}  // namespace
}  // namespace velbrin
