// Version 6's screen as bytes: saveV6State's windows and canvas put back exactly by
// readV6State and putV6StateInPlace; bytes cut short, run on or out of range change nothing.
#include <gtest/gtest.h>

#include <string>

#include "machine/story.h"
#include "screen/state.h"
#include "screen/v6.h"
#include "tests/support/assembler.h"
#include "tests/support/test_frontend.h"
#include "tests/unit/screen_fixture.h"

namespace velbrin {
namespace {

using test::startV6;

void run(std::string_view name, std::initializer_list<test::Operand> ops) {
    EXPECT_TRUE(test::runInstruction(6, name, ops)) << name;
}

// The canvas in runs of fills with a stretch of words all unlike, as text makes them.
void drawCanvas(int width, int height) {
    testfe::v6CanvasWidth = width;
    testfe::v6CanvasHeight = height;
    testfe::v6Canvas.assign(static_cast<size_t>(width * height), 0x00207FFF);
    for (int x = 0; x < width; ++x) testfe::v6Canvas[static_cast<size_t>(3 * width + x)] = 0x00410000u + static_cast<uint32_t>(x);
    for (int x = 10; x < 12; ++x) testfe::v6Canvas[static_cast<size_t>(5 * width + x)] = 0x00580340;
    testfe::v6CanvasChangedTop = 0;
    testfe::v6CanvasChangedBottom = height;
}

// A screen whose windows have been moved, sized, styled and coloured, with margins, a
// newline routine and its countdown, a line count, the cursor hidden and window 3 selected.
void busyScreen() {
    startV6();
    run("move_window", {2, 5, 30});
    run("window_size", {2, 6, 20});
    run("window_style", {2, 3, 0});
    run("set_margins", {2, 1, 2});
    run("set_colour", {6, 15, 2});
    run("put_wind_prop", {0, 8, 0x1234});
    run("put_wind_prop", {0, 9, 3});
    run("put_wind_prop", {4, 15, 2});
    EXPECT_TRUE(test::runInstruction(6, "set_font", {4, 5}, test::store(test::g(16))));
    run("set_window", {3});
    run("set_text_style", {2});
    run("set_cursor", {-1});
    drawCanvas(80, 24);
}

std::string saved() {
    std::string bytes;
    saveV6State(bytes);
    return bytes;
}

bool read(const std::string& bytes) { return readV6State(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

TEST(V6State, PutsBackWhatItSaved) {
    busyScreen();
    const std::string before = saved();
    const std::vector<uint32_t> canvas = testfe::v6Canvas;
    startV6();
    ASSERT_NE(saved(), before);
    ASSERT_TRUE(read(before));
    putV6StateInPlace();
    EXPECT_EQ(testfe::v6Canvas, canvas);
    EXPECT_EQ(testfe::v6Painted, std::vector<std::string>{"canvas 24x80"});
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(v6.current, 3);
    EXPECT_FALSE(v6.cursorShown);
    EXPECT_EQ(v6.windows[2].width, 20);
    EXPECT_EQ(v6.windows[2].background, v6Transparent);
    EXPECT_EQ(v6.windows[0].newlineCountdown, 3);
    EXPECT_EQ(v6.windows[5].font, 4);
}

// Only the rows the front end says were drawn on are read again: what they show goes out,
// and the other rows as they were read before.
TEST(V6State, ReadsAgainOnlyTheRowsDrawnOn) {
    busyScreen();
    const std::string first = saved();
    testfe::v6Canvas[0] = 0x12345678;
    EXPECT_TRUE(saved() == first) << "no row drawn on: the canvas is not read";
    testfe::v6Canvas[5 * 80 + 7] = 0x00616161;
    testfe::v6CanvasChangedTop = 5;
    testfe::v6CanvasChangedBottom = 6;
    const std::string second = saved();
    EXPECT_TRUE(second != first) << "row 5 drawn on, it is read again";
    startV6();
    ASSERT_TRUE(read(second));
    putV6StateInPlace();
    EXPECT_EQ(testfe::v6Canvas[5 * 80 + 7], 0x00616161u);
    EXPECT_EQ(testfe::v6Canvas[0], 0x00207FFFu) << "row 0, not drawn on, as it was read";
}

TEST(V6State, RefusesBytesThatAreNotOne) {
    busyScreen();
    const std::string good = saved();
    // Where the fields lie: the flag, the size, the window selected, the cursor's showing,
    // then eight windows of 58 bytes (window 0's foreground 36 bytes in), the echo's two bytes
    // and the canvas: its width, height and runs.
    constexpr size_t current = 9, foreground = 11 + 36, echo = 11 + 8 * 58, canvas = echo + 2;
    auto with = [&good](size_t at, std::initializer_list<uint8_t> bytes) {
        std::string bad = good;
        for (uint8_t b : bytes) bad[at++] = static_cast<char>(b);
        return bad;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"one byte more", good + '\0'},
        {"a window beyond the eighth selected", with(current, {8})},
        {"a foreground beyond 15 bits", with(foreground, {0, 0, 0x80, 0})},
        {"the echo in a ninth window", with(echo, {10})},
        {"a canvas too wide", with(canvas, {0x7F, 0xFF})},
        {"a canvas larger than its bytes could hold", with(canvas, {0x20, 0, 0x20, 0})},
        {"a cursor far beyond any window", with(11 + 4 * 4, {0x40, 0, 0, 0})},
        {"a canvas taller than its runs", with(canvas + 2, {0, 25})},
        {"a run of no words", with(canvas + 4, {0x80, 0})},
        {"a run past the canvas", with(canvas + 4, {0xFF, 0xFF})},
    };
    for (int cut = 0; cut < static_cast<int>(good.size()); cut += 7) {
        startV6();
        EXPECT_FALSE(read(good.substr(0, static_cast<size_t>(cut)))) << "cut short at " << cut;
    }
    for (const Case& c : cases) {
        startV6();
        const std::string fresh = saved();
        EXPECT_FALSE(read(c.bytes)) << c.what;
        EXPECT_EQ(saved(), fresh) << c.what << ": something changed";
    }
    startV6();
    EXPECT_TRUE(read(good)) << "the good bytes, read after the bad";
}

// A story of another version has no version 6 screen: a byte that says so.
TEST(V6State, OtherVersionsKeepOneByte) {
    test::install(5);
    startV6Screen();
    EXPECT_EQ(saved(), std::string(1, '\0'));
    EXPECT_TRUE(read(std::string(1, '\0')));
    EXPECT_FALSE(read(std::string(1, '\1'))) << "a version 6 screen for a version 5 story";
}

}  // namespace
}  // namespace velbrin
