// The transcript file: following Flags 2 bit 0 and output stream 2, what is written.
#include <string>

#include "input/input.h"
#include "loop/loop.h"
#include "screen/grid.h"
#include "screen/windows.h"
#include "session/session.h"
#include "tests/support/assembler.h"
#include "tests/unit/persist_fixture.h"

namespace velbrin::test {
namespace {

class PersistTranscript : public PersistTest {
protected:
    // Saves the game and an undo snapshot with the transcript off, starts the transcript,
    // then brings the game back: the transcript goes on, and its bit stays set.
    // typedLine: what the transcript holds of the restore's file name prompt.
    void expectTheTranscriptKeptAcross(void (*bringBack)(), const std::string& typedLine) {
        StoryBuilder story(5);   // with save_undo
        load(story);
        ASSERT_EQ(transcriptBit(), 0);
        atResultByte();
        saveUndo();
        atResultByte();
        typeName(path("game.sav"));
        saveGame();
        ASSERT_EQ(readWord(global16At), 1) << "saved";
        setBit(true);
        typeName(path("log.txt"));
        print("Before\n");
        flushAllOutput();
        typeName(path("game.sav"));
        atResultByte();
        bringBack();
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(transcriptBit(), 1);
        print("After\n");
        EXPECT_TRUE(transcript.transcriptActive);
        EXPECT_EQ(transcriptText("log.txt"), "Before\n" + typedLine + "After\n");
    }

    void SetUp() override {
        PersistTest::SetUp();
        StoryBuilder story(3);
        load(story);
        transcript.transcriptActive = false;
        clearRows(0, grid.gridRows);   // the prompts of the test before
    }

    static void print(const std::string& text) {
        for (char c : text) streamPutChar(static_cast<uint8_t>(c));
    }

    std::string transcriptText(const std::string& name) {
        if (transcript.transcriptFile) std::fflush(transcript.transcriptFile);
        std::vector<uint8_t> bytes = readFileBytes(path(name));
        return std::string(bytes.begin(), bytes.end());
    }

    static int promptsOnScreen() {
        int count = 0;
        for (int row = 0; row < grid.gridRows; ++row)
            if (testfe::rowText(row).find("Filename: ") != std::string::npos) ++count;
        return count;
    }

