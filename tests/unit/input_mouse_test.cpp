// The mouse: clicks as the keys 254 and 253 of read and read_char in a story that asks
// for them, their place in the header extension; version 6's read_mouse and mouse_window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input.h"
#include "input/mouse.h"
#include "screen/v6.h"
#include "loop/loop.h"
#include "machine/state.h"
#include "machine/story.h"
#include "screen/frontend.h"
#include "session/session.h"
#include "tests/support/assembler.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

namespace velbrin {
namespace {

using namespace test;

constexpr uint32_t textAt = 0x0600;
constexpr uint32_t parseAt = 0x0700;
constexpr uint32_t terminatorsAt = 0x0780;
constexpr uint32_t extensionAt = 0x0800;
constexpr uint32_t arrayAt = 0x0840;
constexpr int result = 17;   // read's terminator or read_char's key, then the second read's
constexpr int second = 18;
constexpr uint8_t wantsMouse = 0x20;

struct Click {
    int x, y;
    int64_t time;
};

// The clicks made at the waits, one a wait, in order; what each gave (0: dropped).
std::vector<Click> clicks;
std::vector<uint8_t> given;
void clickAtWait() {
    if (given.size() >= clicks.size()) return;
    const Click& c = clicks[given.size()];
    uint8_t key = mouseClick(c.x, c.y, c.time, 200);
    given.push_back(key);
    if (key) testfe::keys.push_front(key);
}

struct Story {
    int version = 5;
    bool asks = true;            // Flags 2 bit 5
    bool readChar = false;       // two read_chars, else two reads
    bool terminators = true;     // the read's table holds 254 and 253
    int extensionWords = 3;      // the header extension's count; -1 none
};

void play(const Story& s, std::vector<Click> made, const std::string& keys) {
    StoryBuilder b(s.version);
    b.byte(textAt, 20).byte(textAt + 1, 0).byte(parseAt, 4);
    if (s.asks) b.byte(header::flags2Low, wantsMouse);
    if (s.terminators) {
        b.bytes(terminatorsAt, {keyClick, keyDoubleClick, 0});
        b.word(header::terminatingKeys, terminatorsAt);
    }
    if (s.extensionWords >= 0) {
        b.word(header::extensionTable, extensionAt);
        b.word(extensionAt, static_cast<uint16_t>(s.extensionWords));
        for (uint32_t w = 1; w <= 3; ++w) b.word(extensionAt + 2 * w, 0xEEEE);
    }
    Asm a(b);
    for (int target : {result, second}) {
        if (s.readChar) a.op("read_char", {1}, store(g(target)));
        else a.op("aread", {large(textAt), large(parseAt)}, store(g(target)));
    }
    a.op("quit");
    b.install();
    reinitialise(true);
    testfe::reset();
    clicks = std::move(made);
    given.clear();
    testfe::beforeKey = clickAtWait;
    testfe::queueKeys(keys);
    runInstructionLoop({2000});
}

// The window test the program has, before any test puts one of its own.
bool (*const programsWindowTest)(int, int, int) = mouseWindowContains;

class Mouse : public ::testing::Test {
protected:
    void SetUp() override { mouseAvailable = true; }
    void TearDown() override {
        testfe::reset();
        mouseAvailable = false;
        mouseWindowContains = programsWindowTest;
    }
};

TEST_F(Mouse, TheFlagsBitStaysOnlyWhenAMouseIsOffered) {
    for (int version : {4, 5, 8}) {
        for (bool offered : {false, true}) {
            StoryBuilder story(version);
            story.byte(header::flags2Low, wantsMouse);
            story.install();
            mouseAvailable = offered;
            writeIdentification();
            bool kept = version < 5 || offered;
            EXPECT_EQ(readByte(header::flags2Low) & wantsMouse, kept ? wantsMouse : 0) << "v" << version << ", " << offered;
        }
    }
}

TEST_F(Mouse, ClicksAreKeysWhereTheStoryAsks) {
    const struct {
        const char* name;
        Story story;
        std::vector<Click> clicks;
        std::string keys;
        uint16_t first, then;      // g17 and g18
        std::vector<uint8_t> given;
        uint16_t x, y;             // the extension's words 1 and 2 afterwards
    } cases[] = {
        {"a click ends a read", {}, {{7, 3, 0}}, "\r", keyClick, keyReturn, {keyClick}, 7, 3},
        {"read_char takes a click", {.readChar = true}, {{12, 1, 0}}, "x", keyClick, 'x', {keyClick}, 12, 1},
        {"a second click soon at the same place is doubled", {.readChar = true}, {{4, 2, 1000}, {4, 2, 1150}}, "",
         keyClick, keyDoubleClick, {keyClick, keyDoubleClick}, 4, 2},
        {"in version 8", {.version = 8, .readChar = true}, {{4, 2, 1000}, {4, 2, 1150}}, "", keyClick, keyDoubleClick,
         {keyClick, keyDoubleClick}, 4, 2},
        {"a second click too late is a click", {.readChar = true}, {{4, 2, 1000}, {4, 2, 1201}}, "", keyClick,
         keyClick, {keyClick, keyClick}, 4, 2},
        {"a second click elsewhere is a click", {.readChar = true}, {{4, 2, 1000}, {5, 2, 1100}}, "", keyClick,
         keyClick, {keyClick, keyClick}, 5, 2},
        {"a story that does not ask gets none", {.asks = false}, {{7, 3, 0}, {7, 3, 0}}, "ab\r\r", keyReturn,
         keyReturn, {0, 0}, 0, 0},
        {"read_char in a story that does not ask", {.asks = false, .readChar = true}, {{7, 3, 0}, {7, 3, 0}}, "xy",
         'x', 'y', {0, 0}, 0, 0},
        {"a read whose table lacks them goes on", {.terminators = false}, {{7, 3, 0}}, "\r\r", keyReturn, keyReturn,
         {keyClick}, 7, 3},
    };
    for (const auto& c : cases) {
        play(c.story, c.clicks, c.keys);
        EXPECT_EQ(globalValue(result), c.first) << c.name;
        EXPECT_EQ(globalValue(second), c.then) << c.name;
        EXPECT_EQ(given, c.given) << c.name;
        EXPECT_EQ(readWord(extensionAt + 2), c.x) << c.name;
        EXPECT_EQ(readWord(extensionAt + 4), c.y) << c.name;
        EXPECT_EQ(readWord(extensionAt + 6), 0xEEEE) << c.name;   // the table's next word is the story's
    }
}

// Only the words the table counts are written; the story's next word stays.
TEST_F(Mouse, TheHeaderGetsOnlyTheWordsItsTableHas) {
    for (int words : {0, 1, 2}) {
        play({.readChar = true, .extensionWords = words}, {{9, 6, 0}}, "x");
        EXPECT_EQ(globalValue(result), keyClick) << words;
        EXPECT_EQ(readWord(extensionAt + 2), words >= 1 ? 9 : 0xEEEE) << words;
        EXPECT_EQ(readWord(extensionAt + 4), words >= 2 ? 6 : 0xEEEE) << words;
    }
    play({.readChar = true, .extensionWords = -1}, {{9, 6, 0}}, "x");
    EXPECT_EQ(globalValue(result), keyClick);
}

// Before version 6 there is no mouse window: a click anywhere counts, whatever the model says.
TEST_F(Mouse, BeforeVersion6EveryClickCounts) {
    mouseWindowContains = [](int, int, int) { return false; };
    play({.readChar = true}, {{9, 6, 0}}, "x");
    EXPECT_EQ(globalValue(result), keyClick);
}

// A prompt of the interpreter's own takes no clicks, even inside the story's read.
TEST_F(Mouse, ClicksGoOnlyToTheStorysOwnWaits) {
    StoryBuilder b(5);
    b.byte(header::flags2Low, wantsMouse);
    b.install();
    reinitialise(true);
    testfe::reset();
    static std::vector<bool> taken;
    taken.clear();
    testfe::beforeKey = [] { taken.push_back(storyTakesClicks()); };
    testfe::queueKeys("a\r");
    uint8_t line[8];
    getline("File? ", line, sizeof line);
    EXPECT_EQ(taken, (std::vector<bool>{false, false}));
}

// read_mouse gives the last click's place and the buttons held; mouse_window keeps clicks
// to one window, which the version 6 model says the extent of.
TEST_F(Mouse, Version6ReadsTheMouseAndNamesItsWindow) {
    StoryBuilder b(6);
    b.byte(header::flags2Low, wantsMouse);
    // Version 6 starts in a routine: its header, no locals.
    b.word(header::startPc, codeAt / 4);
    b.code({0});
    Asm a(b);
    a.op("read_char", {1}, store(g(result)));
    a.op("read_mouse", {large(arrayAt)});
    a.op("mouse_window", {2});
    a.op("read_char", {1}, store(g(second)));
    a.op("mouse_window", {large(0xFFFF)});
    a.op("read_char", {1}, store(g(19)));
    a.op("quit");
    b.install();
    reinitialise(true);
    testfe::reset();
    clicks = {{30, 40, 0}, {100, 50, 1000}, {30, 40, 2000}, {100, 50, 3000}};
    given.clear();
    // Window 2 is the screen's left half, 80 pixels wide; window 1 (the first click's) any.
    mouseWindowContains = [](int window, int x, int) { return window != 2 || x <= 80; };
    // A dropped click is followed by the next at the same wait.
    testfe::beforeKey = [] {
        if (given.empty()) noteMouseButtons(5);
        do clickAtWait();
        while (!given.back() && given.size() < clicks.size());
    };
    runInstructionLoop({2000});
    EXPECT_EQ(globalValue(result), keyClick);
    EXPECT_EQ(readWord(arrayAt), 40);       // y
    EXPECT_EQ(readWord(arrayAt + 2), 30);   // x
    EXPECT_EQ(readWord(arrayAt + 4), 5);    // first and middle buttons
    EXPECT_EQ(readWord(arrayAt + 6), 0);    // no menu
    // Outside window 2 dropped, inside it taken; anywhere again after mouse_window -1.
    EXPECT_EQ(globalValue(second), keyClick);
    EXPECT_EQ(given, (std::vector<uint8_t>{keyClick, 0, keyClick, keyClick}));
    EXPECT_EQ(globalValue(19), keyClick);
}

// mouse_window's window is version 6's own, where it stands when the click comes.
TEST(MouseWindow, AClickCountsInsideTheWindowAsItStands) {
    V6Window& window = v6.windows[3];
    const V6Window kept = window;
    window.y = 10, window.x = 20, window.height = 5, window.width = 30;
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{20, 10, true}, {49, 14, true}, {50, 12, false}, {19, 12, false}, {25, 15, false}, {25, 9, false}};
    ASSERT_NE(programsWindowTest, nullptr);
    for (const Case& c : cases) EXPECT_EQ(programsWindowTest(3, c.x, c.y), c.inside) << c.x << "," << c.y;
    window.height = 0;
    EXPECT_FALSE(programsWindowTest(3, 20, 10)) << "a window 0 high holds no click";
    window = kept;
}

}  // namespace
}  // namespace velbrin
