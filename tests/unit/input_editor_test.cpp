// The line editor, its history and read_char, driven by queued keys of the test front end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <ranges>
#include <string>
#include <vector>

#include "input/input.h"
#include "machine/state.h"
#include "machine/story.h"
#include "screen/frontend.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/scrollback.h"
#include "screen/windows.h"
#include "tests/support/assembler.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

namespace velbrin {
namespace {

// Key sequences are written with named keys in braces: "ac{Left}b{Ret}"; {xHH} is any byte.
std::string keys(const std::string& text) {
    static const struct {
        const char* name;
        uint8_t byte;
    } names[] = {
        {"CtrlA", keyLineStart}, {"CtrlB", keyBackChar}, {"CtrlD", keyDeleteChar}, {"CtrlE", keyLineEnd},
        {"CtrlF", keyForwardChar}, {"BS", keyBackSpace}, {"Tab", '\t'},        {"CtrlJ", keyLineFeed},
        {"Kill", keyKill},       {"Ret", keyReturn},     {"CtrlN", keyNextLine}, {"CtrlP", keyPreviousLine},
        {"Erase", keyErase},     {"Esc", keyEscape},     {"Delete", keyDelete},  {"Left", keyLeft},
        {"Right", keyRight},     {"Up", keyUp},          {"Down", keyDown},      {"F1", keyF1},
        {"F12", keyF12},         {"Pad0", keyPad0},      {"Pad9", keyPad9},      {"Home", keyLineStart},
        {"End", keyLineEnd},     {"Save", keySaveScrollback},
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '{') {
            out.push_back(text[i]);
            continue;
        }
        size_t close = text.find('}', i);
        std::string name = text.substr(i + 1, close - i - 1);
        i = close;
        if (name[0] == 'x') {
            out.push_back(static_cast<char>(std::stoi(name.substr(1), nullptr, 16)));
            continue;
        }
        bool known = false;
        for (const auto& n : names)
            if (name == n.name) {
                out.push_back(static_cast<char>(n.byte));
                known = true;
            }
        EXPECT_TRUE(known) << "unknown key name " << name;
    }
    return out;
}

constexpr int inputRow = 5;

class LineEditor : public ::testing::Test {
protected:
    void SetUp() override {
        testfe::reset();
        test::StoryBuilder(5).install();
        resetInput();
        // Each test on a blank screen in roman, whatever the one before left.
        clearRows(0, maxRows);
        for (ScreenLine& line : grid.screenLines) line.flags = 0;
        grid.cursor.style = styleRoman;
        grid.cursor.fixedLayer = 0;
        moveCursor(0, inputRow);
    }
    // Types the keys into one getline call; returns the line read.
    std::string read(const std::string& sequence, int max = 256, const char* prompt = "") {
        testfe::queueKeys(keys(sequence));
        output.moreLineCount = 0;   // as read does before it asks: no More prompt takes a key
        std::vector<uint8_t> buffer(static_cast<size_t>(max) + 1, 0xEE);
        int len = getline(prompt, buffer.data(), max);
        std::string line(reinterpret_cast<const char*>(buffer.data()));
        EXPECT_EQ(len, static_cast<int>(line.size()));
        EXPECT_LE(len, max - 1);
        EXPECT_TRUE(testfe::keys.empty()) << "getline stops at Return";
        moveCursor(0, inputRow);
        return line;
    }
    // The lines that `steps` presses of Down show one after another, each followed by '|':
    // from outside the history Down starts at the oldest line and wraps back to it after
    // the newest. Erase and Return then leave the editor without adding a line.
    std::string historyText(int steps) {
        static std::vector<std::string> shown;
        shown.clear();
        testfe::beforeKey = [] { shown.push_back(testfe::rowText(inputRow)); };
        std::string sequence;
        for (int i = 0; i < steps; ++i) sequence += "{Down}";
        read(sequence + "{Erase}{Ret}");
        testfe::beforeKey = nullptr;
        std::string text;
        for (int i = 1; i <= steps && i < static_cast<int>(shown.size()); ++i) text += shown[static_cast<size_t>(i)] + "|";
        return text;
    }
    // `count` lines of `length` copies of letters from `first` on, as historyText shows them.
    static std::string lines(int count, int length, char first, bool sameLetter = false) {
        std::string text;
        for (int i = 0; i < count; ++i) text += std::string(static_cast<size_t>(length), static_cast<char>(first + (sameLetter ? 0 : i))) + "|";
        return text;
    }
};

TEST_F(LineEditor, EditingKeys) {
    struct Case {
        int max;
        const char* keys;
        const char* line;
    } cases[] = {
        {5, "abcdef{Ret}", "abcd"},                      // the fifth letter is refused
        {256, "ac{Left}b{Ret}", "abc"},
        {256, "ac{Left}b!{Ret}", "ab!c"},                // the cursor stayed after the b
        {256, "ab{Home}{BS}{Ret}", "ab"},               // BackSpace at the start
        {256, "ab{Delete}{Ret}", "ab"},                  // Delete at the end
        {256, "abc{Left}{BS}{Ret}", "ac"},
        {256, "abc{Home}{Delete}{Ret}", "bc"},
        {256, "abcdef{Left}{Left}{Left}{Kill}{Ret}", "abc"},
        {256, "abcdef{Left}{Left}{Left}{Kill}!{Ret}", "abc!"},  // cursor at the cut
        {256, "abcdef{Left}{Left}{Erase}{Ret}", ""},
        {256, "abcdef{Left}{Left}{Erase}x{Ret}", "x"},
        {256, "bc{Home}a{End}d{Ret}", "abcd"},
        {256, "a{Left}{Left}{Left}x{Ret}", "xa"},         // Left stops at 0
        {256, "ab{Right}{Right}c{Ret}", "abc"},           // Right stops at the end
        {256, "abc{Home}{Right}x{Ret}", "axbc"},
        {256, "abc{Left}{Left}{Home}x{End}y{Ret}", "xabcy"},
        // The control keys do what the editing keys do.
        {256, "ac{CtrlB}b{Ret}", "abc"},
        {256, "abc{CtrlA}{CtrlF}x{CtrlE}y{Ret}", "axbcy"},
        {256, "abc{CtrlA}{CtrlD}{Ret}", "bc"},
        {256, "abc{Left}{Left}{CtrlD}{Ret}", "ac"},
        {256, "a{Tab}{x00}{x03}{x0C}{x1F}{xE9}{xFE}{xFF}~{Ret}", "a~"},   // ignored bytes
        // Escape and the function keys edit nothing; Delete is not a character.
        {256, "a{Esc}{F1}{F12}b{Delete}{Ret}", "ab"},
        // The keypad's digits (Num Lock on) are typed as digits.
        {256, "1{Pad0}{Pad9}{x9A}2{Ret}", "10992"},
        {256, "{Up}{Down}{Ret}", ""},                     // empty history: nothing happens
        {2, "abc{Ret}", "a"},
        {1, "abc{Ret}", ""},
    };
    for (const Case& c : cases) {
        resetInput();
        EXPECT_EQ(read(c.keys, c.max), c.line) << c.keys << " max " << c.max;
    }
}

TEST_F(LineEditor, OfferedLineIsTakenReplacedClearedOrEdited) {
    struct Case {
        const char* keys;
        const char* line;
    } cases[] = {
        {"{Ret}", "game.sav"},                    // Return takes it as it stands
        {"x.sav{Ret}", "x.sav"},                  // the first character typed replaces it
        {"{BS}{Ret}", ""},                        // BackSpace clears it, Delete too
        {"{Delete}x{Ret}", "x"},
        {"{CtrlD}{Ret}", ""},
        {"{Erase}{Ret}", ""},
        {"{BS}{BS}{Ret}", ""},                    // only the first key acts on the whole
        {"{Left}{Left}{Left}{Left}1{Ret}", "game1.sav"},   // the cursor keys keep it to edit
        {"{Home}my{Ret}", "mygame.sav"},
        {"{End}{BS}{BS}{BS}txt{Ret}", "game.txt"},
        {"{Right}x{Ret}", "game.savx"},
    };
    for (const Case& c : cases) {
        testfe::queueKeys(keys(c.keys));
        uint8_t buffer[40] = "game.sav";
        LineRequest request;
        request.offered = true;
        getline("Filename: ", buffer, sizeof buffer, request);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer)), c.line) << c.keys;
        moveCursor(0, inputRow);
    }
    // While it waits, the offered text is shown in reverse video after the prompt.
    static std::vector<int> styles;
    styles.clear();
    testfe::beforeKey = [] {
        for (int c = 2; c < 4; ++c) styles.push_back(grid.screenLines[inputRow].flowCells[c].style);
    };
    testfe::queueKeys(keys("{End}{Ret}"));
    uint8_t buffer[8] = "ab";
    LineRequest request;
    request.offered = true;
    getline("> ", buffer, sizeof buffer, request);
    testfe::beforeKey = nullptr;
    EXPECT_EQ(styles, (std::vector<int>{styleReverse, styleReverse, styleRoman, styleRoman}));
    EXPECT_EQ(testfe::rowText(inputRow), "> ab");
}

