// Timed input: read and read_char with a time and a routine, the routine called through the
// instruction loop whenever a queued wait of the test front end runs out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input.h"
#include "loop/loop.h"
#include "machine/state.h"
#include "machine/story.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "session/session.h"
#include "tests/support/assembler.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

namespace velbrin {
namespace {

using namespace test;

constexpr uint32_t textAt = 0x0600;
constexpr uint32_t parseAt = 0x0700;
constexpr int result = 17;    // read's terminator, read_char's key
constexpr int calls = 20;     // the routine counts its calls here
constexpr int endsAt = 22;    // the call that returns true (0: none does)
constexpr int kept = 24;      // what the caller's stack and local hold after the read
constexpr int interval = 7;

enum class Prints { nothing, lowerWindow, sameRow, upperWindow };

struct Story {
    int version = 5;
    bool readChar = false;
    int time = interval;
    Prints prints = Prints::lowerWindow;
    int endingCall = 0;
    // Run inside the routine, its result in g23: "save_undo", "restore_undo", "save".
    const char* inside = nullptr;
    bool routine = true;   // false: the routine operand is 0
    bool bold = false;     // the story prints in bold
};

// The read runs in a routine with a local and a word on the stack, which must come back as
// they were; the routine prints (or not) and returns true at its endingCall-th call.
StoryBuilder timedStory(const Story& s) {
    StoryBuilder b(s.version);
    b.byte(textAt, 20).byte(textAt + 1, 0).byte(parseAt, 4);
    b.global(endsAt, static_cast<uint16_t>(s.endingCall));
    Asm a(b);
    a.op("call_vs", {fn("main")}, store(g(30)));
    a.op("quit");

    a.routine("main", 1, {0});
    a.op("store", {1, large(0x1234)});
    a.op("push", {large(0x5555)});
    if (s.prints == Prints::upperWindow) a.op("split_window", {1});
    if (s.bold) a.op("set_text_style", {2});
    a.op("print", {}, text(">"));
    std::vector<Operand> timer = {s.time, s.routine ? fn("tick") : Operand(0)};
    if (s.readChar) {
        a.op("read_char", {1, timer[0], timer[1]}, store(g(result)));
    } else {
        std::vector<Operand> ops = {large(textAt), large(parseAt), timer[0], timer[1]};
        if (s.version >= 5) a.op("aread", ops, store(g(result)));
        else a.op("sread", ops);
    }
    a.op("pull", {kept});
    a.op("add", {g(kept), local(1)}, store(g(kept)));
    a.op("rtrue");

    a.routine("tick", 0);
    a.op("inc", {calls});
    if (s.prints == Prints::lowerWindow) {
        a.op("new_line");
        a.op("print", {}, text("Tick!"));
        a.op("new_line");
    } else if (s.prints == Prints::sameRow) {
        a.op("print", {}, text("Tick!"));
    } else if (s.prints == Prints::upperWindow) {
        a.op("set_window", {1});
        a.op("print", {}, text("Tick!"));
        a.op("set_window", {0});
    }
    if (s.inside) a.op(s.inside, {}, store(g(23)));
    a.op("je", {g(calls), g(endsAt)}, returnIf(true));
    a.op("rfalse");
    a.link();
    return b;
}

// '~' in the keys is a timed wait running out.
void queue(const std::string& keys) {
    for (char c : keys) {
        if (c == '~') testfe::queueTimeouts(1);
        else testfe::queueKeys(std::string(1, c));
    }
}

// What the cursor's row shows at every wait.
std::vector<std::string> rowsAtWaits;
void (*atWait)() = nullptr;   // the test's own step at every wait
void recordCursorRow() {
    rowsAtWaits.push_back(testfe::rowText(grid.cursor.row));
    if (atWait) atWait();
}

// The keys come `gap` milliseconds apart (testfe::keyGap).
void play(const Story& s, const std::string& keys, int gap = 0, void (*step)() = nullptr) {
    timedStory(s).install();
    reinitialise(true);
    // A run starts on a row of its own, whatever the one before left on its last.
    if (grid.cursor.column > 0) streamPutChar(codeNewLine);
    testfe::reset();
    testfe::keyGap = gap;
    rowsAtWaits.clear();
    atWait = step;
    testfe::beforeKey = recordCursorRow;
    queue(keys);
    runInstructionLoop({2000});
    flushAllOutput();
}

std::string storedLine(int version) {
    std::string line;
    if (version >= 5) {
        for (uint32_t i = 0; i < readByte(textAt + 1); ++i) line.push_back(static_cast<char>(readByte(textAt + 2 + i)));
    } else {
        for (uint32_t i = 1; i < 21 && readByte(textAt + i) != 0; ++i) line.push_back(static_cast<char>(readByte(textAt + i)));
    }
    return line;
}

class TimedInput : public ::testing::Test {
protected:
    void TearDown() override { testfe::reset(); }
};

TEST_F(TimedInput, ReadCallsTheRoutineUntilItReturnsTrue) {
    struct Case {
        const char* name;
        Story story;
        const char* keys;
        const char* line;
        int terminator;   // version 5: what read stores
        int calls;
    } cases[] = {
        {"false, then true: the line so far, terminator 0", {5, false, interval, Prints::nothing, 2}, "ab~~", "ab", 0, 2},
        {"false, then the player finishes the line", {5, false, interval, Prints::nothing, 2}, "ab~c\r", "abc", 13, 1},
        {"true at once with nothing typed", {5, false, interval, Prints::nothing, 1}, "~", "", 0, 1},
        {"printing does not change the line", {5, false, interval, Prints::lowerWindow, 3}, "ab~~c~", "abc", 0, 3},
        {"version 4", {4, false, interval, Prints::nothing, 2}, "ab~~", "ab", -1, 2},
        {"time 0: no timer, the wait goes on", {5, false, 0, Prints::nothing, 1}, "ab~c\r", "abc", 13, 0},
        {"no routine: no timer", {5, false, interval, Prints::nothing, 1, nullptr, false}, "ab~c\r", "abc", 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeWord(globalsAt + 2 * (result - 16), 0xAAAA);
        play(c.story, c.keys);
        EXPECT_EQ(storedLine(c.story.version), c.line);
        if (c.terminator >= 0) {
            EXPECT_EQ(globalValue(result), c.terminator);
        }
        EXPECT_EQ(globalValue(calls), c.calls);
        EXPECT_EQ(globalValue(kept), 0x5555 + 0x1234) << "the caller's stack and local are as before";
        EXPECT_EQ(globalValue(30), 1) << "the caller returned normally";
        EXPECT_FALSE(machine.fatalStop) << (machine.fatalMessage ? machine.fatalMessage : "");
        int64_t left = c.story.routine && c.story.time ? c.story.time * 100 : noDeadline;
        for (int64_t t : testfe::timeLeft) EXPECT_EQ(t, left) << "the time left at every wait";
    }
}

TEST_F(TimedInput, TheLineTypedSoFarIsShownAgainAfterTheRoutinesText) {
    // The cursor was inside the line: the routine's text follows the whole line, and the
    // line is drawn again below it with the cursor where it was.
    play({5, false, interval, Prints::lowerWindow, 0}, "abc\x02\x02~d\r");
    ASSERT_GE(rowsAtWaits.size(), 7u);
    EXPECT_EQ(rowsAtWaits[6], "abc") << "the wait after the routine";
    int row = grid.cursor.row;
    EXPECT_EQ(testfe::rowText(row - 1), "adbc");
    EXPECT_EQ(testfe::rowText(row - 2), "Tick!");
    EXPECT_EQ(testfe::rowText(row - 3), ">abc");
    EXPECT_EQ(storedLine(5), "adbc");
    // The transcript holds what was printed, and the finished line once, after the text.
    EXPECT_EQ(testfe::echoed, ">\nTick!\nadbc\n");

    // The routine prints in the story's style, the line comes back in the editor's.
    Story bold{5, false, interval, Prints::lowerWindow, 0};
    bold.bold = true;
    play(bold, "ab~\r");
    const ScreenLine& tick = grid.screenLines[grid.cursor.row - 2];
    const ScreenLine& again = grid.screenLines[grid.cursor.row - 1];
    EXPECT_EQ(tick.flowCells[0].ch, 'T');
    EXPECT_EQ(tick.flowCells[0].style, styleBold);
    EXPECT_EQ(again.flowCells[0].ch, 'a');
    EXPECT_EQ(again.flowCells[0].style, styleRoman);
    EXPECT_EQ(grid.cursor.style, styleBold) << "and the story's style after it";

    // Text without a new line goes on after the line, and the line after it.
    play({5, false, interval, Prints::sameRow, 0}, "abc\x02\x02~d\r");
    EXPECT_EQ(testfe::rowText(grid.cursor.row - 1), ">abcTick!adbc");
    EXPECT_EQ(testfe::echoed, ">Tick!adbc\n");

    // A line over two rows, the cursor on the first: the text follows the last row, the
    // line comes back below over the rows it needs there, from the row's start.
    play({5, false, interval, Prints::lowerWindow, 0}, "abcdefghijklmno\x01\x06~X\r", 0,
         [] { testfe::areaWidth = 10; });
    int last = grid.cursor.row;
    EXPECT_EQ(testfe::rowText(last - 5), ">abcdefghi");
    EXPECT_EQ(testfe::rowText(last - 4), "jklmno");
    EXPECT_EQ(testfe::rowText(last - 3), "Tick!");
    EXPECT_EQ(testfe::rowText(last - 2), "aXbcdefghi");
    EXPECT_EQ(testfe::rowText(last - 1), "jklmno");
    EXPECT_TRUE(grid.screenLines[last - 2].flags & lineContinues);
    EXPECT_FALSE(grid.screenLines[last - 1].flags & lineContinues);
    EXPECT_EQ(storedLine(5), "axbcdefghijklmno");
}

// The player types a key every half interval: the routine is called as often as the time
// alone gives, every interval from the start of the wait, as if no key had come.
TEST_F(TimedInput, KeysBetweenTheCallsDoNotPutThemOff) {
    constexpr int halfInterval = interval * 100 / 2;
    struct Case {
        const char* name;
        Story story;
        const char* keys;
        int gap;
        const char* line;   // read: what was stored
        int result;         // read's terminator, read_char's key
        int calls;
    } cases[] = {
        // Keys at 350, 700, ... ms; calls at 700, 1400 and 2100; Return at 2450.
        {"read, keys between", {5, false, interval, Prints::lowerWindow, 0}, "abcdef\r", halfInterval, "abcdef", 13, 3},
        {"read, the same time without keys", {5, false, interval, Prints::lowerWindow, 0}, "~~~abcdef\r", 0, "abcdef", 13, 3},
        {"read ended by the second call", {5, false, interval, Prints::nothing, 2}, "abcdef\r", halfInterval, "abc", 0, 2},
        // read_char takes no control key: Ctrl-B goes by, and time with it.
        {"read_char, keys it does not take between", {5, true, interval, Prints::nothing, 0}, "\x02\x02\x02\x02x", halfInterval, nullptr, 'x', 2},
        {"read_char ended by the second call", {5, true, interval, Prints::nothing, 2}, "\x02\x02\x02\x02x", halfInterval, nullptr, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        play(c.story, c.keys, c.gap);
        if (c.line) {
            EXPECT_EQ(storedLine(5), c.line);
        }
        EXPECT_EQ(globalValue(result), c.result);
        EXPECT_EQ(globalValue(calls), c.calls);
        EXPECT_EQ(globalValue(kept), 0x5555 + 0x1234);
    }
    // The front end is asked with the time left until the next call, which no key puts off.
    play({5, false, interval, Prints::nothing, 0}, "abc\r", halfInterval);
    // Keys at 350, 700, 1050 and 1400 ms, the calls at 700 and 1400.
    EXPECT_EQ(testfe::timeLeft, (std::vector<int64_t>{700, 350, 700, 700, 350, 700}));
}

// A call that came more than an interval late (the process was stopped) is made once; the
// calls missed meanwhile are dropped, and the next keeps to the schedule.
TEST_F(TimedInput, CallsMissedInAStallAreDropped) {
    for (bool readChar : {false, true}) {
        SCOPED_TRACE(readChar ? "read_char" : "read");
        // The second wait begins ten and a half intervals after the first.
        play({5, readChar, interval, Prints::nothing, 0}, readChar ? "\x02x" : "ab\r", 0, [] {
            if (testfe::waits == 2) testfe::clockMs += 7350;
        });
        EXPECT_EQ(globalValue(calls), 1);
        ASSERT_GE(testfe::timeLeft.size(), 3u);
        EXPECT_EQ(testfe::timeLeft[2], 350) << "the next call at 7700 ms, eleven intervals from the start";
    }
}

TEST_F(TimedInput, NothingPrintedBelowLeavesTheLineWhereItIs) {
    for (Prints prints : {Prints::nothing, Prints::upperWindow}) {
        play({5, false, interval, prints, 0}, "ab~c\r");
        EXPECT_EQ(testfe::rowText(grid.cursor.row - 1), ">abc");
        if (prints == Prints::upperWindow) {
            EXPECT_EQ(testfe::rowText(0), "Tick!");
        }
        EXPECT_EQ(testfe::echoed, ">abc\n");
    }
}

TEST_F(TimedInput, ReadCharStoresZeroWhenTheRoutineEndsTheWait) {
    struct Case {
        Story story;
        const char* keys;
        int value;
        int calls;
    } cases[] = {
        {{5, true, interval, Prints::lowerWindow, 2}, "~~x", 0, 2},
        {{5, true, interval, Prints::lowerWindow, 2}, "~x", 'x', 1},
        {{4, true, interval, Prints::nothing, 1}, "~", 0, 1},
        {{5, true, 0, Prints::nothing, 1}, "~x", 'x', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        play(c.story, c.keys);
        EXPECT_EQ(globalValue(result), c.value);
        EXPECT_EQ(globalValue(calls), c.calls);
        EXPECT_EQ(globalValue(kept), 0x5555 + 0x1234);
    }
    // The routine's text is on the screen before the key is read.
    play({5, true, interval, Prints::lowerWindow, 0}, "~x");
    ASSERT_EQ(rowsAtWaits.size(), 2u);
    EXPECT_EQ(testfe::rowText(grid.cursor.row - 1), "Tick!");
}

TEST_F(TimedInput, NoSnapshotOrRestoreInsideTheRoutine) {
    for (const char* inside : {"save_undo", "restore_undo", "save"}) {
        SCOPED_TRACE(inside);
        writeWord(globalsAt + 2 * (23 - 16), 0xAAAA);
        play({5, false, interval, Prints::nothing, 1, inside}, "~");
        EXPECT_EQ(globalValue(23), 0);
        EXPECT_EQ(globalValue(30), 1) << "the story goes on";
        EXPECT_EQ(testfe::waits, 1) << "no file name was asked for";
    }
}

TEST_F(TimedInput, TheRoutineRunsUnderTheLoopsInstructionLimit) {
    StoryBuilder b(5);
    b.byte(textAt, 20);
    Asm a(b);
    a.op("aread", {large(textAt), 0, interval, fn("spin")}, store(g(result)));
    a.op("quit");
    a.routine("spin", 0);
    a.label("again");
    a.op("jump", {to("again")});
    a.link();
    b.install();
    testfe::reset();
    testfe::queueTimeouts(1);
    runInstructionLoop({500});
    EXPECT_TRUE(machine.fatalStop);
    EXPECT_STREQ(machine.fatalMessage, "Fatal: stopped after 500 instructions at 0x2000");   // the aread
}

TEST_F(TimedInput, TheHeaderOffersTimedInputFromVersion4) {
    for (int version : {4, 5, 8}) {
        StoryBuilder(version).install();
        reinitialise(true);
        EXPECT_EQ(flags1() & 0x80, 0x80) << "version " << version;
    }
}

}  // namespace
}  // namespace velbrin
