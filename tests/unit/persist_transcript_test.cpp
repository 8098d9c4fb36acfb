// The transcript file: following Flags 2 bit 0 and output stream 2, what is written.
#include <string>

#include "input/input.h"
#include "screen/grid.h"
#include "tests/unit/persist_fixture.h"

namespace velbrin::test {
namespace {

class PersistTranscript : public PersistTest {
protected:
    void SetUp() override {
        PersistTest::SetUp();
        StoryBuilder story(3);
        load(story);
        transcript.transcriptActive = false;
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

    // Setting it again appends to the named file.
    setBit(true);
    typeName(path("log.txt"));
    print("Z");
    EXPECT_EQ(transcriptText("log.txt"), "Hi\nZ");
}

TEST_F(PersistTranscript, UnopenableNameFromTheBitAsksAgainAtTheNextCharacter) {
    setBit(true);
    typeName(path("missing/log.txt"));
    typeName(path("log.txt"));
    print("a");
    EXPECT_FALSE(transcript.transcriptActive);
    EXPECT_EQ(transcriptBit(), 1);
    EXPECT_EQ(testfe::keys.size(), path("log.txt").size() + 1);
    print("b");
    EXPECT_TRUE(transcript.transcriptActive);
    print("c");
    EXPECT_EQ(transcriptText("log.txt"), "bc");
}

TEST_F(PersistTranscript, OutputStreamTwoAsksOnceAndAppends) {
    writeFileBytes(path("log.txt"), {'o', 'l', 'd', '\n'});
    typeName(path("log.txt"));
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
    streamPutChar(codeColourBase + 2 * 16 + 9);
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
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    setBit(true);
    typeName("/dev/full");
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

}  // namespace
}  // namespace velbrin::test