TEST_F(LineEditor, HistoryRecallWrapsBothWays) {
    struct Case {
        const char* keys;
        const char* line;
    } cases[] = {
        {"{Up}{Ret}", "three"},
        {"{Up}{Up}{Ret}", "two"},
        {"{Up}{Up}{Up}{Ret}", "one"},
        {"{Up}{Up}{Up}{Up}{Ret}", "three"},   // from the oldest to the newest
        {"{Down}{Ret}", "one"},               // from outside: the oldest
        {"{Down}{Down}{Ret}", "two"},
        {"{Up}{Down}{Ret}", "one"},           // from the newest to the oldest
        {"{Up}{Up}{Down}{Ret}", "three"},
        {"{Up}!{Ret}", "three!"},             // the cursor is at the end of the recalled line
        {"xyz{Up}{Ret}", "three"},            // recall replaces what was typed
    };
    for (const Case& c : cases) {
        resetInput();
        read("one{Ret}");
        read("two{Ret}");
        read("three{Ret}");
        EXPECT_EQ(read(c.keys), c.line) << c.keys;
    }
}

TEST_F(LineEditor, HistoryKeepsEveryNonEmptyLineOnce) {
    read("look{Ret}");
    read("look{Ret}");
    read("{Ret}");
    read("{Up}{Ret}");   // a recalled line is entered again
    read("end{Ret}");
    EXPECT_EQ(historyText(5), "look|look|look|end|look|");
}