    static void setBit(bool on) {
        loaded.storyImage[header::flags2Low] = static_cast<uint8_t>(on ? loaded.storyImage[header::flags2Low] | 1 : loaded.storyImage[header::flags2Low] & ~1);
    }
};

TEST_F(PersistTranscript, BitSetByTheStoryOpensAtTheNextCharacter) {
    setBit(true);
    typeName(path("log.txt"));
    print("Hi");
    EXPECT_EQ(promptsOnScreen(), 1);
    EXPECT_TRUE(transcript.transcriptActive);
    print("\n");
    EXPECT_EQ(transcriptText("log.txt"), "Hi\n") << "the character that opened it comes first, the name echo not at all";

    // The story clears the bit: the next character closes the file and is not written.
    setBit(false);
    print("XY");
    EXPECT_FALSE(transcript.transcriptActive);
    EXPECT_EQ(transcript.transcriptFile, nullptr);
    EXPECT_EQ(transcriptText("log.txt"), "Hi\n");

    // Setting it again appends to the named file, once the player agrees.
    setBit(true);
    typeName(path("log.txt"));
    typeName("y");
    print("Z");
    EXPECT_EQ(transcriptText("log.txt"), "Hi\nZ");
}

// Restart reads Flags 2 from the file again, all but the transcript bit: the transcript
// goes on into the same file without asking again.
TEST_F(PersistTranscript, RestartKeepsTheTranscriptGoing) {
    setBit(true);
    typeName(path("log.txt"));
    print("Before\n");
    flushAllOutput();
    restartStory();
    ASSERT_FALSE(machine.fatalStop) << fatalText();
    print("After\n");
    EXPECT_TRUE(transcript.transcriptActive);
    EXPECT_EQ(transcriptBit(), 1);
    EXPECT_EQ(promptsOnScreen(), 1);
    EXPECT_EQ(transcriptText("log.txt"), "Before\n\nAfter\n");
}

TEST_F(PersistTranscript, UndoKeepsTheTranscriptGoing) { expectTheTranscriptKeptAcross(restoreUndo, ""); }
TEST_F(PersistTranscript, RestoreKeepsTheTranscriptGoing) {
    expectTheTranscriptKeptAcross(restoreGame, path("game.sav") + "\n");
}

// print_table places each row by moving the cursor; the transcript and the echo get the
// rows as lines of their own.
TEST_F(PersistTranscript, PrintTableRowsAreLinesOfTheirOwn) {
    for (uint32_t i = 0; i < 9; ++i) writeByte(0x800 + i, static_cast<uint8_t>('a' + i));
    setBit(true);
    typeName(path("log.txt"));
    print(">");
    testfe::echoed.clear();
    printTable(OperandSet{3, {0x800, 3, 3}});
    print("!\n");
    EXPECT_EQ(transcriptText("log.txt"), ">abc\ndef\nghi!\n");
    EXPECT_EQ(testfe::echoed, "abc\ndef\nghi!\n");
}

// Text that goes to the streams in runs (a decoded string, a flushed line) reaches the
// transcript as its characters would one by one: the first opens the file, the rest follow.
TEST_F(PersistTranscript, TextRunsAreWrittenAsTheirCharactersWouldBe) {
    auto printRun = [](const std::u16string& text) {
        streamPutText(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()));
    };
    clearRows(0, grid.gridRows);
    setBit(true);
    typeName(path("log.txt"));
    printRun(u"Hi there");
    EXPECT_EQ(promptsOnScreen(), 1);
    print("\n");
    printRun(u"  words  ");
    print("\n");
    EXPECT_EQ(transcriptText("log.txt"), "Hi there\n  words\n");
    setBit(false);
    printRun(u"XY");
    EXPECT_EQ(transcript.transcriptFile, nullptr);
    EXPECT_EQ(transcriptText("log.txt"), "Hi there\n  words\n");
    EXPECT_EQ(testfe::echoed, path("log.txt") + "\nHi there\n  words  \nXY");
}

TEST_F(PersistTranscript, UnopenableNameFromTheBitIsSaidOnceAndClearsTheBit) {
    clearRows(0, grid.gridRows);
    setBit(true);
    typeName(path("missing/log.txt"));
    typeName(path("log.txt"));
    print("a");
    EXPECT_FALSE(transcript.transcriptActive);
    EXPECT_EQ(transcriptBit(), 0) << "the story must see that no transcript runs";
    print("bc");
    EXPECT_EQ(promptsOnScreen(), 1) << "asked again: the next command would be taken for a name";
    EXPECT_EQ(testfe::keys.size(), path("log.txt").size() + 1);
    std::string message = "[Cannot open the transcript \"" + path("missing/log.txt") + "\": No such file or directory.]\n";
    EXPECT_EQ(testfe::echoed, path("missing/log.txt") + "\n" + message + "abc");
    EXPECT_FALSE(std::filesystem::exists(path("log.txt")));
}

TEST_F(PersistTranscript, LinesHoldNoTrailingSpaces) {
    setBit(true);
    typeName(path("log.txt"));
    print("two  words  \n   \n  indented \ttab ");
    streamPutChar(codeStyleBase + styleBold);   // a style change between spaces keeps them one run
    print(" x  ");
    streamPutChar(codeWrapMark);
    print("\nend ");
    closeTranscriptFile();
    EXPECT_EQ(transcriptText("log.txt"), "two  words\n\n  indented tab  x\nend");
}

TEST_F(PersistTranscript, WhatWasPrintedIsOnDiskAtEachInputWithoutAClose) {
    setBit(true);
    typeName(path("log.txt"));
    print("Room\n>");
    typeName("look");
    uint8_t line[40];
    getline("", line, sizeof line);
    // Read behind the program's back: no flush from here.
    std::vector<uint8_t> bytes = readFileBytes(path("log.txt"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Room\n>look\n");
    print("You see\n>");
    waitForKey();   // read_char, the More prompt and the closing prompt wait here
    bytes = readFileBytes(path("log.txt"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "Room\n>look\nYou see\n>");
}

// A file-size limit of 0 stands in for a full device (a device itself is refused).
TEST_F(PersistTranscript, FailedWriteIsSaidOnceAndStopsTheTranscript) {
    const std::string full = path("full.txt");
    FileSizeLimit noRoom(0);
    const std::string stopped = "[The transcript \"" + full + "\" has stopped: File too large.]\n";
    // The end of a line writes it out: the failure is said before the next line begins.
    setBit(true);
    std::filesystem::remove(full);   // a new file each time: nothing to ask about
    typeName(full);
    print("lost\nnext\n");
    EXPECT_FALSE(transcript.transcriptActive);
    EXPECT_EQ(transcript.transcriptFile, nullptr);
    EXPECT_EQ(transcriptBit(), 0);
    EXPECT_EQ(testfe::echoed, full + "\nlost\n" + stopped + "next\n");
    print("more\n");
    EXPECT_EQ(testfe::echoed.find(stopped), testfe::echoed.rfind(stopped)) << "said more than once";

    // Text not yet written at an input goes out there, and a failure is said on a new line.
    testfe::echoed.clear();
    std::filesystem::remove(full);   // a new file each time: nothing to ask about
    typeName(full);
    selectOutputStream(2, 0);
    print(">");
    typeName("look");
    uint8_t line[40];
    getline("", line, sizeof line);
    EXPECT_FALSE(transcript.transcriptActive);
    EXPECT_EQ(testfe::echoed, full + "\n>\n" + stopped + "look\n");

    // Other waits (read_char, More) write it out too, but leave the screen as it is: the
    // failure is said with the next character.
    testfe::echoed.clear();
    std::filesystem::remove(full);   // a new file each time: nothing to ask about
    typeName(full);
    selectOutputStream(2, 0);
    print("[More]");
    testfe::queueKeys(" ");
    waitForKey();
    EXPECT_EQ(testfe::echoed, full + "\n[More]");
    print("x");
    EXPECT_EQ(testfe::echoed, full + "\n[More]\n" + stopped + "x");
}

TEST_F(PersistTranscript, OutputStreamTwoAsksOnceAndAppends) {
    writeFileBytes(path("log.txt"), {'o', 'l', 'd', '\n'});
    typeName(path("log.txt"));
    typeName("y");   // to "Append to ...?"
    typeName("spare");
    selectOutputStream(2, 0);
    EXPECT_TRUE(transcript.transcriptActive);
    EXPECT_EQ(transcriptBit(), 1);
    EXPECT_EQ(testfe::keys.size(), 6u) << "the name was asked for more than once";
    print("text ");
    printMessage("Bad loc num");
    testfe::keys.clear();
    typeName("look");
    uint8_t line[40];
    getline("", line, sizeof line);
    EXPECT_EQ(transcriptText("log.txt"), "old\ntext Bad loc numlook\n");

    selectOutputStream(2, 0);   // already on: no second prompt
    EXPECT_EQ(testfe::keys.size(), 0u);
    selectOutputStream(-2, 0);
    EXPECT_FALSE(transcript.transcriptActive);
    print("after");
    EXPECT_EQ(transcriptText("log.txt"), "old\ntext Bad loc numlook\n");
}

TEST_F(PersistTranscript, SuppressedTextAndStyleCodesAreNeverWritten) {
    setBit(true);
    typeName(path("log.txt"));
    ASSERT_TRUE(openTranscriptFile());
    print("a");
    output.transcriptSuppressed = true;
    print("upper");
    output.transcriptSuppressed = false;
    streamPutChar(codeStyleBase + styleBold);
    streamPutChar(codeColourHigh + 0x80);
    streamPutChar(codeColourLow + 0x1D);
    print("b\xE9");
    EXPECT_EQ(transcriptText("log.txt"), "ab\xC3\xA9");   // UTF-8
}

TEST_F(PersistTranscript, FailedOpenFromOutputStreamMarksFlags2) {
    writeWord(header::flags2, 0x0003);
    typeName(path("missing/log.txt"));
    selectOutputStream(2, 0);
    EXPECT_FALSE(transcript.transcriptActive);
    EXPECT_EQ(transcript.transcriptFile, nullptr);
    EXPECT_EQ(readWord(header::flags2), 0x0400);
    // The bit is now clear, so printing does not prompt again.
    print("x");
    EXPECT_FALSE(transcript.transcriptActive);
}

TEST_F(PersistTranscript, FailedCloseIsReportedAndForgotten) {
    FileSizeLimit noRoom(0);
    setBit(true);
    typeName(path("full.txt"));
    ASSERT_TRUE(openTranscriptFile());
    print("lost");
    testfe::echoed.clear();
    transcript.transcriptActive = false;
    setBit(false);
    closeTranscriptFile();
    EXPECT_EQ(transcript.transcriptFile, nullptr);
    EXPECT_NE(testfe::echoed.find("Cannot Close Script File\n"), std::string::npos);
    closeTranscriptFile();   // nothing open: nothing happens
}

// A fatal error raised while the upper window is selected, whose text the transcript
// leaves out, still reaches the transcript: it is shown in the lower window.
TEST_F(PersistTranscript, AFatalErrorReachesTheTranscriptFromTheUpperWindow) {
    StoryBuilder story(5);
    Asm code(story);
    code.op("output_stream", {2});
    code.op("print", {}, text("lower"));
    code.op("new_line");
    code.op("split_window", {3});
    code.op("set_window", {1});
    code.op("print", {}, text("upper"));
    uint32_t at = code.bytes({0x1D, 1, 2});   // 2OP:29, which no version has
    code.link();
    loadAsIs(story);
    typeName(path("log.txt"));
    runInstructionLoop();
    char expected[64];
    std::snprintf(expected, sizeof expected, "lower\nIllegal opcode 2OP:29 (0x1D) at 0x%04X", at);
    EXPECT_EQ(transcriptText("log.txt"), expected);
}

}  // namespace
}  // namespace velbrin::test
