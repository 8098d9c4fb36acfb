// Whatever a story does with the screen opcodes and its header, the grid stays consistent:
// random operation sequences with hostile values, checked after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/machine.h"
#include "core/story.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/status.h"
#include "screen/windows.h"
#include "tests/unit/screen_fixture.h"
#include "text/text.h"

namespace velbrin {
namespace {

void expectConsistentGrid(int step) {
    ASSERT_GE(cursor.column, 0) << step;
    ASSERT_GE(cursor.row, 0) << step;
    if (cursor.fixedLayer) {
        ASSERT_LT(cursor.column, fixedWidth) << step;
        ASSERT_LT(cursor.row, maxRows) << step;
    } else {
        ASSERT_LT(cursor.column, flowWidth) << step;
        ASSERT_LT(cursor.row, maxRows) << step;
    }
    ASSERT_GE(scrollTop, 0) << step;
    ASSERT_LE(scrollTop, scrollBottom) << step;
    ASSERT_LE(scrollBottom, gridRows) << step;
    ASSERT_GE(holdRedraw, 0) << step;
    ASSERT_GE(wrapCount, 0) << step;
    ASSERT_LT(wrapCount, wrapCapacity) << step;
    std::vector<ScreenCell*> flows, fixeds;
    for (const ScreenLine& line : screenLines) {
        ASSERT_GE(line.usedLength, 0) << step;
        ASSERT_LE(line.usedLength, flowWidth) << step;
        flows.push_back(line.flowCells);
        fixeds.push_back(line.fixedCells);
    }
    std::sort(flows.begin(), flows.end());
    std::sort(fixeds.begin(), fixeds.end());
    ASSERT_EQ(std::adjacent_find(flows.begin(), flows.end()), flows.end()) << step;
    ASSERT_EQ(std::adjacent_find(fixeds.begin(), fixeds.end()), fixeds.end()) << step;
}

uint16_t hostile(std::mt19937& random) {
    static const uint16_t edges[] = {0, 1, 2, 3, 23, 24, 25, 79, 80, 81, 159, 160, 161, 239, 240,
                                     255, 256, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
    if (random() % 2) return edges[random() % std::size(edges)];
    return static_cast<uint16_t>(random());
}

TEST(ScreenSafety, RandomOperationsKeepTheGridConsistent) {
    for (int version : {3, 4, 5, 8}) {
        test::installStory(test::StoryBuilder(version), 24, 80);
        std::mt19937 random(1234u + static_cast<unsigned>(version));
        testfe::areaWidth = 40;
        morePromptEnabled = false;
        for (int step = 0; step < 20000; ++step) {
            uint16_t a = hostile(random), b = hostile(random), c = hostile(random);
            switch (random() % 16) {
            case 0: splitWindow(a); break;
            case 1: setWindow(a % 3 ? a % 2 : a); break;
            case 2: eraseWindow(a); break;
            case 3: eraseLine(a % 3); break;
            case 4: setCursor(a, b); break;
            case 5:
                machine.operands.count = static_cast<uint16_t>(2 + random() % 2);
                machine.operands.values[0] = a;
                machine.operands.values[1] = static_cast<uint16_t>(b % 400);
                machine.operands.values[2] = static_cast<uint16_t>(c % 100);
                printTable();
                break;
            case 6: setTextStyle(a); break;
            case 7: setColour(a, b); break;
            case 8: setBufferMode(a % 2); break;
            case 9: loaded.storyImage[0x20] = static_cast<uint8_t>(a); break;   // rows in the header
            case 10: loaded.storyImage[0x21] = static_cast<uint8_t>(a); break;  // columns
            case 11: showStatus(); break;
            case 12: bufferedPutChar(a % 4 ? static_cast<uint16_t>(a % 300) : a); break;
            case 13: newLine(); break;
            case 14: selectOutputStream(static_cast<int16_t>(a % 2 ? 3 : -3), 0x800); break;
            default:
                for (int i = 0; i < 30; ++i) {
                    int letter = static_cast<int>(random() % 27);
                    bufferedPutChar(static_cast<uint16_t>(letter == 26 ? ' ' : 'a' + letter));
                }
                break;
            }
            expectConsistentGrid(step);
            if (HasFatalFailure()) return;
        }
        selectOutputStream(-3, 0);
        morePromptEnabled = true;
    }
}

}  // namespace
}  // namespace velbrin