TEST_F(LineEditor, HistoryDropsOldestLinesToMakeRoom) {
    // 25 lines of 9 characters: 250 bytes.
    for (int i = 0; i < 25; ++i) read(std::string(9, static_cast<char>('a' + i)) + "{Ret}");
    ASSERT_EQ(historyText(26), lines(25, 9, 'a') + "aaaaaaaaa|");
    read("0123456789{Ret}");
    EXPECT_EQ(historyText(26), lines(24, 9, 'b') + "0123456789|bbbbbbbbb|") << "only the oldest line went";
    EXPECT_EQ(read("{Down}{Ret}"), "bbbbbbbbb");
}

TEST_F(LineEditor, HistoryFillsAll256BytesButNoMore) {
    struct Case {
        int lastOld;       // length of the newest old line after 24 lines of 9
        int oldKept;       // lines of 9 still held after adding a 10-character line
    } cases[] = {{4, 24}, {5, 23}};   // 256 bytes held, or 247 after dropping one line
    for (const Case& c : cases) {
        resetInput();
        for (int i = 0; i < 24; ++i) read(std::string(9, 'o') + "{Ret}");
        read(std::string(static_cast<size_t>(c.lastOld), 'p') + "{Ret}");
        read("0123456789{Ret}");
        std::string kept = lines(c.oldKept, 9, 'o', true) + lines(1, c.lastOld, 'p') + "0123456789|";
        EXPECT_EQ(historyText(c.oldKept + 3), kept + "ooooooooo|") << c.lastOld;
    }
}

TEST_F(LineEditor, HistoryTakesLinesUpTo254Characters) {
    read("short{Ret}");
    std::string longest(254, 'x');
    EXPECT_EQ(read(longest + "{Ret}"), longest);
    EXPECT_EQ(read("{Up}{Up}{Ret}"), longest) << "the older line made room";
    EXPECT_EQ(read("{Up}{Ret}"), longest);

    resetInput();
    read("short{Ret}");
    std::string tooLong(255, 'y');
    testfe::queueKeys(tooLong + "\r");
    std::vector<uint8_t> buffer(300);
    EXPECT_EQ(getline("", buffer.data(), 300), 255);
    moveCursor(0, inputRow);
    EXPECT_EQ(historyText(2), "short|short|");
}

TEST_F(LineEditor, RecalledLineIsCutToFit) {
    read("abcdefgh{Ret}");
    EXPECT_EQ(read("{Up}{Ret}", 5), "abcd");
    EXPECT_EQ(read("{Up}{Up}{BS}x{Ret}", 3), "ax") << "the cut line edits normally";
}

TEST_F(LineEditor, NoRoomAtAllWritesNothing) {
    read("abc{Ret}");
    uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    testfe::queueKeys(keys("xy{Up}{Down}{BS}{Ret}"));
    EXPECT_EQ(getline("", buffer + 1, 0), 0);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xEE);
    testfe::queueKeys(keys("xy{Up}{Ret}"));
    EXPECT_EQ(getline("", buffer + 1, 1), 0);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(buffer[2], 0xEE);
    EXPECT_EQ(buffer[0], 0xEE);
}

TEST_F(LineEditor, EndOfInputFinishesTheLine) {
    testfe::queueKeys("go no");
    uint8_t buffer[32];
    EXPECT_EQ(getline("", buffer, 32), 5);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "go no");
    EXPECT_TRUE(machine.haltRequested);
}

