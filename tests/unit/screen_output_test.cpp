// Output streams: word wrap by pixel width, buffer mode, stream 3, the More count,
// interpreter messages, style and colour opcodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machine/state.h"
#include "machine/story.h"
#include "screen/files.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "screen/windows.h"
#include "loop/loop.h"
#include "tests/support/assembler.h"
#include "tests/unit/screen_fixture.h"
#include "text/text.h"

namespace velbrin {
namespace {

using test::flowCell;
using test::putText;
using testfe::rowText;

// Reinstalls the test story before each test, so held text, window choice and stream flags set by
// one test don't reach the next. The expectations below take row 23 as the bottom row of this
// default grid, where flushed text lands.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override { test::install(5); }
};

// Bold characters are twice as wide as the others.
int boldIsWide(int, int style) { return style == styleBold ? 2 : 1; }

// The width the wrap gives the held text, found as a story would see it: characters one
// pixel wide are added until the line breaks, which flushes the buffer.
constexpr uint8_t probe = '|';
// Holds the measure that heldWidth replaces. It has to be a global because testfe::widthOf is a
// plain function pointer, so probeIsNarrow can't capture it.
int (*widthBeforeProbe)(int, int) = nullptr;
// The probe counts as one pixel whatever style is in force; any other character keeps the width of
// the test's own measure. Without this, a probe in bold or fixed pitch would add two or three
// pixels and spoil the sum in heldWidth.
int probeIsNarrow(int ch, int style) { return ch == probe ? 1 : widthBeforeProbe(ch, style); }

// Counts the probes needed to reach the area width and subtracts them: with an area of 10 and 4
// pixels held, the sixth probe breaks the line and 10 - 6 = 4. The call changes the output, since
// the line has then been broken and probes are printed, so callers read rows afterwards with that
// in mind.
int heldWidth() {
    widthBeforeProbe = testfe::widthOf;
    testfe::widthOf = probeIsNarrow;
    int added = 0;
    // The bound on added ends the loop even if no break comes.
    for (bool broke = false; !broke && added <= testfe::areaWidth; ++added) {
        int before = output.wrapCount;
        bufferedPutChar(probe);
        // A held probe raises wrapCount by exactly one. Any other result means the buffer was
        // written out, wholly or up to a space.
        broke = output.wrapCount != before + 1;
    }
    testfe::widthOf = widthBeforeProbe;
    return testfe::areaWidth - added;
}

// Fixed-pitch characters, the graphics font's too, are three times as wide as the others.
int fixedIsWide(int, int style) { return (style & styleFixed) ? 3 : 1; }

TEST_F(OutputTest, HeldTextKeepsThePitchItWasPrintedIn) {
    testfe::widthOf = fixedIsWide;
    struct Case {
        const char* name;
        void (*fixedOn)();
        void (*fixedOff)();
        uint8_t style;
    };
    const Case cases[] = {
        {"font 4", [] { setFont(4); }, [] { setFont(1); }, styleFixed},
        {"header bit", [] { loaded.storyImage[header::flags2Low] |= 2; },
         [] { loaded.storyImage[header::flags2Low] &= static_cast<uint8_t>(~2); }, styleFixed},
        {"font 3", [] { setFont(3); }, [] { setFont(1); }, styleFixed | styleGraphics},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putText("ab");
        c.fixedOn();
        putText("cd");
        c.fixedOff();
        putText("e");
        EXPECT_EQ(heldWidth(), 1 + 1 + 3 + 3 + 1) << "measured in the font each was printed in";
        flushAllOutput();   // the probe broke the line: the text is on the row above
        int row = grid.cursor.row - 1;
        ASSERT_EQ(rowText(row).substr(0, 5), "abcde");
        const std::pair<int, uint8_t> want[] = {{0, styleRoman}, {2, c.style}, {3, c.style}, {4, styleRoman}};
        for (auto [column, style] : want) EXPECT_EQ(flowCell(row, column).style, style) << column;
    }
}

// "abc defgh" is 9 pixels, and i makes 10, which breaks after "abc ". The fixed f, g and h were
// the seventh to ninth characters and become the third to fifth of what stays held, so their pitch
// has to move with them.
TEST_F(OutputTest, HeldFixedTextThatABreakLeavesKeepsItsPitch) {
    testfe::areaWidth = 10;
    putText("abc de");
    setFont(4);
    putText("fgh");
    setFont(1);
    putText("ijk");   // the line breaks after "abc ", "defghij" is held
    // defghijk: what followed the space, plus the letters printed after the break.
    EXPECT_EQ(output.wrapCount, 8);
    flushAllOutput();
    ASSERT_EQ(rowText(23), "defghijk");
    for (int column = 0; column < 8; ++column)
        EXPECT_EQ(flowCell(23, column).style, column >= 2 && column <= 4 ? styleFixed : styleRoman) << column;
}

TEST_F(OutputTest, TextFillingTheLineExactlyBreaksAtTheLastSpace) {
    testfe::areaWidth = 10;
    putText("hello wor");
    EXPECT_EQ(output.wrapCount, 9);   // 9 < 10: still held
    EXPECT_EQ(rowText(23), "");
    putText("l");
    EXPECT_EQ(rowText(22), "hello");
    EXPECT_EQ(flowCell(22, 5).ch, ' ');   // the space ends the broken line
    EXPECT_TRUE(grid.screenLines[22].flags & lineJustify);
    EXPECT_TRUE(grid.screenLines[22].flags & lineBreakSpace);   // joined again with a space
    EXPECT_EQ(output.wrapCount, 4);
    flushAllOutput();
    EXPECT_EQ(rowText(23), "worl");
    EXPECT_FALSE(grid.screenLines[23].flags & lineJustify);
    // Only what the break left behind is measured.
    putText("hello worl");
    EXPECT_EQ(heldWidth(), 4);
}

TEST_F(OutputTest, AWordLongerThanTheLineBreaksWhereItReachesTheWidth) {
    testfe::areaWidth = 5;
    putText("abcdefgh");
    EXPECT_EQ(rowText(22), "abcde");
    EXPECT_TRUE(rowWrapped(grid.screenLines[22].flags));
    EXPECT_FALSE(grid.screenLines[22].flags & lineBreakSpace);   // joined again directly
    EXPECT_EQ(output.wrapCount, 3);
    flushAllOutput();
    EXPECT_EQ(rowText(23), "fgh");
}

// Text printed after a wait goes on from where the row's earlier text ends: the line it
// joins must still fit the width.
TEST_F(OutputTest, TextAfterAFlushIsMeasuredFromWhereTheRowEnds) {
    struct Case {
        const char* before;
        const char* after;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"abc def", "ghijk", "abc def", "ghijk"},   // no space held: the word goes whole
        {"abc ", "de fghij", "abc de", "fghij"},    // a held space: the break comes there
        {"", "abcdefghijklm", "abcdefghij", "klm"}, // a row of nothing: broken at the width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        test::install(5);
        testfe::areaWidth = 10;
        putText(c.before);
        flushAllOutput();
        putText(c.after);
        flushAllOutput();
        EXPECT_EQ(rowText(22), c.first);
        EXPECT_EQ(rowText(23), c.second);
    }
}

