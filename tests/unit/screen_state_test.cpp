// The screen as bytes: what saveScreenState writes, loadScreenState puts back exactly, and
// bytes cut short or run on change nothing.
#include <gtest/gtest.h>

#include <string>

#include "screen/scrollback.h"
#include "screen/state.h"
#include "tests/unit/screen_fixture.h"

namespace velbrin::test {
namespace {

// Two windows with text in styles and colours, lines scrolled into the scrollback, the
// upper window selected with the lower one's cursor saved, buffering off.
void busyScreen() {
    install(5, 12, 50);
    resetScrollback(40);
    splitWindow(2);
    setWindow(1);
    setTextStyle(styleReverse);
    gridText("Upper window, reversed");
    setWindow(0);
    setColour(3, 6);
    setTextStyle(styleBold);
    // Each line is 64 or 65 characters, so it wraps onto two rows of the 50 columns; thirty of
    // them need about 60 rows where the lower window has 10, which forces lines into the
    // scrollback.
    for (int i = 0; i < 30; ++i) putText("A line of the lower window that goes on past its width, number " + std::to_string(i) + "\n");
    flushAllOutput();
    setTextStyle(styleRoman);
    putText(">");
    flushAllOutput();
    setBufferMode(0);
    setWindow(1);
}

// Two screens are taken as equal when these bytes match, which covers far more than the few cells
// the tests look at directly.
std::string saved() {
    std::string bytes;
    saveScreenState(bytes);
    return bytes;
}

TEST(ScreenState, PutsBackWhatItSaved) {
    busyScreen();
    const std::string before = saved();
    // Both cells are copied by value, so they outlive the wipe below.
    const ScreenCell upper = fixedCell(0, 0), lower = flowCell(11, 0);
    const long scrolled = scrollback.scrolledOff;
    ASSERT_GT(scrollback.count, 0);

    freshScreen(12, 50);
    resetScrollback(40);
    // Without this check a load that did nothing could pass, because the wiped screen might
    // already match.
    ASSERT_NE(saved(), before);
    ASSERT_TRUE(loadScreenState(reinterpret_cast<const uint8_t*>(before.data()), before.size()));
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(fixedCell(0, 0).ch, upper.ch);
    EXPECT_EQ(fixedCell(0, 0).style, upper.style);
    EXPECT_EQ(flowCell(11, 0).fg, lower.fg);
    EXPECT_EQ(scrollback.scrolledOff, scrolled);
    EXPECT_EQ(output.currentWindow, 1);
    EXPECT_FALSE(output.bufferMode);
    EXPECT_EQ(output.upperHeight, 2);
    // The loaded rows replace what was shown, so each must be marked dirty.
    for (int row = 0; row < grid.gridRows; ++row) EXPECT_TRUE(grid.screenLines[row].flags & lineDirty) << row;
}

TEST(ScreenState, KeepsTheNewestLinesForASmallerScrollback) {
    busyScreen();
    const std::string before = saved();
    ASSERT_GT(scrollback.count, 5);
    auto text = [](long number) {
        const ScreenCell* cells = nullptr;
        int length = 0;
        std::string out;
        if (lineCells(number, cells, length))
            for (int i = 0; i < length; ++i) out += static_cast<char>(cells[i].ch);
        return out;
    };
    // Lines keep their absolute numbers across a load. If 50 had scrolled off, the newest would be
    // 49; a scrollback of five then holds 45 to 49, and 44 (newest - 5) is gone and reads as
    // empty.
    const long newest = scrollback.scrolledOff - 1;
    const std::string newestText = text(newest), fifthText = text(newest - 4);
    freshScreen(12, 50);
    resetScrollback(5);
    ASSERT_TRUE(loadScreenState(reinterpret_cast<const uint8_t*>(before.data()), before.size()));
    EXPECT_EQ(scrollback.count, 5);
    EXPECT_EQ(text(newest), newestText);
    EXPECT_EQ(text(newest - 4), fifthText);
    EXPECT_EQ(text(newest - 5), "");
}

TEST(ScreenState, RefusesBytesCutShortOrRunOn) {
    busyScreen();
    const std::string good = saved();
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, 20)},
        {"half", good.substr(0, good.size() / 2)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"one byte more", good + '\0'},
    };
    // Each case starts from a wiped screen, so damage done by one cannot hide in the next.
    // Comparing the bytes before and after shows that a refusal leaves nothing half loaded.
    for (const Case& c : cases) {
        freshScreen(12, 50);
        const std::string fresh = saved();
        EXPECT_FALSE(loadScreenState(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size())) << c.name;
        EXPECT_EQ(saved(), fresh) << c.name << ": the screen changed";
    }
}

}  // namespace
}  // namespace velbrin::test