TEST_F(LineEditor, PromptGoesToTheScreenAndTheLineToTheTranscriptToo) {
    testfe::echoed.clear();
    EXPECT_EQ(read("savefile{Ret}", 256, "Filename: "), "savefile");
    EXPECT_EQ(testfe::echoed, "savefile\n");
    EXPECT_EQ(testfe::rowText(inputRow), "Filename: savefile");
    EXPECT_EQ(grid.cursorShown, 0) << "the grid.cursor is hidden again";
}

TEST_F(LineEditor, FinalRowHoldsTheEditedLineOnly) {
    read("north{Left}{Left}{Kill}{Ret}", 256, "> ");
    EXPECT_EQ(testfe::rowText(inputRow), "> nor");
}

TEST_F(LineEditor, TypedTextIsRomanAndTheStoryStyleComesBack) {
    grid.cursor.style = styleBold;
    read("ab{Ret}", 256, "?");
    EXPECT_EQ(grid.cursor.style, styleBold);
    const ScreenLine& line = grid.screenLines[inputRow];
    EXPECT_EQ(line.flowCells[0].style, styleBold) << "the prompt keeps the story's style";
    EXPECT_EQ(line.flowCells[1].ch, 'a');
    EXPECT_EQ(line.flowCells[1].style, styleRoman);
}

// Under the graphics font the player still reads letters: the prompt and the typing are in
// the fixed-pitch face, and the line goes to the streams as typed.
TEST_F(LineEditor, TypingUnderTheGraphicsFontIsInLetters) {
    setFont(3);
    read("ab{Ret}", 256, "?");
    const ScreenLine& line = grid.screenLines[inputRow];
    for (int c = 0; c < 3; ++c) EXPECT_EQ(line.flowCells[c].style, styleFixed) << c;
    EXPECT_EQ(testfe::echoed, "ab\n");
    setFont(1);
}

TEST_F(LineEditor, LineLongerThanTheRowStaysWholeInTheBuffer) {
    std::string prompt(20, '>');
    std::string line;
    for (int i = 0; i < 250; ++i) line.push_back(static_cast<char>('a' + i % 26));
    testfe::echoed.clear();
    // Edited at the start while the end is rows further on.
    EXPECT_EQ(read("#" + line + "{Home}{Delete}{Ret}", 256, prompt.c_str()), line);
    EXPECT_EQ(testfe::echoed, line + "\n");
    EXPECT_EQ(testfe::rowText(inputRow), prompt + line.substr(0, 60));
    EXPECT_EQ(testfe::rowText(inputRow + 1), line.substr(60, 80));
    EXPECT_EQ(testfe::rowText(inputRow + 3), line.substr(220));
}

// The rows from the input row on as text, each followed by '_' where the editor broke it
// at a space, '~' where it broke it elsewhere, and '|'.
std::string rowsShown(int count, int from = inputRow) {
    std::string text;
    for (int r = from; r < from + count; ++r) {
        uint8_t flags = grid.screenLines[r].flags;
        text += testfe::rowText(r);
        if (flags & lineJustify) text += "!";   // never the editor's
        if (flags & lineContinues) text += flags & lineBreakSpace ? "_" : "~";
        text += "|";
    }
    return text;
}

// Every row empty again, its flags too, as a new screen is.
void blankScreen() {
    clearRows(0, maxRows);
    for (ScreenLine& line : grid.screenLines) line.flags = 0;
}

// The rows and the cursor (column, row from the input row) at the last wait for a key.
std::string shownAtLastWait;
void recordRowsAndCursor() {
    shownAtLastWait = rowsShown(4) + " @" + std::to_string(grid.cursor.column) + "," + std::to_string(grid.cursor.row - inputRow);
}

// 'm' is four pixels wide, the other characters one.
int wideEm(int ch, int) { return ch == 'm' ? 4 : 1; }

const char* const sentence = "the quick brown fox jumps over the lazy dog";