TEST_F(OutputTest, AFullBufferBreaksWithoutASpace) {
    testfe::areaWidth = 100000;
    putText(std::string(240, 'q'));
    EXPECT_EQ(output.wrapCount, 0);
    EXPECT_EQ(rowText(22), std::string(240, 'q'));
    putText(std::string(500, 'r'));   // never overruns the buffer
    EXPECT_LT(output.wrapCount, wrapCapacity);
    // Nor after text on the row, where a word without a space would go whole to the next
    // line: a full buffer cannot wait for that.
    test::install(5);
    testfe::areaWidth = 100000;
    putText("abc");
    flushAllOutput();
    putText(std::string(500, 's'));
    EXPECT_LT(output.wrapCount, wrapCapacity);
    flushAllOutput();
    std::string shown;
    for (int row = 0; row < 24; ++row) shown += rowText(row);
    EXPECT_EQ(shown, "abc" + std::string(500, 's'));
}

// A style code is held among the characters and takes effect where it stands, both when measuring
// and when drawing. After a break the remaining text must be measured again from the style in
// force at its start.
TEST_F(OutputTest, HeldTextIsMeasuredInItsOwnStyleAndRemeasuredAfterABreak) {
    // Installs afresh so that each area width starts with the same held text: four roman
    // characters, a bold code and two bold letters.
    auto printHeld = [](int area) {
        test::install(5);
        testfe::widthOf = boldIsWide;
        testfe::areaWidth = area;
        putText("aaa ");
        bufferedPutChar(codeStyleBase + styleBold);
        putText("bb");
    };
    printHeld(20);
    // Four roman characters of one pixel and two bold ones of two: 4 + 4 = 8. The style code
    // itself has no width.
    EXPECT_EQ(heldWidth(), 8);

    printHeld(10);
    // Seven entries for a width of 8: wrapCount counts entries, the style code included, and not
    // pixels.
    EXPECT_EQ(output.wrapCount, 7);   // 8 < 10: still held
    putText("b");   // 4 + 6 = 10: break after the space
    EXPECT_EQ(rowText(22), "aaa");
    EXPECT_EQ(flowCell(22, 0).style, styleRoman);
    EXPECT_EQ(output.wrapCount, 4);   // the style code and bbb
    EXPECT_EQ(grid.cursor.style, styleBold);
    // Three bold letters of two pixels. Measured as roman they would give 3, and the next line
    // would run past the area.
    EXPECT_EQ(heldWidth(), 6);   // measured bold again
    // The held text is 6 wide, so the fourth probe reaches 10 and the whole line goes out, there
    // being no space in it.
    EXPECT_EQ(rowText(22), "bbb||||");
    EXPECT_EQ(flowCell(22, 0).style, styleBold);
}

TEST_F(OutputTest, AFlushDrawsHeldTextInTheAttributesItWasPrintedIn) {
    constexpr uint16_t green = trueColour | 0x0340;
    putText("ab");
    setColour(4, 0);
    putText("cd");
    setTextStyle(2);
    putText("ef");
    EXPECT_EQ(grid.cursor.style, styleBold);   // the latest code is in force while held
    flushAllOutput();
    EXPECT_EQ(rowText(23), "abcdef");
    EXPECT_EQ(flowCell(23, 0).style, styleRoman);
    EXPECT_EQ(flowCell(23, 1).fg, colourDefault);
    EXPECT_EQ(flowCell(23, 2).fg, green);
    EXPECT_EQ(flowCell(23, 3).style, styleRoman);
    EXPECT_EQ(flowCell(23, 4).style, styleBold);
    EXPECT_EQ(flowCell(23, 5).fg, green);
    EXPECT_EQ(grid.cursor.style, styleBold);
    EXPECT_EQ(grid.cursor.fg, green);
}

// Switching buffering off must first write out what is held, or later text would overtake it. From
// then on the area width no longer breaks lines and no line is marked for justification.
TEST_F(OutputTest, BufferModeZeroWritesStraightThrough) {
    testfe::areaWidth = 10;
    putText("held");
    setBufferMode(0);
    EXPECT_EQ(rowText(23), "held");
    EXPECT_EQ(output.wrapCount, 0);
    putText(" and then a long line that runs past the area");
    EXPECT_EQ(output.wrapCount, 0);
    EXPECT_EQ(rowText(23), "held and then a long line that runs past the area");
    EXPECT_FALSE(grid.screenLines[23].flags & lineJustify);
    putText(std::string(300, 'z'));
    // 300 more characters would go past the 240 columns of the row. The cursor stays on the last
    // column, 239, instead of leaving the row.
    EXPECT_EQ(grid.cursor.column, 239);
    EXPECT_EQ(flowCell(23, 239).ch, 'z');
    setBufferMode(1);
    putText("x");
    // Buffering is on again: the x is held and not drawn at once.
    EXPECT_EQ(output.wrapCount, 1);
}

// The window is chosen by setting the field directly, which leaves the cursor where it was. That
// is why the upper window's text appears on row 23 here.
TEST_F(OutputTest, UpperWindowTextIsNeverBuffered) {
    output.currentWindow = 1;
    putText("upper");
    EXPECT_EQ(output.wrapCount, 0);
    EXPECT_EQ(rowText(23), "upper");
    output.currentWindow = 0;
}

// Given as codes to bufferedPutChar, these two are neither drawn nor treated as a line end on
// arrival. Unlike style codes, each is measured like a character, one pixel here.
TEST_F(OutputTest, NewLineAndCarriageReturnAreHeldLikeCharacters) {
    bufferedPutChar(codeNewLine);
    bufferedPutChar(codeCarriageReturn);
    EXPECT_EQ(output.wrapCount, 2);
    EXPECT_EQ(heldWidth(), 2);
}

// Declared early because the run test marks its table before each pass; the definition stands with
// the other stream 3 helpers.
void markCaptureTables(int levels);

// What printing leaves for the player and the story: every row's text with its cells'
// attributes, the cursor, what is held, the echo, the count and a stream-3 table.
std::string printedState() {
    std::string state;
    for (int row = 0; row < grid.gridRows; ++row) {
        std::string text = rowText(row);
        state += text + "|";
        for (size_t c = 0; c < text.size(); ++c) {
            const ScreenCell& cell = flowCell(row, static_cast<int>(c));
            // Adds one letter for the style and the two colour numbers: style 2 with colours 4 and
            // 9 becomes "C49". A run that draws the right text in wrong attributes therefore still
            // differs.
            state += static_cast<char>('A' + cell.style) + std::to_string(cell.fg) + std::to_string(cell.bg);
        }
        state += "\n";
    }
    state += "cursor " + std::to_string(grid.cursor.column) + "," + std::to_string(grid.cursor.row) + " style " +
             std::to_string(grid.cursor.style) + " held " + std::to_string(output.wrapCount) + " echo " +
             testfe::echoed + " printed " + std::to_string(charactersPrinted) + " waits " +
             std::to_string(testfe::waits) + " capture";
    // Covers the whole first capture table, its marker bytes included, so a byte written too far
    // shows up as well.
    for (uint32_t i = 0; i < 0x40; ++i) state += " " + std::to_string(readByte(0x800 + i));
    return state;
}