// The line being typed takes the rows it needs from the prompt on, broken at the last space
// that fits as the story's text is (the space staying at the row's end, where it may hang
// past the edge), a word longer than a row at the edge; measured in pixels from the end of
// the prompt. The cursor follows, on a row of its own when the last row is full. What is
// left is the prompt and the line across its rows, flagged to join again into one line.
TEST_F(LineEditor, TheTypedLineWrapsOntoTheRowsBelowThePrompt) {
    struct Case {
        int area;
        int (*width)(int, int);
        const char* prompt;
        std::string typed;
        std::string whileTyped;   // rows and cursor before Return
        std::string left;         // rows after it
    } cases[] = {
        {20, nullptr, "> ", sentence, "> the quick brown_|fox jumps over the_|lazy dog|| @8,2",
         "> the quick brown_|fox jumps over the_|lazy dog||"},
        {20, nullptr, "> ", std::string(45, 'a'), "> aaaaaaaaaaaaaaaaaa~|aaaaaaaaaaaaaaaaaaaa~|aaaaaaa|| @7,2",
         "> aaaaaaaaaaaaaaaaaa~|aaaaaaaaaaaaaaaaaaaa~|aaaaaaa||"},
        // A full row puts the cursor on the next; the finished line leaves that row empty.
        {10, nullptr, ">", "abcdefghi", ">abcdefghi~|||| @0,1", ">abcdefghi||||"},
        {10, nullptr, ">", "abcdefghi jk", ">abcdefghi_|jk||| @2,1", ">abcdefghi_|jk|||"},
        // Pixels, not columns: the prompt's and the typing's.
        {20, wideEm, "> ", "mmm mmm mm a", "> mmm_|mmm_|mm a|| @4,2", "> mmm_|mmm_|mm a||"},
        {20, wideEm, "mmmm", "ab cd", "mmmmab_|cd||| @2,1", "mmmmab_|cd|||"},
        // A row holds no more cells than the grid has, its cursor's included.
        {1000, nullptr, "", std::string(250, 'b'), std::string(239, 'b') + "~|" + std::string(11, 'b') + "||| @11,1",
         std::string(239, 'b') + "~|" + std::string(11, 'b') + "|||"},
        // An empty line at a prompt that fills the row, whose last space the break takes.
        {4, nullptr, "> ? ", "", "> ?_|||| @0,1", "> ?||||"},
    };
    for (const Case& c : cases) {
        resetInput();
        blankScreen();
        testfe::areaWidth = c.area;
        if (c.width) testfe::widthOf = c.width;
        testfe::beforeKey = recordRowsAndCursor;
        testfe::echoed.clear();
        EXPECT_EQ(read(c.typed + "{Ret}", 256, c.prompt), c.typed);
        testfe::beforeKey = nullptr;
        EXPECT_EQ(shownAtLastWait, c.whileTyped) << c.typed;
        EXPECT_EQ(rowsShown(4), c.left) << c.typed;
        EXPECT_EQ(testfe::echoed, c.typed + "\n") << "the streams have the line unbroken";
        testfe::reset();
    }
}

// Editing anywhere in a wrapped line draws its rows again, a shorter line clearing those
// it took before, and puts the cursor on its row and column.
TEST_F(LineEditor, EditingAWrappedLineRedrawsItsRows) {
    testfe::areaWidth = 20;
    const std::string typed = sentence;
    struct Case {
        std::string keys;
        const char* line;
        const char* shown;   // before Return
    } cases[] = {
        {"{Home}big ", "big the quick brown fox jumps over the lazy dog",
         "> big the quick_|brown fox jumps over_|the lazy dog|| @6,0"},
        {std::string(10, '\x83'), sentence, "> the quick brown_|fox jumps over the_|lazy dog|| @17,1"},
        {std::string(10, '\x83') + "{Home}{End}", sentence, "> the quick brown_|fox jumps over the_|lazy dog|| @8,2"},
        {"{Home}" + std::string(20, '\x7F'), "jumps over the lazy dog", "> jumps over the_|lazy dog||| @2,0"},
        {"{Home}{Kill}", "", ">|||| @2,0"},
        {std::string(26, '\x08'), "the quick brown f", "> the quick brown f|||| @19,0"},
        {"{Home}" + std::string(16, '\x84') + "{BS}{BS}" + "{Kill}", "the quick brow", "> the quick brow|||| @16,0"},
    };
    for (const Case& c : cases) {
        resetInput();
        blankScreen();
        testfe::beforeKey = recordRowsAndCursor;
        EXPECT_EQ(read(typed + c.keys + "{Ret}", 256, "> "), c.line) << c.keys;
        testfe::beforeKey = nullptr;
        EXPECT_EQ(shownAtLastWait, c.shown) << c.keys;
    }
}

// The window's text wrapped again at another width while a line is typed (a resize): the
// line is laid out again from its prompt, and typing and editing go on as if it had been
// typed at that width.
TEST_F(LineEditor, AReflowWhileTypingLaysTheLineOutAgain) {
    static int resizeAt = 0, waitsSeen = 0;
    const std::string typed = std::string(sentence) + "{Home}big {End}.";
    std::string expected;
    for (int at : {0, 12, 44}) {
        SCOPED_TRACE(at);
        resetInput();
        blankScreen();
        resizeAt = at;
        waitsSeen = 0;
        testfe::areaWidth = at == 0 ? 30 : 20;
        testfe::beforeKey = [] {
            if (++waitsSeen == resizeAt) {
                testfe::areaWidth = 30;
                reflowLowerWindow();
                redrawLineAfterReflow();
            }
            recordRowsAndCursor();
        };
        EXPECT_EQ(read(typed + "{Ret}", 256, "> "), "big the quick brown fox jumps over the lazy dog.");
        testfe::beforeKey = nullptr;
        if (at == 0) expected = shownAtLastWait;
        else EXPECT_EQ(shownAtLastWait, expected);
    }
    EXPECT_EQ(expected, "> big the quick brown fox_|jumps over the lazy dog.||| @24,1");
}

// A full window that loses rows first (the lines at its top go to the scrollback), then
// width: the line still begins at its prompt.
TEST_F(LineEditor, FewerRowsAndThenAReflowKeepTheLineAtItsPrompt) {
    static int waitsSeen = 0;
    static std::string afterResize;
    waitsSeen = 0;
    testfe::areaWidth = 20;
    const int rows = grid.gridRows;
    moveCursor(0, 0);
    for (int i = 0; i < rows; ++i) {
        for (char c : std::string("line ") + std::to_string(i)) gridPutChar(static_cast<uint8_t>(c));
        gridPutChar(codeNewLine);
    }
    testfe::beforeKey = [] {
        if (++waitsSeen != 44) return;
        resizeGrid(grid.gridRows - 3, grid.gridColumns);
        testfe::areaWidth = 30;
        resizeGrid(grid.gridRows, grid.gridColumns);
        redrawLineAfterReflow();
        afterResize = rowsShown(3, grid.gridRows - 3) + " @" + std::to_string(grid.cursor.column);
    };
    EXPECT_EQ(read(std::string(sentence) + "{Home}big {End}.{Ret}", 256, "> "), "big the quick brown fox jumps over the lazy dog.");
    testfe::beforeKey = nullptr;
    // The sentence typed at the resize: three rows of the old width, two of the new.
    EXPECT_EQ(afterResize, "line " + std::to_string(rows - 1) + "|> the quick brown fox jumps_|over the lazy dog| @17");
    EXPECT_EQ(rowsShown(3, rows - 7), "line " + std::to_string(rows - 1) + "|> big the quick brown fox_|jumps over the lazy dog.|");
    resizeGrid(rows, grid.gridColumns);
}

TEST_F(LineEditor, HistoryRecallsLongerAndShorterLinesOverTheirRows) {
    testfe::areaWidth = 20;
    read(std::string(sentence) + "{Ret}", 256, "> ");
    blankScreen();
    read("go north{Ret}", 256, "> ");
    blankScreen();
    static std::vector<std::string> shown;
    shown.clear();
    testfe::beforeKey = [] { shown.push_back(rowsShown(4)); };
    read("{Up}{Up}{Down}{Ret}", 256, "> ");
    testfe::beforeKey = nullptr;
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[1], "> go north||||");
    EXPECT_EQ(shown[2], "> the quick brown_|fox jumps over the_|lazy dog||");
    EXPECT_EQ(shown[3], "> go north||||") << "the rows the longer line took are cleared";
}

// A line edited while another is (a front end's own prompt), then redisplayEditedLine: the
// first line, wrapped, comes back where the second ended, and its editing goes on there.
// Outside getline it does nothing.
TEST_F(LineEditor, TheEditedLineIsDrawnAgainAfterAnotherLineMeanwhile) {
    redisplayEditedLine();
    EXPECT_EQ(rowsShown(1), "|");
    testfe::areaWidth = 20;
    static int waitsSeen;
    waitsSeen = 0;
    testfe::beforeKey = [] {
        if (++waitsSeen != 44) return;   // after the sentence, with the cursor in its last row
        streamPutChar(codeNewLine);
        for (uint8_t k : std::string("note\r") | std::views::reverse) testfe::keys.push_front(k);
        uint8_t name[16];
        EXPECT_EQ(getline("File: ", name, 16), 4);
        redisplayEditedLine();
    };
    EXPECT_EQ(read(std::string(sentence) + "{Left}{Left}{Left}!{Ret}", 256, "> "), "the quick brown fox jumps over the lazy !dog");
    testfe::beforeKey = nullptr;
    EXPECT_EQ(rowsShown(8), "> the quick brown_|fox jumps over the_|lazy dog|File: note|the quick brown fox_|jumps over the lazy_|!dog||");
}