// Text given to the output in runs, with new lines between them as the decoder gives it,
// ends up as its characters given one by one would, through every branch: the wrap
// (breaks within a run, words longer than the line, exact fills, fixed pitch, other
// widths, a More prompt, a resize while it waits), buffering off, the upper window, a
// capture and stream 1 off.
TEST_F(OutputTest, ATextRunPrintsWhatItsCharactersWouldOneByOne) {
    // The optional before function prepares the state ahead of the text. It runs in both passes,
    // so whatever it prints or sets is common to both.
    struct Case {
        const char* name;
        int area;
        const char* text;
        void (*before)();
    };
    const Case cases[] = {
        {"breaks within the run", 12, "the quick brown fox jumps over the lazy dog and on", nullptr},
        {"a word longer than the line", 5, "abcdefghijkl mn", nullptr},
        {"filling the line exactly", 10, "hello worl", nullptr},
        {"held text and a style before it", 10, "d wordy words", [] {
             // Three letters are already held, so the break falls inside the run: "abcd wordy" is
             // 10 pixels, and "wordy" stays held with the bold code before it, on the finished
             // line.
             putText("abc");
             setTextStyle(2);
         }},
        {"wide letters", 12, "mimic mummy mime", [] { testfe::widthOf = [](int ch, int) { return ch == 'm' ? 3 : 1; }; }},
        {"font 4", 12, "fixed pitch text runs on", [] {
             testfe::widthOf = fixedIsWide;
             putText("ab ");
             setFont(4);
         }},
        {"a More prompt within the run", 8, "one two three four five six seven eight nine ten", [] {
             // Four rows make a page short enough for this text to reach the prompt, and the
             // queued spaces answer each one.
             test::install(5, 4);
             testfe::queueKeys("          ");
         }},
        {"a resize while a More prompt within the run waits", 8, "one two three four five six seven", [] {
             test::install(5, 4);
             testfe::queueKeys("          ");
             // The area grows from 8 to 14 in the middle of the run. What follows must be wrapped
             // at the new width, so a run can't keep a width it read at its start.
             testfe::beforeKey = [] { testfe::areaWidth = 14; };
         }},
        {"attributes changed above held text", 5, "abcdefghijklmnop", [] {
             putText("ab");
             // Upper window output isn't buffered, so the style changes the cursor while "ab" is
             // still held below. Both ways of printing must cope with attributes that changed
             // without a code in the buffer.
             output.currentWindow = 1;
             setTextStyle(1);
             output.currentWindow = 0;
         }},
        {"buffering off", 10, "straight through past the width", [] { setBufferMode(0); }},
        {"buffering off, lines counted for the More prompt", 10, "ab\ncd\nef\ngh\nij\nkl\n", [] {
             test::install(5, 4);
             setBufferMode(0);
             // After a clear, new lines count toward the prompt only once text has arrived. A run
             // written straight through must therefore mark the page as holding text, just as
             // single characters do.
             clearRows(0, 4);
             testfe::queueKeys("          ");
         }},
        {"the upper window", 10, "upper text", [] {
             output.currentWindow = 1;
             output.transcriptSuppressed = true;
         }},
        {"a capture", 10, "into memory \xE9", [] { selectOutputStream(3, 0x800); }},
        {"stream 1 off", 10, "unseen", [] { selectOutputStream(-1, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> codes;
        // The cast keeps characters above 127 positive: the 0xE9 of the capture case would become
        // 0xFFE9 where char is signed.
        for (const char* p = c.text; *p; ++p) codes.push_back(static_cast<uint8_t>(*p));
        // The reference states: the first taken while text is held, the second after the flush.
        std::string want[2];
        // The pass without runs has to come first, because it fills want.
        for (bool run : {false, true}) {
            test::install(5);
            testfe::areaWidth = c.area;
            // printedState includes this running total, so both passes must count from zero.
            charactersPrinted = 0;
            markCaptureTables(1);
            if (c.before) {
                c.before();
                // Set again because some setups install the story anew; both passes must print at
                // the width of the case.
                testfe::areaWidth = c.area;
            }
            // Splits at new lines. The bound includes codes.size(), so a text ending in a new line
            // finishes with a run of length 0, which must print nothing.
            for (size_t start = 0; start <= codes.size();) {
                size_t end = start;
                while (end < codes.size() && codes[end] != '\n') ++end;
                if (run)
                    bufferedPutText(codes.data() + start, static_cast<int>(end - start));
                else
                    for (size_t i = start; i < end; ++i) bufferedPutChar(codes[i]);
                if (end < codes.size()) newLine();
                start = end + 1;
            }
            // Taken before the flush, to catch a run that holds a different amount of text even if
            // the flushed rows would come out the same.
            std::string held = printedState();
            flushAllOutput();
            if (!run) {
                want[0] = held;
                want[1] = printedState();
            } else {
                // Compares with EXPECT_TRUE so that the message can show both states in full,
                // labelled.
                EXPECT_TRUE(held == want[0]) << "while held:\n" << held << "\none by one:\n" << want[0];
                EXPECT_TRUE(printedState() == want[1]) << "flushed:\n" << printedState() << "\none by one:\n" << want[1];
            }
        }
    }
}

// A character printed outside the word wrap reaches what streamPutChar would take it to,
// whoever else listens: the upper window alone, the lower one with buffering off (the
// echo), the upper window in the graphics font, and with the story's transcript bit set
// (the transcript begins: its name is asked for). A capture takes it instead of the screen,
// and buffered lower-window text waits for the wrap.
TEST_F(OutputTest, ACharacterOutsideTheWrapGoesWhereTheStreamsTakeIt) {
    struct Case {
        const char* name;
        void (*before)();
    };
    const Case cases[] = {
        {"the upper window", [] {
             output.currentWindow = 1;
             output.transcriptSuppressed = true;
         }},
        {"buffering off", [] { setBufferMode(0); }},
        {"the upper window in font 3", [] {
             output.currentWindow = 1;
             output.transcriptSuppressed = true;
             setFont(3);
         }},
        {"the transcript bit set", [] {
             output.currentWindow = 1;
             output.transcriptSuppressed = true;
             loaded.storyImage[header::flags2Low] |= 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string want;
        for (bool buffered : {false, true}) {
            test::install(5);
            charactersPrinted = 0;
            c.before();
            for (const char* p = "Hall  Moves: 1"; *p; ++p) {
                if (buffered)
                    bufferedPutChar(static_cast<uint8_t>(*p));
                else
                    streamPutChar(static_cast<uint8_t>(*p));
            }
            std::string state = printedState() + " transcript " + std::to_string(transcript.transcriptActive) +
                                " bit " + std::to_string(transcriptBit());
            if (!buffered) want = state;
            else EXPECT_TRUE(state == want) << "buffered:\n" << state << "\nthrough the streams:\n" << want;
        }
    }
    test::install(5);
    charactersPrinted = 0;
    output.currentWindow = 1;
    output.transcriptSuppressed = true;
    markCaptureTables(1);
    selectOutputStream(3, 0x800);
    for (const char* p = "up"; *p; ++p) bufferedPutChar(static_cast<uint8_t>(*p));
    selectOutputStream(-3, 0);
    EXPECT_EQ(readWord(0x800), 2);
    EXPECT_EQ(readByte(0x802), 'u');
    EXPECT_EQ(rowText(0), "");
    EXPECT_EQ(charactersPrinted, 0u);
    // Buffered lower-window text waits for the wrap, kept from the transcript or not.
    test::install(5);
    output.transcriptSuppressed = true;
    bufferedPutChar('a');
    EXPECT_EQ(output.wrapCount, 1);
}

// Line ends made by the wrap don't count, while those the story asks for do.
TEST_F(OutputTest, CharactersPrintedCountsTheScreensTextAndNewLinesOnly) {
    testfe::areaWidth = 10;
    uint64_t before = charactersPrinted;
    putText("hello world, and more");   // two breaks of the wrap, not counted
    newLine();
    EXPECT_EQ(rowText(20), "hello");
    // 21 characters of text and the one new line. The two breaks of the wrap, after "hello " and
    // after "world, ", would make it 24.
    EXPECT_EQ(charactersPrinted - before, 22u);
    before = charactersPrinted;
    setTextStyle(2);
    setColour(3, 4);
    selectOutputStream(3, 0x800);
    putText("captured");
    newLine();
    selectOutputStream(-3, 0);
    selectOutputStream(-1, 0);
    putText("hidden");
    newLine();
    selectOutputStream(1, 0);
    EXPECT_EQ(charactersPrinted - before, 0u) << "styles, a capture and text with stream 1 off";
    output.currentWindow = 1;
    putText("up");
    output.currentWindow = 0;
    printMessage("ok\n");
    // "up" gives two, "ok" and its new line three: the upper window and interpreter messages count
    // too.
    EXPECT_EQ(charactersPrinted - before, 5u);
}

// Stream 3 tables at 0x800, 0x900, ...; a marker byte past each table's end shows that
// nothing follows the captured text.
constexpr uint32_t captureTable(int level) { return 0x800 + 0x40 * static_cast<uint32_t>(level); }
// Neither zero nor a letter used in these captures, so a terminator or an extra byte written after
// the text is noticed.
constexpr uint8_t untouched = 0xEE;

// A table starts with a word giving the number of characters, and the text follows from table + 2.
// The tests call this after closing the stream, when the count is in place.
std::string capturedText(uint32_t table) {
    std::string text;
    for (int i = 0; i < readWord(table); ++i) text += static_cast<char>(readByte(table + 2 + static_cast<uint32_t>(i)));
    return text;
}

// Fills the tables completely, count word included. They lie 0x40 bytes apart, which leaves 62 for
// text before a capture would run into the next one.
void markCaptureTables(int levels) {
    for (int level = 0; level < levels; ++level)
        for (uint32_t i = 0; i < 0x40; ++i) writeByte(captureTable(level) + i, untouched);
}

TEST_F(OutputTest, StreamThreeStoresOnlyTextAsZscii) {
    const uint32_t table = captureTable(0);
    markCaptureTables(1);
    selectOutputStream(3, table);
    putText("a");
    setTextStyle(1);
    setColour(3, 4);
    bufferedPutChar(0);   // ZSCII 0 prints nothing
    newLine();
    putText("b");
    bufferedPutChar(codeCarriageReturn);
    EXPECT_EQ(rowText(23), "");
    EXPECT_EQ(output.wrapCount, 5) << "the style and the two colours, held for the screen";
    selectOutputStream(-3, 0);
    EXPECT_FALSE(output.memoryStreamOn);
    EXPECT_EQ(capturedText(table), "a\rb\r");
    EXPECT_EQ(readByte(table + 6), untouched) << "no terminator";
    EXPECT_EQ(grid.cursor.style, styleReverse) << "the style still changes";
    EXPECT_EQ(grid.cursor.fg, trueColour | 0x001D);
}

// Text goes to the innermost open table alone, and closing it makes the next one outward current
// again, at the place where it stopped.
TEST_F(OutputTest, StreamThreeNests) {
    // Each level prints its letter before and after the level inside it:
    // two deep "ab|ba" gives a "aa", b "bb".
    for (int depth : {2, 3, memoryStreamDepth}) {
        SCOPED_TRACE(depth);
        markCaptureTables(depth);
        for (int level = 0; level < depth; ++level) {
            selectOutputStream(3, static_cast<uint16_t>(captureTable(level)));
            bufferedPutChar(static_cast<uint16_t>('a' + level));
        }
        for (int level = depth - 1; level >= 0; --level) {
            bufferedPutChar(static_cast<uint16_t>('a' + level));
            // Printed with just the outermost table open, so its '\r' must appear there and in no
            // other.
            if (level == 0) newLine();
            selectOutputStream(-3, 0);
            // Closing an inner table must not switch capturing off; that happens when level 0
            // closes.
            EXPECT_EQ(output.memoryStreamOn, level > 0);
        }
        for (int level = 0; level < depth; ++level) {
            std::string want(2, static_cast<char>('a' + level));
            if (level == 0) want += '\r';
            EXPECT_EQ(capturedText(captureTable(level)), want) << level;
            EXPECT_EQ(readByte(captureTable(level) + 2 + static_cast<uint32_t>(want.size())), untouched) << level;
        }
        EXPECT_EQ(rowText(23), "");
        EXPECT_EQ(testfe::echoed, "");
        putText("z");
        flushAllOutput();
        EXPECT_EQ(rowText(23), "z") << "the screen again once all are closed";
        // Leaves an empty bottom row, and together with clearing the echo this gives the next
        // depth the blank start its checks expect.
        newLine();
        testfe::echoed.clear();
    }
}

// The open that exceeds the limit is refused with a message but still counted, so the story's
// closes keep matching its opens: 17 opens here take 17 closes. Text printed meanwhile goes into
// the sixteenth table.
TEST_F(OutputTest, StreamThreeBeyondSixteenGoesOnIntoTheInnermostTable) {
    markCaptureTables(memoryStreamDepth + 1);
    for (int level = 0; level < memoryStreamDepth; ++level) selectOutputStream(3, static_cast<uint16_t>(captureTable(level)));
    selectOutputStream(3, static_cast<uint16_t>(captureTable(memoryStreamDepth)));
    EXPECT_NE(testfe::echoed.find("more than 16 deep"), std::string::npos) << testfe::echoed;
    EXPECT_FALSE(machine.haltRequested);
    putText("x");
    selectOutputStream(-3, 0);   // closes the refused one: nothing is written
    EXPECT_EQ(readByte(captureTable(memoryStreamDepth)), untouched);
    putText("y");
    // This close ends the sixteenth table, which holds x from before the refused level was closed
    // and y from after it.
    selectOutputStream(-3, 0);
    const uint32_t innermost = captureTable(memoryStreamDepth - 1);
    EXPECT_EQ(capturedText(innermost), "xy");
    for (int level = memoryStreamDepth - 2; level >= 0; --level) selectOutputStream(-3, 0);
    EXPECT_FALSE(output.memoryStreamOn);
    // The outer tables received no text, and closing them writes a count of 0 over the marker
    // bytes.
    EXPECT_EQ(readWord(captureTable(0)), 0);
}

// If a close wrote its count word although nothing is open, a table address of 0 would put it on
// the first bytes of the header, so those are compared.
TEST_F(OutputTest, ClosingStreamThreeThatIsNotOpenWritesNothing) {
    const uint8_t header0 = loaded.storyImage[0], header1 = loaded.storyImage[1], header2 = loaded.storyImage[2];
    selectOutputStream(-3, 0);
    EXPECT_EQ(loaded.storyImage[0], header0);
    EXPECT_EQ(loaded.storyImage[1], header1);
    EXPECT_EQ(loaded.storyImage[2], header2);
}

// Numbers outside the known streams must leave every switch alone. With stream 1 off, text is
// dropped and not kept for later, so it reaches neither the grid nor the echo, even after a flush.
TEST_F(OutputTest, OtherStreamNumbersDoNothing) {
    for (int16_t n : {0, 5, 100, -100}) selectOutputStream(n, 0x800);
    EXPECT_TRUE(output.screenStreamOn);
    EXPECT_FALSE(output.memoryStreamOn);
    selectOutputStream(-1, 0);
    EXPECT_FALSE(output.screenStreamOn);
    putText("x");
    flushAllOutput();
    EXPECT_EQ(rowText(23), "");
    EXPECT_EQ(testfe::echoed, "");
    selectOutputStream(1, 0);
    EXPECT_TRUE(output.screenStreamOn);
}

TEST_F(OutputTest, TranscriptThatCannotBeOpenedIsMarkedInTheHeader) {
    // No keys: the file-name prompt reads an empty name, which cannot be opened.
    selectOutputStream(2, 0);
    EXPECT_FALSE(transcript.transcriptActive);
    EXPECT_EQ(readWord(header::flags2), 0x0400);
    // Cleared so that a halt requested during the failed prompt doesn't carry over into the close.
    machine.haltRequested = false;
    selectOutputStream(-2, 0);
    EXPECT_FALSE(transcript.transcriptActive);
    EXPECT_EQ(transcriptBit(), 0);
}

TEST_F(OutputTest, TextStyleCodes) {
    // One after another: each style adds to those in force, roman (0) clears them.
    struct Case {
        uint16_t bits, style;
    };
    const Case cases[] = {
        {0, styleRoman}, {1, styleReverse}, {2, styleReverse | styleBold}, {4, styleReverse | styleBold | styleItalic},
        {0, styleRoman}, {8, styleFixed}, {9, styleFixed | styleReverse}, {0, styleRoman}, {6, styleBold | styleItalic},
        {16, styleBold | styleItalic}, {0x1F, styleStoryBits}, {0, styleRoman},
    };
    for (const Case& c : cases) {
        int held = output.wrapCount;
        setTextStyle(c.bits);
        EXPECT_EQ(output.wrapCount, held + (c.bits == 16 ? 0 : 1)) << c.bits;
        EXPECT_EQ(grid.cursor.style, c.style) << c.bits;
    }
}

constexpr uint16_t oldText = trueColour | 0x1234, oldPage = trueColour | 0x4321;

TEST_F(OutputTest, ColourNumbersStandForTrueColours) {
    // 1 the default, 2 to 9 these true colours; 0 and the others keep the current colour.
    const uint16_t numbered[] = {0x0000, 0x001D, 0x0340, 0x03BD, 0x59A0, 0x7C1F, 0x77A0, 0x7FFF};
    for (uint16_t n = 2; n <= 9; ++n) {
        setColour(n, static_cast<uint16_t>(11 - n));
        EXPECT_EQ(grid.cursor.fg, trueColour | numbered[n - 2]) << n;
        EXPECT_EQ(grid.cursor.bg, trueColour | numbered[9 - n]) << n;
    }
    struct Case {
        uint16_t fg, bg;
        uint16_t wantFg, wantBg;
    };
    const Case cases[] = {
        {1, 1, colourDefault, colourDefault}, {0, 5, oldText, trueColour | 0x03BD}, {16, 3, oldText, trueColour | 0x001D},
        {15, 15, oldText, oldPage},           {2, 20, trueColour, oldPage},          {0xFFFF, 10, oldText, oldPage},
    };
    for (const Case& c : cases) {
        grid.cursor.fg = oldText;
        grid.cursor.bg = oldPage;
        int held = output.wrapCount;
        uint8_t style = grid.cursor.style;
        setColour(c.fg, c.bg);
        // Two codes for each colour that changes.
        EXPECT_EQ(output.wrapCount - held, 2 * ((c.wantFg != oldText) + (c.wantBg != oldPage))) << c.fg << "," << c.bg;
        EXPECT_EQ(grid.cursor.style, style) << "a colour code is no style code";
        EXPECT_EQ(grid.cursor.fg, c.wantFg) << c.fg << "," << c.bg;
        EXPECT_EQ(grid.cursor.bg, c.wantBg) << c.fg << "," << c.bg;
    }
}

TEST_F(OutputTest, TrueColours) {
    // 15-bit colours exactly, -1 the default, -2 (and the other values with bit 15) the current.
    struct Case {
        std::vector<uint16_t> operands;
        uint16_t wantFg, wantBg;
    };
    const Case cases[] = {
        {{0x0000, 0x7FFF}, trueColour | 0x0000, trueColour | 0x7FFF},
        {{0x2A15, 0x0421}, trueColour | 0x2A15, trueColour | 0x0421},
        {{0xFFFF, 0xFFFF}, colourDefault, colourDefault},
        {{0xFFFE, 0x001F}, oldText, trueColour | 0x001F},
        {{0x03E0, 0xFFFE}, trueColour | 0x03E0, oldPage},
        {{0xFFFD, 0x8000}, oldText, oldPage},
        {{0x7C00, 0xFFFF, 1}, trueColour | 0x7C00, colourDefault},   // a window (version 6) changes nothing
        {{0x7C00}, trueColour | 0x7C00, oldPage},
    };
    for (const Case& c : cases) {
        grid.cursor.fg = oldText;
        grid.cursor.bg = oldPage;
        OperandSet args{};
        args.count = static_cast<uint16_t>(c.operands.size());
        std::copy(c.operands.begin(), c.operands.end(), args.values);
        setTrueColour(args);
        putText("x");
        flushAllOutput();
        EXPECT_EQ(grid.cursor.fg, c.wantFg) << ::testing::PrintToString(c.operands);
        EXPECT_EQ(grid.cursor.bg, c.wantBg) << ::testing::PrintToString(c.operands);
        const ScreenCell& x = flowCell(grid.cursor.row, grid.cursor.column - 1);
        EXPECT_EQ(x.fg, c.wantFg) << "the text keeps its exact colour";
        EXPECT_EQ(x.bg, c.wantBg) << "the text keeps its exact colour";
    }
}

// Text of the graphics font leaves the program as the Unicode characters that stand for its
// drawings, in the text it was held with; the interpreter's own messages are letters in the
// fixed-pitch face.
TEST_F(OutputTest, TheGraphicsFontLeavesAsUnicodeAndMessagesAsLetters) {
    putText("a");
    setFont(3);
    putText("a(");
    setFont(1);
    putText("a");
    flushAllOutput();
    EXPECT_EQ(testfe::echoed, "a\u16A8\u2502a");
    EXPECT_EQ(rowText(23), "aa(a") << "the cells keep the story's characters";
    EXPECT_EQ(flowCell(23, 1).style, styleGraphics | styleFixed);
    EXPECT_EQ(flowCell(23, 3).style, styleRoman);
    setBufferMode(0);
    setFont(3);
    putText("Z\n");
    printMessage("[Z]");
    setFont(1);
    EXPECT_EQ(testfe::echoed, "a\u16A8\u2502a\u2573\n[Z]");
    EXPECT_EQ(flowCell(23, 1).style, styleFixed) << "the message's Z";
}

// A message is drawn at once and leaves the buffer as it is, so the held word follows on the next
// row, although it was printed first. The echo has the same order as the screen.
TEST_F(OutputTest, MessagesGoAheadOfHeldWordsAndBypassStreamThree) {
    putText("held");
    selectOutputStream(3, 0x800);
    printMessage("msg\n");
    selectOutputStream(-3, 0);
    // The capture was open while the message was printed, yet its count is 0.
    EXPECT_EQ(readWord(0x800), 0);
    EXPECT_EQ(rowText(22), "msg");
    flushAllOutput();
    EXPECT_EQ(rowText(23), "held");
    EXPECT_EQ(testfe::echoed, "msg\nheld");
}

// A story's fatal error ends it: whatever the story had selected, the message is on a line
// of its own in the lower window, in roman and the default colours, and in the echo (the
// batch program's output, which the transcript's gate governs too).
TEST_F(OutputTest, AFatalErrorIsShownWhereThePlayerReads) {
    using test::Asm;
    struct Case {
        const char* name;
        int version;
        void (*before)(Asm&);
        const char* above;   // the lower-window row above the message, if any
    };
    const Case cases[] = {
        {"nothing selected", 5, [](Asm&) {}, nullptr},
        {"stream 3 selected", 5,
         [](Asm& a) {
             a.op("output_stream", {3, test::large(0x800)});
             a.op("print_char", {'x'});
         },
         nullptr},
        {"the upper window selected", 5,
         [](Asm& a) {
             a.op("split_window", {5});
             a.op("set_window", {1});
             a.op("print", {}, test::text("upper"));
         },
         nullptr},
        {"the upper window selected, version 3", 3,
         [](Asm& a) {
             a.op("split_window", {2});
             a.op("set_window", {1});
             a.op("print", {}, test::text("upper"));
         },
         nullptr},
        {"reverse, coloured, font 4", 5,
         [](Asm& a) {
             a.op("set_text_style", {1});
             a.op("set_colour", {3, 4});
             a.op("set_font", {4}, test::store(test::sp));
         },
         nullptr},
        {"buffering off, mid-line", 5,
         [](Asm& a) {
             a.op("buffer_mode", {0});
             a.op("print", {}, test::text("ab"));
         },
         "ab"},
        {"a held word", 5, [](Asm& a) { a.op("print", {}, test::text("held")); }, "held"},
        {"the screen stream off", 5, [](Asm& a) { a.op("output_stream", {test::large(0xFFFF)}); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::StoryBuilder story(c.version);
        Asm code(story);
        c.before(code);
        uint32_t at = code.bytes({0x1D, 1, 2});   // 2OP:29, which no version has
        code.link();
        test::installStory(story);
        runInstructionLoop();
        char message[64];
        std::snprintf(message, sizeof message, "Illegal opcode 2OP:29 (0x1D) at 0x%04X", at);
        ASSERT_STREQ(machine.fatalMessage, message);
        int row = -1;
        for (int r = 0; r < grid.gridRows; ++r) {
            if (rowText(r) == message) row = r;
            if (r < output.upperHeight) {
                EXPECT_EQ(rowText(r).find("Illegal"), std::string::npos) << "row " << r;
            }
        }
        ASSERT_GE(row, static_cast<int>(output.upperHeight)) << "not in the lower window";
        if (c.above) {
            EXPECT_EQ(rowText(row - 1), c.above);
        }
        for (int column = 0; column < static_cast<int>(std::strlen(message)); ++column) {
            EXPECT_EQ(flowCell(row, column).style, styleRoman) << column;
            EXPECT_EQ(flowCell(row, column).fg, colourDefault) << column;
            EXPECT_EQ(flowCell(row, column).bg, colourDefault) << column;
        }
        const std::string& echoed = testfe::echoed;
        EXPECT_TRUE(echoed == message || echoed.ends_with(std::string("\n") + message)) << echoed;
        EXPECT_EQ(readByte(0x803), 0) << "the table took nothing of the message";
    }
}

TEST_F(OutputTest, MessagesBeforeTheScreenExistsAreShownLater) {
    // Stands for the time before the grid has a size, when a message can't be drawn and has to be
    // stored.
    grid.gridSized = false;
    printMessage("Failed to Read required Blocks\n");
    printMessage(std::string(5000, 'x').c_str());   // kept only up to a bound
    grid.gridSized = true;
    EXPECT_EQ(testfe::echoed, "");
    showDeferredMessages();
    // The first message and its new line are 31 characters. It must survive whole; the bound cuts
    // off what comes later.
    EXPECT_EQ(testfe::echoed.substr(0, 31), "Failed to Read required Blocks\n");
    EXPECT_LT(testfe::echoed.size(), 5000u);
    testfe::echoed.clear();
    showDeferredMessages();   // shown once
    EXPECT_EQ(testfe::echoed, "");
}

TEST_F(OutputTest, Banner) {
    // The whole echo is compared, blank lines included, so any change to the banner's wording
    // needs the same change here. The version comes from its macro and follows by itself.
    printBanner();
    EXPECT_EQ(testfe::echoed, "\nVelbrin interpreter for X11\nVersion " VELBRIN_VERSION
                              ", by the Velbrin authors, December 2026\n\n");
}

// What holds the echo back here is transcriptSuppressed; currentWindow stays 0 throughout. A style
// code sent down the same path adds nothing to the echo either.
TEST_F(OutputTest, EchoCarriesOnlyLowerWindowText) {
    putText("low");
    flushAllOutput();
    output.transcriptSuppressed = true;
    printMessage("hidden");
    output.transcriptSuppressed = false;
    streamPutChar(codeStyleBase + styleBold);
    printMessage("!");
    EXPECT_EQ(testfe::echoed, "low!");
}

// 'W' is five pixels wide, the other characters one.
int wideDoubleU(int ch, int) { return ch == 'W' ? 5 : 1; }

// A message in the lower window breaks at its spaces as the story's text does (the row
// flagged as the word wrap flags it), a word longer than a line at the edge, measured in
// pixels from where the cursor is on its row; only the screen sees the breaks. Where the
// story's text is not wrapped, nor is the message.
TEST_F(OutputTest, MessagesWrapOnTheScreenLikeTheStorysText) {
    struct Case {
        const char* name;
        void (*before)();
        const char* message;
        int firstRow;
        // Down from firstRow, each followed by '!' where the wrap broke it and '_' where
        // that was at a space.
        std::vector<std::string> rows;
    } cases[] = {
        {"at spaces and in a long word", [] {},
         "Cannot write to /no/such/folder/game.sav: No such file or directory\n", 19,
         {"Cannot write to!_", "/no/such/folder/game!", ".sav: No such file!_", "or directory", ""}},
        {"after text on the row",
         [] {
             testfe::widthOf = wideDoubleU;
             test::gridText("WWW");
         },
         "go on and\n", 21, {"WWWgo on!_", "and", ""}},
        {"in pixels", [] { testfe::widthOf = wideDoubleU; }, "WWW WWW\n", 21, {"WWW!_", "WWW", ""}},
        {"unbuffered", [] { setBufferMode(0); }, "one two three four five six seven\n", 22,
         {"one two three four five six seven", ""}},
        {"in the upper window",
         [] {
             splitWindow(3);
             setWindow(1);
         },
         "one two three four five six seven", 0, {"one two three four five six seven", ""}},
    };
    for (const Case& c : cases) {
        test::install(5);
        testfe::areaWidth = 20;
        c.before();
        testfe::echoed.clear();
        printMessage(c.message);
        if (output.currentWindow == 0) {
            EXPECT_EQ(testfe::echoed, c.message) << c.name << ": the echo has it unbroken";
        }
        std::vector<std::string> rows;
        for (int row = c.firstRow; row < c.firstRow + static_cast<int>(c.rows.size()); ++row) {
            uint8_t flags = grid.screenLines[row].flags;
            rows.push_back(rowText(row) + (flags & lineJustify ? "!" : "") + (flags & lineBreakSpace ? "_" : ""));
        }
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

// Leaving pageHasText unset matters for the More count: text of this kind must not make following
// new lines count as lines to be read.
TEST_F(OutputTest, PrintToGridReachesOnlyTheGrid) {
    printToGrid("More ...");
    EXPECT_EQ(rowText(23), "More ...");
    EXPECT_EQ(testfe::echoed, "");
    EXPECT_FALSE(output.pageHasText);
}

// Every field is first moved away from its start value, so one that resetOutput forgets or wrongly
// touches shows up.
TEST_F(OutputTest, ResetOutputRestoresTheStartState) {
    putText("abcdefg");
    ASSERT_EQ(output.wrapCount, 7);
    output.screenStreamOn = false;
    output.bufferMode = false;
    output.currentWindow = 1;
    output.splitActive = true;
    output.transcriptSuppressed = true;
    output.charSink = nullptr;
    output.moreLineCount = 9;
    output.upperHeight = 4;
    selectOutputStream(3, 0x800);
    output.pageHasText = true;
    resetOutput();
    EXPECT_TRUE(output.screenStreamOn);
    EXPECT_TRUE(output.bufferMode);
    EXPECT_EQ(output.currentWindow, 0);
    EXPECT_FALSE(output.splitActive);
    EXPECT_FALSE(output.transcriptSuppressed);
    EXPECT_EQ(output.charSink, &bufferedPutChar);
    EXPECT_EQ(output.wrapCount, 0);
    EXPECT_EQ(output.moreLineCount, 0);
    EXPECT_EQ(rowText(23), "");   // dropped, not shown
    // Left as they were:
    EXPECT_EQ(output.upperHeight, 4);
    EXPECT_TRUE(output.memoryStreamOn);
    EXPECT_TRUE(output.pageHasText);
    // The open capture survives the reset. With it on, the probes would go to memory, wrapCount
    // would stand still, and heldWidth would take the first probe for a break.
    output.memoryStreamOn = false;
    EXPECT_EQ(heldWidth(), 0);
}

// Also clears the upper window's height, the open capture and the page mark, which resetOutput
// leaves as they were.
TEST_F(OutputTest, ResetAllOutputClearsWhatTheRestartStepKeeps) {
    output.upperHeight = 4;
    selectOutputStream(3, 0x800);
    output.pageHasText = true;
    output.currentWindow = 1;
    output.moreLineCount = 9;
    morePromptEnabled = false;
    resetAllOutput();
    EXPECT_EQ(output.upperHeight, 0);
    EXPECT_FALSE(output.memoryStreamOn);
    EXPECT_EQ(output.memoryStreamTable, 0);
    EXPECT_FALSE(output.pageHasText);
    EXPECT_EQ(output.currentWindow, 0);
    EXPECT_EQ(output.moreLineCount, 0);
    EXPECT_EQ(output.charSink, &bufferedPutChar);
    EXPECT_FALSE(morePromptEnabled);   // a front-end setting, not story state
    putText("abc");
    EXPECT_EQ(heldWidth(), 3);   // nothing held from before
}

// The More prompt, counted by streamPutChar.
class MoreTest : public ::testing::Test {
protected:
    // 32 rows, the number that the prompt lines expected below are worked out from.
    void SetUp() override { test::install(5, 32); }

    // Prints lines of text until a prompt has waited; returns the line that brought it.
    int lineOfFirstPrompt(int maxLines = 100) {
        // Ten keys in advance, so a prompt finds an answer and the test doesn't run out of input.
        testfe::queueKeys("          ");
        for (int line = 1; line <= maxLines; ++line) {
            printMessage("x\n");
            // waits isn't cleared here, so a test that has already seen a prompt must set it to
            // zero before calling again.
            if (testfe::waits > 0) return line;
        }
        return 0;
    }
};

// The prompt comes two lines short of the rows: 32 - 2 = 30. The pause clears both the count and
// the page mark, so the next page has its full length again.
TEST_F(MoreTest, ComesAtTheThirtiethLineOnThirtyTwoRows) {
    EXPECT_EQ(lineOfFirstPrompt(), 30);
    EXPECT_EQ(output.moreLineCount, 0);
    EXPECT_FALSE(output.pageHasText);
    testfe::waits = 0;
    EXPECT_EQ(lineOfFirstPrompt(), 30);   // counting starts over after the pause
}

// A page begun at the window's top (after a clear, from version 4 on) fills the window
// before the prompt; the next page, begun at the bottom, is as long as ever.
TEST_F(MoreTest, APageFromTheTopFillsTheWindowFirst) {
    for (int upper : {0, 10}) {
        SCOPED_TRACE(upper);
        test::install(5, 32);
        output.splitActive = upper > 0;
        output.upperHeight = static_cast<uint16_t>(upper);
        selectScrollRegion(upper > 0 ? 1 : 2);
        moveCursor(0, upper);
        EXPECT_EQ(lineOfFirstPrompt(), 31 - upper);
        testfe::waits = 0;
        EXPECT_EQ(lineOfFirstPrompt(), 30 - upper);
    }
}

// The ten rows of the upper window come off the page: 32 - 10 - 2 = 20.
TEST_F(MoreTest, AnUpperWindowShortensThePage) {
    output.splitActive = true;
    output.upperHeight = 10;
    selectScrollRegion(1);
    EXPECT_EQ(lineOfFirstPrompt(), 20);
}

// The same sum would give 32 - 30 - 2 = 0, a prompt before any line. A lower limit keeps one line
// between prompts, so the first comes with the second line.
TEST_F(MoreTest, ATinyLowerWindowStillShowsALineBetweenPrompts) {
    output.splitActive = true;
    output.upperHeight = 30;   // two rows left below it: the page would be -1 lines
    selectScrollRegion(1);
    EXPECT_EQ(lineOfFirstPrompt(), 2);
}

TEST_F(MoreTest, NeverForUpperWindowLines) {
    output.splitActive = true;
    output.upperHeight = 10;
    output.currentWindow = 1;
    // 0 means that a hundred lines went by without a prompt.
    EXPECT_EQ(lineOfFirstPrompt(), 0);
    output.currentWindow = 0;
}

// A clear removes the page mark but not the count. The 60 blank lines after it are ignored, and
// the one line from before leaves 29 to reach the thirtieth.
TEST_F(MoreTest, NewLinesAfterAClearCountOnlyOnceTextArrives) {
    printMessage("text\n");
    clearRows(0, 32);
    // Keys are ready so that an unwanted prompt would be answered and appear in waits.
    testfe::queueKeys("  ");
    for (int i = 0; i < 60; ++i) streamPutChar(codeNewLine);
    EXPECT_EQ(testfe::waits, 0);
    EXPECT_EQ(lineOfFirstPrompt(), 29);   // the line before the clear still counts
}

TEST_F(MoreTest, AFlushResetsTheCount) {
    for (int i = 0; i < 25; ++i) printMessage("x\n");
    flushAllOutput();
    // Without the reset, the 25 lines before the flush would bring the prompt with the fifth line.
    EXPECT_EQ(lineOfFirstPrompt(), 30);
}

TEST_F(MoreTest, DisabledPromptNeverWaitsButStillResets) {
    morePromptEnabled = false;
    for (int i = 0; i < 100; ++i) printMessage("x\n");
    EXPECT_EQ(testfe::waits, 0);
    // The count starts over at the end of a page even when nobody is asked; otherwise it would
    // stand at 100 here.
    EXPECT_LT(output.moreLineCount, 30);
    morePromptEnabled = true;
}

// The prompt draws over the current row in its own style, so it has to put back the text, the
// cursor position and all three attributes.
TEST_F(MoreTest, ThePromptIsRemovedAndTheKeyConsumed) {
    grid.cursor.style = styleBold;
    grid.cursor.fg = 5;
    grid.cursor.bg = 6;
    printMessage("abc");
    testfe::queueKeys("kz");
    // Cleared so that the rows found afterwards were painted by the prompt. Row 31 must be among
    // them, or its removal wouldn't reach the display.
    testfe::paintedRows.clear();
    morePrompt();
    EXPECT_EQ(testfe::waits, 1);
    EXPECT_EQ(testfe::keys.size(), 1u);   // one key taken, and only one
    EXPECT_NE(std::find(testfe::paintedRows.begin(), testfe::paintedRows.end(), 31), testfe::paintedRows.end());
    EXPECT_EQ(rowText(31), "abc");
    EXPECT_EQ(grid.cursor.column, 3);
    EXPECT_EQ(grid.cursor.row, 31);
    EXPECT_EQ(grid.cursor.style, styleBold);
    EXPECT_EQ(grid.cursor.fg, 5);
    EXPECT_EQ(grid.cursor.bg, 6);
    EXPECT_EQ(testfe::echoed, "abc");   // the prompt never reaches the transcript path
}

TEST_F(MoreTest, AResizeWhileThePromptWaitsKeepsTheTextAndTheCursorOnTheirRow) {
    for (int i = 1; i <= 40; ++i) printMessage("x\n");
    printMessage("abc");
    testfe::queueKeys("k");
    // The grid shrinks from 32 to 20 rows during the wait. The bottom rows are kept, so row 31
    // becomes row 19, and a position saved before the wait would point outside the grid.
    testfe::beforeKey = [] { resizeGrid(20, 80); };
    morePrompt();
    testfe::beforeKey = nullptr;
    EXPECT_EQ(grid.cursor.row, 19);
    EXPECT_EQ(grid.cursor.column, 3);
    EXPECT_EQ(rowText(19), "abc");   // the prompt gone, the text before it kept
    EXPECT_EQ(rowText(18), "x");
}

TEST_F(MoreTest, ThePromptIsErasedEvenFromTheFixedLayer) {
    // Puts the cursor in the other layer. Afterwards the prompt must be gone from the row, and the
    // cursor back in that layer at column 4.
    moveFixedCursor(4, 31);
    testfe::queueKeys("k");
    morePrompt();
    EXPECT_EQ(rowText(31), "");
    EXPECT_EQ(grid.cursor.fixedLayer, 1);
    EXPECT_EQ(grid.cursor.column, 4);
}

// The style of the prompt's first cell while it waits.
uint8_t promptStyle = 0;

TEST_F(MoreTest, ThePromptIgnoresTheFixedPitchRequestAndPutsItBack) {
    for (bool byFont : {false, true}) {
        SCOPED_TRACE(byFont ? "font 4" : "header bit");
        if (byFont) setFont(4);
        else loaded.storyImage[header::flags2Low] |= 2;
        // The prompt starts at the cursor, so this fixes column 0 of row 31 as the cell whose
        // style is read.
        moveCursor(0, 31);
        testfe::queueKeys("k");
        // Read from inside the wait, since the prompt is already erased when morePrompt returns.
        testfe::beforeKey = [] { promptStyle = flowCell(31, 0).style; };
        morePrompt();
        testfe::beforeKey = nullptr;
        EXPECT_EQ(promptStyle, styleItalic);
        EXPECT_TRUE(fixedPitchInForce()) << "the story's pitch is back";
        // Both requests are withdrawn whichever one was made, so that each pass tests a single
        // cause.
        loaded.storyImage[header::flags2Low] &= static_cast<uint8_t>(~2);
        setFont(1);
    }
}

}  // namespace
}  // namespace velbrin