// With the screen's stream off the line is not drawn, and the rows around it keep their text.
TEST_F(LineEditor, WithTheScreenOffTheRowsStayAsTheyWere) {
    testfe::areaWidth = 20;
    for (int row : {inputRow - 1, inputRow + 1}) {
        moveCursor(0, row);
        for (const char* c = "story"; *c; ++c) gridPutChar(static_cast<uint8_t>(*c));
    }
    moveCursor(0, inputRow);
    selectOutputStream(-1, 0);
    EXPECT_EQ(read(std::string(sentence) + "{Ret}"), sentence);
    selectOutputStream(1, 0);
    EXPECT_EQ(rowsShown(3, inputRow - 1), "story||story|");
}

// At the window's bottom the rows above scroll away for the line, through the grid, so
// that no More prompt comes while it is typed; once it is read its rows count for the
// page the story's answer begins.
TEST_F(LineEditor, AtTheBottomTheLineScrollsTheWindowWithoutAMorePrompt) {
    sizeGrid(4, 80);
    testfe::areaWidth = 20;
    for (const char* text : {"one\n", "two\n", "three\n"})
        for (const char* c = text; *c; ++c) gridPutChar(static_cast<uint8_t>(*c));
    output.pageHasText = true;   // a page of the story's text, counted for More
    testfe::queueKeys(std::string(sentence) + "\r");
    output.moreLineCount = 0;
    uint8_t buffer[64];
    EXPECT_EQ(getline("> ", buffer, 64), 43);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), sentence);
    EXPECT_EQ(testfe::waits, 44) << "a wait for each key: no More prompt took one";
    EXPECT_EQ(rowsShown(4, 0), "> the quick brown_|fox jumps over the_|lazy dog||") << "and the new line after it";
    EXPECT_EQ(grid.cursor.row, 3);
    EXPECT_EQ(output.moreLineCount, 3);
    sizeGrid(24, 80);
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<no file>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The front end's save key while a line is edited: the prompt for the name and the outcome
// go below the whole line, then the story's prompt and the line come back to be finished.
// At the name's own prompt the key does nothing.
TEST_F(LineEditor, SavingTheScrollbackBringsTheLineBackBelowTheOutcome) {
    const std::string path = ::testing::TempDir() + "velbrin-editor-scrollback.txt";
    const std::string directory = ::testing::TempDir();
    const std::string saved = "[Scrollback saved to \"" + path + "\".]";
    const std::string question = "Overwrite " + path + "? (y/n) ";
    const struct {
        std::string name;   // typed at the prompt, over the name offered, and any answer
        std::vector<std::string> below;   // the rows between the line and the line again
        bool written;
    } cases[] = {
        {path + "{Ret}y", {"Filename: " + path, question + "y", saved}, true},
        {"{Save}" + path + "{Ret}y", {"Filename: " + path, question + "y", saved}, true},
        // Told no, the prompt has said all there is to say.
        {path + "{Ret}n", {"Filename: " + path, question + "n"}, false},
        {directory, {"Filename: " + directory, "[Cannot save the scrollback to \"" + directory + "\": Is a directory.]"}, false},
        {"{Erase}", {"Filename:", "[Nothing saved: no file name was given.]"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path) << "an older file, replaced\n";
        resetInput();
        for (int row = 0; row < grid.gridRows; ++row) clearRows(row, row + 1);
        resetScrollback(10);
        output.upperHeight = 0;
        moveCursor(0, 0);
        for (char ch : std::string("Before.\n>")) gridPutChar(static_cast<uint8_t>(ch));
        testfe::queueKeys(keys("exa{Save}" + c.name + "{Ret}mine{Ret}"));
        uint8_t buffer[64];
        int length = getline("", buffer, sizeof buffer);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<size_t>(std::max(length, 0))), "examine");
        std::vector<std::string> rows, expected = {"Before.", ">exa"};
        expected.insert(expected.end(), c.below.begin(), c.below.end());
        expected.push_back(">examine");
        for (int row = 0; row < static_cast<int>(expected.size()); ++row) rows.push_back(testfe::rowText(row));
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(fileText(path), c.written ? "Before.\n>exa\n" : "an older file, replaced\n");
    }
    std::remove(path.c_str());
}

class ReadChar : public ::testing::Test {
protected:
    void SetUp() override {
        testfe::reset();
        test::StoryBuilder(5).install();
    }
    // Runs read_char with the given first operand; returns the stored value.
    uint16_t run(const std::string& sequence, uint16_t first = 1) {
        testfe::queueKeys(keys(sequence));
        writeWord(test::globalsAt, 0xDEAD);
        EXPECT_TRUE(test::runInstruction(5, "read_char", {first}, test::store(test::g(16))));
        return readWord(test::globalsAt);
    }
};

TEST_F(ReadChar, StoresKeyCodesAndSkipsOtherKeys) {
    struct Case {
        const char* keys;
        uint16_t value;
        int waits;
    } cases[] = {
        {"{Up}", 129, 1},   {"{Down}", 130, 1},  {"{Left}", 131, 1},  {"{Right}", 132, 1},
        {"{F1}", 133, 1},   {"{F12}", 144, 1},   {"{Pad0}", 145, 1},  {"{Pad9}", 154, 1},
        {"{Ret}", 13, 1},   {"{CtrlJ}", 13, 1},  {"{BS}", 8, 1},      {"{Delete}", 8, 1},
        {"{Esc}", 27, 1},   {"a", 97, 1},        {" ", 32, 1},        {"~", 126, 1},
        {"{Tab}q", 113, 2},                      // Tab: keeps waiting
        {"{xE9}{xFE}z", 122, 3},                 // other bytes above 127: keep waiting
        {"{x9B}", 155, 1},                       // an extra character of the table
        // The line editor's control keys are no keys of their own here. Byte 0 is a timed
        // wait running out, which a wait without a time passes over.
        {"{x00}{Home}{End}{CtrlB}{CtrlF}{CtrlD}{CtrlN}{CtrlP}{x07}{Kill}{Erase}!", 33, 11},
    };
    for (const Case& c : cases) {
        testfe::waits = 0;
        EXPECT_EQ(run(c.keys), c.value) << c.keys;
        EXPECT_EQ(testfe::waits, c.waits) << c.keys;
    }
}

TEST_F(ReadChar, FirstOperandOtherThanOneStoresZeroAtOnce) {
    for (uint16_t first : {0, 2}) {
        testfe::waits = 0;
        EXPECT_EQ(run("a", first), 0) << first;
        EXPECT_EQ(testfe::waits, 0);
        testfe::keys.clear();
    }
}

TEST_F(ReadChar, ResetsTheMoreCount) {
    output.moreLineCount = 7;
    run("a");
    EXPECT_EQ(output.moreLineCount, 0);
}

// Text printed just before any wait for input is on the screen while the story waits:
// held words go out first, in every version.
TEST(InputWait, ShowsThePendingTextFirst) {
    struct Case {
        int version;
        const char* opcode;
    };
    const Case cases[] = {{4, "read_char"}, {5, "read_char"}, {8, "read_char"},
                          {1, "sread"},     {3, "sread"},     {4, "sread"},     {5, "aread"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opcode) + " in version " + std::to_string(c.version));
        testfe::reset();
        test::StoryBuilder story(c.version);
        story.byte(0x0800, 20).byte(0x0840, 4);   // text and parse buffers
        test::Asm a(story);
        a.op("print", {}, test::text("Go on>"));
        if (std::string(c.opcode) == "read_char") a.op("read_char", {1}, test::store(test::g(16)));
        else if (c.version >= 5) a.op("aread", {0x0800, 0x0840}, test::store(test::g(16)));
        else a.op(c.opcode, {0x0800, 0x0840});
        a.op("quit");
        static bool shown;
        shown = false;
        testfe::beforeKey = [] {
            for (int row = 0; row < grid.gridRows; ++row)
                if (testfe::rowText(row).find("Go on>") != std::string::npos) shown = true;
        };
        testfe::queueKeys("x\r");
        a.run();
        testfe::beforeKey = nullptr;
        EXPECT_FALSE(machine.fatalStop) << (machine.fatalMessage ? machine.fatalMessage : "");
        EXPECT_TRUE(shown);
    }
}

// read_char saves too, and goes on waiting for the key it gives the story; in the upper
// window, whose rows the prompt would overwrite, the save key is passed over.
TEST_F(ReadChar, TheSaveKeySavesInTheLowerWindowAndIsNeverStored) {
    const std::string path = ::testing::TempDir() + "velbrin-readchar-scrollback.txt";
    for (uint16_t window : {0, 1}) {
        SCOPED_TRACE(window);
        std::remove(path.c_str());
        output.currentWindow = window;
        testfe::waits = 0;
        EXPECT_EQ(run(window == 0 ? "{Save}" + path + "{Ret}a" : "{Save}a"), 'a');
        output.currentWindow = 0;
        EXPECT_EQ(testfe::waits, window == 0 ? 2 + static_cast<int>(path.size()) + 1 : 2);
        EXPECT_EQ(fileText(path) != "<no file>", window == 0);
    }
    std::remove(path.c_str());
}

TEST_F(ReadChar, EndOfInputGivesReturn) {
    EXPECT_EQ(run(""), 13);
    EXPECT_TRUE(machine.haltRequested);
}

}  // namespace
}  // namespace velbrin
