// Addressing, loading, the header, restart, verify, start-up steps and malformed stories.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "loop/loop.h"
#include "machine/state.h"
#include "machine/story.h"
#include "screen/files.h"
#include "screen/grid.h"
#include "screen/output.h"
#include "session/run.h"
#include "session/session.h"
#include "tests/support/assembler.h"
#include "tests/support/helpers.h"
#include "tests/support/shared_stories.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

using namespace velbrin;
using namespace velbrin::test;

namespace {

// Every test starts with the screen set up, as the front ends do before running a story.
class CoreStory : public testing::Test {
protected:
    // Tests that install nothing themselves, such as SetPcNormalisesTheOffset, run on the version
    // 5 story put in here. The others install or load their own over it. The front end is reset
    // last, so a test begins with nothing recorded from the install.
    void SetUp() override {
        StoryBuilder(5).install();
        testfe::reset();
    }
};

// The process id keeps test processes that run side by side from sharing a file. Within one
// process the same name gives the same path, so a test that loops over cases rewrites one file and
// removes it itself.
std::string tempPath(const std::string& name) {
    return testing::TempDir() + "velbrin_core_" + std::to_string(getpid()) + "_" + name;
}

// Opens and loads the file the way the front ends do.
void loadFile(const std::string& path) {
    // ASSERT_TRUE needs a void function and returns from this helper alone. When the open fails
    // loadStory is not called, but the calling test carries on with whatever was loaded before.
    ASSERT_TRUE(openStoryFile(path.c_str())) << path;
    loadStory();
}

// The offset may be negative or reach past a block, and setPC has to carry it into the block
// number. For block 5 and offset -513 the address is 2560 - 513 = 2047, which is 3 * 512 + 511, so
// block 3, offset 511.
TEST_F(CoreStory, SetPcNormalisesTheOffset) {
    struct Case { uint16_t block; int16_t offset; uint16_t wantBlock, wantOffset; };
    const std::vector<Case> cases = {
        {5, -1, 4, 511}, {5, -512, 4, 0}, {5, -513, 3, 511}, {5, 1024, 7, 0},
        {10, -1, 9, 511}, {3, 511, 3, 511}, {0, 512, 1, 0},
    };
    for (const Case& c : cases) {
        setPC(c.block, c.offset);
        EXPECT_EQ(pcBlock(), c.wantBlock) << c.block << ", " << c.offset;
        EXPECT_EQ(pcOffset(), c.wantOffset) << c.block << ", " << c.offset;
    }
}

TEST_F(CoreStory, JumpWrapsTheOffsetSumAtSixteenBits) {
    // A jump at offset 508 of block 100 ends at offset 511, and 511 + 32769 - 2 wraps to
    // -32258: the jump goes back, not forward past the story's end.
    StoryBuilder story(5, 0x10000);
    // The jump is at 51708 and its target at 51200 - 32258 = 18942. Both lie inside the 64 KiB
    // story, and the start address still fits the header's 16-bit word.
    const uint32_t at = 100u * 512 + 508, target = 100u * 512 - 32258;
    story.word(header::startPc, static_cast<uint16_t>(at));
    story.setCodeCursor(at);
    Asm code(story);
    // The instruction takes three bytes, one opcode and a two-byte operand, so the program counter
    // stands at offset 511 when the jump is added. Without the wrap the target would be 51200 +
    // 33278 = 84478, beyond the 65536 bytes of the story.
    code.op("jump", {large(32769)});
    story.setCodeCursor(target);
    code.op("quit");
    code.run(10);
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    // The quit at the target is one byte long, so a program counter just after it shows that the
    // jump landed there and nowhere else.
    EXPECT_EQ(machine.pc, target + 1);
}

TEST_F(CoreStory, WordsStraddleBlocks) {
    StoryBuilder(5).install();
    // 0x3FF is the last byte of block 1, so the high byte goes there and the low byte becomes the
    // first of block 2. The block and offset form (1, 511) has to read the same pair.
    writeWord(0x3FF, 0xABCD);
    EXPECT_EQ(readByte(0x3FF), 0xAB);
    EXPECT_EQ(readByte(0x400), 0xCD);
    EXPECT_EQ(readWord(0x3FF), 0xABCD);
    EXPECT_EQ(readWordAtPos(1, 511), 0xABCD);
}

// The packed address 0x123 is multiplied by 2, 4 or 8 according to version. Versions 6 and 7
// multiply by 4 and add 8 times the header offset: in version 7 the routine is 0x48C + 0x80 =
// 0x50C and the string 0x48C + 0x100 = 0x58C.
TEST_F(CoreStory, PackedAddressesByVersion) {
    struct Case { int version; uint16_t routines, strings; uint32_t routine, string; };
    const std::vector<Case> cases = {
        {3, 0x10, 0x10, 0x246, 0x246},
        {5, 0x10, 0x10, 0x48C, 0x48C},    // offsets are only read in versions 6 and 7
        {7, 0x10, 0x20, 0x50C, 0x58C},
        {6, 0x01, 0x00, 0x494, 0x48C},
        {8, 0x10, 0x10, 0x918, 0x918},
    };
    for (const Case& c : cases) {
        StoryBuilder story(c.version);
        story.word(header::routinesOffset, c.routines).word(header::stringsOffset, c.strings);
        story.install();
        EXPECT_EQ(unpackRoutineAddress(0x123), c.routine) << "version " << c.version;
        EXPECT_EQ(unpackStringAddress(0x123), c.string) << "version " << c.version;
    }
    // The largest packed address in version 8 needs 19 bits, so the multiplication has to be done
    // in 32 bits: 0xFFFF * 8 = 0x7FFF8.
    StoryBuilder(8).install();
    EXPECT_EQ(unpackRoutineAddress(0xFFFF), 0x7FFF8u);   // no 16-bit wrap
}

// One file to build and what loading it should give. The length word counts units of 2, 4 or 8
// bytes by version, so 125 in version 8 states 1000 bytes. A word of 0 states no length.
struct LoadCase {
    const char* name;
    int version;
    uint32_t fileSize;
    uint16_t lengthWord;
    uint32_t blocks;        // expected imageBlocks
    const char* message;    // expected fatal message, or null
};

TEST_F(CoreStory, LoadingSizesTheImage) {
    // Sizes round up to whole 512-byte blocks: 5220 bytes are a little over 10 blocks and give 11.
    // With no length word version 3 goes by the file's size, while versions 1 and 2 get 256 blocks
    // however short the file is. A file shorter than its stated length leaves 0 blocks.
    const std::vector<LoadCase> cases = {
        {"version 3, 700 bytes", 3, 700, 350, 2, nullptr},
        {"version 5, 128 KiB", 5, 131072, 0x8000, 256, nullptr},
        {"version 8, odd length", 8, 1000, 125, 2, nullptr},
        {"a partial last block", 3, 5220, 5220 / 2, 11, nullptr},
        // A file shorter than its header says is refused before anything is read, by
        // however little it falls short.
        {"last bytes missing", 3, 5218, 5220 / 2, 0, "is a damaged story: its header says 5220 bytes, the file has 5218"},
        {"last block missing", 3, 5120, 5632 / 2, 0, "is a damaged story: its header says 5632 bytes, the file has 5120"},
        {"far too short", 5, 2560, 20480 / 4, 0, "is a damaged story: its header says 20480 bytes, the file has 2560"},
        {"far too short, version 8", 8, 2560, 20480 / 8, 0, "is a damaged story: its header says 20480 bytes, the file has 2560"},
        {"version 1 short file", 1, 1536, 0, 256, nullptr},
        {"version 2 short file", 2, 700, 0, 256, nullptr},
        {"no length word", 3, 1000, 0, 2, nullptr},
        {"shorter than a header", 3, 40, 0, 1, "is a damaged story: shorter than its 64-byte header"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(c.fileSize, 0);
        bytes[header::version] = static_cast<uint8_t>(c.version);
        // The guard keeps the two writes inside the vector if a case is too short to hold the
        // length word. The 40-byte case is long enough and gets its zero word written.
        if (c.fileSize > 0x1B) {
            bytes[header::fileLength] = static_cast<uint8_t>(c.lengthWord >> 8);
            bytes[header::fileLength + 1] = static_cast<uint8_t>(c.lengthWord);
        }
        // Static memory then starts right behind the 64-byte header. The condition again keeps the
        // write inside a short file.
        if (c.fileSize > header::staticMemory + 1) bytes[header::staticMemory + 1] = 64;
        bytes[c.fileSize - 1] = 0x77;   // the file's last byte is loaded
        std::string path = tempPath("load");
        writeFileBytes(path, bytes);
        loadFile(path);
        // The file can be closed before the checks, because they look at the loaded image and the
        // machine's state, which closing leaves in place.
        closeStoryFile();
        EXPECT_EQ(loaded.imageBlocks, c.blocks);
        // The image size is whole blocks, not the file's length: the 700-byte file gives 1024.
        EXPECT_EQ(loaded.imageSize, c.blocks * 512);
        if (c.message) {
            EXPECT_TRUE(machine.fatalStop);
            EXPECT_TRUE(fatalText().ends_with(c.message)) << fatalText();
        } else {
            EXPECT_FALSE(machine.fatalStop) << fatalText();
            EXPECT_EQ(loaded.storyImage[c.fileSize - 1], 0x77);
        }
        std::remove(path.c_str());
    }
}

// Files that hold no story to run: each is refused with its name and what it is, and
// nothing runs.
TEST_F(CoreStory, FilesThatAreNoStoryAreRefusedByWhatTheyAre) {
    // Builds a file that differs from the others in its first bytes alone, the rest being one
    // filler value. The size must be at least as large as the start, since std::copy does not
    // check the room it writes into.
    auto filled = [](size_t size, std::initializer_list<uint8_t> start) {
        std::vector<uint8_t> bytes(size, 0xB0);
        std::copy(start.begin(), start.end(), bytes.begin());
        return bytes;
    };
    // The expected text is the tail of the message, so a case may give as little of it as it
    // needs, as version 255 does. Both FORM files are IFF containers and are told apart by the
    // type in bytes 8 to 11.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* what;
    } cases[] = {
        {"version 0", filled(1024, {0}), "is not a Z-machine story or Blorb file (its version number is 0, not 1 through 8)"},
        {"version 9", filled(1024, {9}), "is not a Z-machine story or Blorb file (its version number is 9, not 1 through 8)"},
        {"version 255", filled(1024, {255}), "(its version number is 255, not 1 through 8)"},
        {"empty", {}, "is an empty file"},
        {"saved game", filled(64, {'F', 'O', 'R', 'M', 0, 0, 0, 56, 'I', 'F', 'Z', 'S'}), "is a saved game, not a story"},
        {"own saved game", filled(64, {'I', 'D', 'F', 'Z', 0}), "is a saved game, not a story"},
        {"other IFF", filled(64, {'F', 'O', 'R', 'M', 0, 0, 0, 56, 'A', 'I', 'F', 'F'}), "is an IFF file that is not a Blorb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tempPath("notastory");
        writeFileBytes(path, c.bytes);
        loadFile(path);
        EXPECT_TRUE(machine.fatalStop);
        EXPECT_TRUE(fatalText().starts_with("'" + path + "' ")) << fatalText();
        EXPECT_TRUE(fatalText().ends_with(c.what)) << fatalText();
        EXPECT_EQ(loaded.imageSize, 0u);
        // The count is compared with its value from before the run, since it need not be zero at
        // this point. Starting and running a refused story must leave it unchanged.
        uint64_t before = machine.instructionCount;
        reinitialise(true);
        runInstructionLoop();
        EXPECT_EQ(machine.instructionCount, before);
        closeStoryFile();
        std::remove(path.c_str());
    }
}

// Three loads from the same path: a file longer than its header states, the same file with its
// full length stated, and a short one. Byte 1200 is in the third block and shows after each load
// whether that block was read or cleared.
TEST_F(CoreStory, OnlyTheStatedLengthIsLoadedAndNothingSurvivesAReload) {
    std::vector<uint8_t> big(3 * 512, 0);
    big[header::version] = 5;
    big[header::fileLength + 1] = 0xC0;   // 0xC0 * 4 = 768 bytes: two blocks
    big[1200] = 0x55;
    std::string path = tempPath("stated");
    writeFileBytes(path, big);
    loadFile(path);
    closeStoryFile();
    EXPECT_EQ(loaded.imageBlocks, 2u);
    // The file does hold 0x55 at this position, but 768 stated bytes round up to 1024, so the byte
    // lies behind the loaded part.
    EXPECT_EQ(loaded.storyImage[1200], 0);

    big[header::fileLength] = 0x01;
    big[header::fileLength + 1] = 0x80;   // 0x180 * 4: all three blocks
    writeFileBytes(path, big);
    loadFile(path);
    closeStoryFile();
    EXPECT_EQ(loaded.storyImage[1200], 0x55);

    std::vector<uint8_t> small(512, 0);
    small[header::version] = 5;
    // 0x80 * 4 = 512 bytes, a single block. Reading this story does not reach byte 1200, so the
    // 0x55 of the load before has to be cleared and cannot merely be overwritten.
    small[header::fileLength + 1] = 0x80;
    writeFileBytes(path, small);
    loadFile(path);
    closeStoryFile();
    EXPECT_EQ(loaded.imageBlocks, 1u);
    EXPECT_EQ(loaded.storyImage[1200], 0);
    std::remove(path.c_str());
}

// The state a running story could leave behind is set by hand here, a split screen, the upper
// window, a memory stream and an open transcript, and then a plain story is loaded over it.
TEST_F(CoreStory, NothingOfTheOutputOrTranscriptSurvivesAReload) {
    std::string log = tempPath("reload.log");
    // The test does not close this file itself. It hands the handle to the transcript and expects
    // the pointer to be null after the load.
    transcript.transcriptFile = std::fopen(log.c_str(), "wb");
    ASSERT_NE(transcript.transcriptFile, nullptr);
    transcript.transcriptActive = true;
    output.upperHeight = 3;
    output.splitActive = true;
    output.currentWindow = 1;
    selectOutputStream(3, 0x800);
    output.pageHasText = true;

    std::vector<uint8_t> image(512, 0);
    image[header::version] = 5;
    // The stated length, 0x80 * 4, equals the 512 bytes of the file, so the story is not refused
    // as damaged.
    image[header::fileLength + 1] = 0x80;
    image[header::staticMemory + 1] = 64;
    std::string path = tempPath("reload");
    writeFileBytes(path, image);
    loadFile(path);
    closeStoryFile();
    EXPECT_FALSE(transcript.transcriptActive);
    EXPECT_EQ(transcript.transcriptFile, nullptr);
    EXPECT_EQ(output.upperHeight, 0);
    EXPECT_FALSE(output.splitActive);
    EXPECT_EQ(output.currentWindow, 0);
    EXPECT_FALSE(output.memoryStreamOn);
    EXPECT_FALSE(output.pageHasText);
    std::remove(path.c_str());
    std::remove(log.c_str());
}

// The story's one instruction is a restart, so the header can be looked at twice, after the first
// start and after the restart. The file stays open until the end because the restart reads it
// again.
TEST_F(CoreStory, IdentificationAfterLoadingAndRestartInVersion3) {
    StoryBuilder story(3);
    story.byte(header::flags1, 0x12);   // time game, status line bit set by the file
    Asm code(story);
    code.op("restart");
    std::string path = tempPath("ident3");
    story.writeFile(path);
    loadFile(path);
    reinitialise(true);
    EXPECT_EQ(flags1(), 0x32);       // only the split-screen bit added
    EXPECT_EQ(loaded.storyImage[header::interpreterNumber], 0);  // no interpreter number before a restart
    runInstructionLoop({1});
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    // The restart gives other flags than the first start: the status line bit 0x10 is gone and
    // 0x40 has been added, while 0x02 from the file and the split-screen bit 0x20 are there. That
    // makes 0x62.
    EXPECT_EQ(flags1(), 0x62);
    EXPECT_EQ(loaded.storyImage[header::interpreterNumber], 6) << "IBM PC, not the Apple IIe (2)";
    EXPECT_EQ(loaded.storyImage[header::interpreterVersion], 0x41);
    EXPECT_EQ(readWord(header::standardRevision), 0x0101) << "standard revision 1.1";
    closeStoryFile();
    std::remove(path.c_str());
}

TEST_F(CoreStory, EveryVersionStartsWithStandardRevisionOneOne) {
    for (int version = 1; version <= 8; ++version) {
        StoryBuilder story(version);
        // A different revision is put in the file first, so the check fails if the start leaves
        // the story's own value in place.
        story.word(header::standardRevision, 0x0203);
        story.install();
        reinitialise(true);
        EXPECT_EQ(readWord(header::standardRevision), 0x0101) << "version " << version;
    }
}

TEST_F(CoreStory, IdentificationInVersion5) {
    StoryBuilder story(5);
    // With all bits set by the story, the check of Flags 1 below shows which ones the start clears
    // as well as which it sets.
    story.byte(header::flags1, 0xFF);
    story.install();
    reinitialise(true);
    // The screen as the player sees it: the grid's rows and columns, and the same in units.
    int rows = grid.gridRows, columns = grid.gridColumns;
    // Interpreter 6, the IBM PC: stories draw with the character graphics font for it.
    const uint8_t expected[] = {6, 0x41, static_cast<uint8_t>(rows), static_cast<uint8_t>(columns), 0,
                                static_cast<uint8_t>(columns), 0, static_cast<uint8_t>(rows), 1, 1};
    // These are the bytes from 0x1E to 0x27: interpreter number and version, rows, columns, then
    // width and height in units as words, and the font's size of 1 by 1. The high bytes are
    // expected as 0, so the grid must have fewer than 256 rows and columns.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(loaded.storyImage[0x1E + i], expected[i]) << "byte 0x" << std::hex << 0x1E + i;
    EXPECT_EQ(loaded.storyImage[header::defaultBackground], 9);
    EXPECT_EQ(loaded.storyImage[header::defaultForeground], 2);
    // The story's bits 1 and 6 are kept and 0x9D is set, which gives 0xDF. Bit 5, the sound bit,
    // is the one that the start clears.
    EXPECT_EQ(flags1(), (0xFF & 0x42) | 0x9D) << "timed input is bit 7";
    EXPECT_EQ(readWord(header::standardRevision), 0x0101) << "standard revision 1.1";
}

TEST_F(CoreStory, DefaultColoursAreTheFrontEndsFromVersion5) {
    // The numbers in the header, the true colours in the extension table's words 5 and 6.
    constexpr uint32_t table = 0x0700;
    for (int version : {3, 5, 8}) {
        StoryBuilder story(version);
        // 0xAA and 0xAAAA mark the fields, so that in version 3, where the colours are not
        // reported, the check can tell that nothing was written.
        story.byte(header::defaultBackground, 0xAA);
        story.byte(header::defaultForeground, 0xAA);
        // The table's first word is its count. It has to be 6 for words 5 and 6, at table + 10 and
        // table + 12, to belong to the table.
        story.word(header::extensionTable, table).word(table, 6).word(table + 10, 0xAAAA).word(table + 12, 0xAAAA);
        story.install();
        // The foreground comes before the background in both pairs of arguments. The values must
        // reach the header at once, as the first pass of the loop below checks them before any
        // start.
        reportDefaultColours(9, 2, 0x7BDE, 0x0421);   // light grey text on a dark grey page
        bool v5 = version >= 5;
        uint8_t background = v5 ? 2 : 0xAA, foreground = v5 ? 9 : 0xAA;
        uint16_t trueForeground = v5 ? 0x7BDE : 0xAAAA, trueBackground = v5 ? 0x0421 : 0xAAAA;
        for (const char* when : {"reported", "after a restart"}) {
            EXPECT_EQ(loaded.storyImage[header::defaultBackground], background) << "version " << version << " " << when;
            EXPECT_EQ(loaded.storyImage[header::defaultForeground], foreground) << "version " << version << " " << when;
            EXPECT_EQ(readWord(table + 10), trueForeground) << "version " << version << " " << when;
            EXPECT_EQ(readWord(table + 12), trueBackground) << "version " << version << " " << when;
            reinitialise(true);   // a restart reports them again
        }
        // The reported colours outlast the story, as the restart above relies on. Black on white
        // is put back here because other tests, such as IdentificationInVersion5, expect it.
        reportDefaultColours(2, 9, 0x0000, 0x7FFF);
    }
}

TEST_F(CoreStory, Flags2OffersNoPicturesMouseOrSoundFromVersion5) {
    for (int version : {3, 4, 5, 8}) {
        StoryBuilder story(version);
        story.word(header::flags2, 0xFFFF);
        story.install();
        reinitialise(true);
        // 0xFF57 is 0xFFFF without bits 3, 5 and 7, the story's requests for pictures, the mouse
        // and sounds. Before version 5 the word is left as the story has it.
        EXPECT_EQ(readWord(header::flags2), version >= 5 ? 0xFF57 : 0xFFFF) << "version " << version;
    }
}

// Without sounds to play only the two bleeps sound: version 6 finds Flags 1 bit 5 clear, and
// from version 5 Flags 2 bit 7 (the story's request for sounds) is cleared. With them, version
// 6 finds the bit set and from version 5 the story's request is kept, and not made.
TEST_F(CoreStory, SoundsBeyondTheBleepsAreOfferedOnlyWhenAvailable) {
    for (bool available : {false, true}) {
        soundAvailable = available;
        for (int version : {4, 5, 6, 8}) {
            // The two requests differ in bit 7 alone. The second one shows that available sounds
            // do not set the bit for a story that did not ask for them.
            for (uint16_t request : {0x00FF, 0x007F}) {
                StoryBuilder story(version);
                story.byte(header::flags1, 0xFF).word(header::flags2, request);
                story.install();
                reinitialise(true);
                const char* why = available ? "available" : "none";
                EXPECT_EQ(flags1() & 0x20, available && version == 6 ? 0x20 : 0) << "version " << version << " " << why;
                // In version 5 with sounds available a request of 0x00FF keeps 0x80 and 0x007F
                // stays at 0; with none available both give 0. Version 4 keeps its bit either way.
                EXPECT_EQ(readWord(header::flags2) & 0x80, version < 5 || available ? request & 0x80 : 0)
                    << "version " << version << " " << why << " request " << request;
            }
        }
    }
    // The flag is global and outlives the story, so it is put back for the tests that expect no
    // sounds, such as the one on Flags 2 above.
    soundAvailable = false;
}

TEST_F(CoreStory, TheHeaderExtensionTableGetsOnlyTheWordsItHas) {
    constexpr uint32_t table = 0x0700;
    // The header's pointer to the table, the table's count word, and the seven words expected at
    // the table's place afterwards, the count first.
    struct Case { uint32_t at; uint16_t count; std::vector<uint16_t> expected; };
    const std::vector<Case> cases = {
        // Mouse x and y and Flags 3 are written as 0; the Unicode table address is the story's;
        // the default colours are black text (0x0000) on a white page (0x7FFF).
        {table, 6, {6, 0, 0, 0xAAAA, 0, 0x0000, 0x7FFF}},
        {table, 5, {5, 0, 0, 0xAAAA, 0, 0x0000, 0xAAAA}},
        {table, 4, {4, 0, 0, 0xAAAA, 0, 0xAAAA, 0xAAAA}},
        {table, 3, {3, 0, 0, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA}},
        {table, 1, {1, 0, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA}},
        {table, 0, {0, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA}},
        {0, 6, {6, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA}},   // no table
    };
    for (const Case& c : cases) {
        StoryBuilder story(5);
        story.word(header::extensionTable, static_cast<uint16_t>(c.at));
        // The words are filled in at the same place even when the header points to no table. The
        // last case can then show that this memory stays untouched.
        story.word(table, c.count);
        for (uint32_t w = 1; w <= 6; ++w) story.word(table + 2 * w, 0xAAAA);
        story.install();
        reinitialise(true);
        for (uint32_t w = 0; w <= 6; ++w)
            EXPECT_EQ(readWord(table + 2 * w), c.expected[w]) << "count " << c.count << ", word " << w;
    }
    // A table at the story's end: what lies inside is written, the run goes on.
    StoryBuilder story(5);
    // The table has just two words inside the story, its count and word 1, though the count claims
    // 65535. Word 1 must be cleared and the words beyond the end skipped without a fatal stop.
    uint32_t last = static_cast<uint32_t>(story.image.size()) - 4;
    story.word(header::extensionTable, static_cast<uint16_t>(last));
    story.word(last, 0xFFFF);
    story.word(last + 2, 0xAAAA);
    story.install();
    reinitialise(true);
    EXPECT_FALSE(machine.fatalStop);
    EXPECT_EQ(readWord(last + 2), 0);
}

TEST_F(CoreStory, AMonochromeDisplayIsReportedFromVersion5) {
    struct Case { int version; bool colour; uint8_t flags1; };
    // Bit 0 of Flags 1 is the colour bit, so 0x9D becomes 0x9C without colour. Version 4 shows
    // 0x9D even on a display without colour.
    for (Case c : {Case{5, false, 0x9C}, Case{8, false, 0x9C}, Case{5, true, 0x9D}, Case{4, false, 0x9D}}) {
        StoryBuilder story(c.version);
        story.install();
        // The flag has to be set before reinitialise, which writes Flags 1 from it. It is global,
        // so the test sets it back at its end.
        displayHasColour = c.colour;
        reinitialise(true);
        EXPECT_EQ(flags1(), c.flags1) << "version " << c.version;
    }
    displayHasColour = true;
}

TEST_F(CoreStory, Flags2Accessors) {
    StoryBuilder story(5);
    story.word(header::flags2, 0x0104);
    story.install();
    setTranscriptBit(1);
    // Written straight into the image, as a story's own store would change it. Starting from
    // 0x0104, the transcript bit gives 0x0105 and this bit 0x0107.
    loaded.storyImage[header::flags2Low] |= 2;   // the story asks for fixed pitch
    EXPECT_EQ(readWord(header::flags2), 0x0107);
    EXPECT_EQ(transcriptBit(), 1);
    EXPECT_EQ(fixedPitchBit(), 1);
    setTranscriptBit(0);
    EXPECT_EQ(readWord(header::flags2), 0x0106);
    markTranscriptFailure();
    // A failed transcript replaces the whole word: 0x0106 becomes 0x0400, so the fixed-pitch bit
    // and the story's other bits are gone too.
    EXPECT_EQ(readWord(header::flags2), 0x0400);
    setScreenSize(24, 80);
    EXPECT_EQ(screenRows(), 24);
    EXPECT_EQ(loaded.storyImage[header::screenRows], 24);
}

TEST_F(CoreStory, RestartRereadsDynamicMemoryAndKeepsTheScreenSize) {
    // Flags 2 comes back from the file but for the fixed-pitch bit (and the transcript
    // bit), which stay as the story set them.
    struct Case { uint16_t inFile, setByStory, afterRestart; };
    // In the first case the file has the fixed-pitch bit and the story clears it: the restart
    // takes 0x0100 from the file and leaves the bit clear. In the second the story sets the bit,
    // and it is added to the file's 0x0100.
    for (const Case& c : {Case{0x0102, 0x0000, 0x0100}, Case{0x0100, 0x0002, 0x0102}}) {
        SCOPED_TRACE(c.setByStory);
        StoryBuilder story(5);
        story.word(header::flags2, c.inFile);
        story.global(16, 1);
        story.byte(test::staticAt + 4, 9);
        Asm code(story);
        // The push leaves a value on the stack, so that the depths checked at the end show whether
        // the restart set the stack back.
        code.op("push", {small(5)});
        code.op("store", {small(16), small(7)});
        code.op("storew", {small(0), small(8), c.setByStory});   // Flags 2
        code.op("restart");
        std::string path = tempPath("restart");
        story.writeFile(path);
        loadFile(path);
        // This size is set after loading and is not in the file. The restart reads the header
        // again from the file, so the size has to be written back into it.
        setScreenSize(40, 100);
        reinitialise(true);
        // The file has 9 here. If the restart read more than dynamic memory, the 9 would come back
        // in place of the 3.
        loaded.storyImage[test::staticAt + 4] = 3;   // what only the interpreter could write
        // Three steps run the push, the store and the storew, and stop in front of the restart.
        // The story's own changes can be checked before the single step that undoes them.
        runInstructionLoop({3});
        EXPECT_EQ(globalValue(16), 7);
        EXPECT_EQ(readWord(header::flags2), c.setByStory);
        runInstructionLoop({1});
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(globalValue(16), 1);
        EXPECT_EQ(readWord(header::flags2), c.afterRestart);
        EXPECT_EQ(readByte(test::staticAt + 4), 3);   // static memory is not read again
        EXPECT_EQ(loaded.storyImage[header::screenRows], 40);
        EXPECT_EQ(loaded.storyImage[header::screenColumns], 100);
        EXPECT_EQ(loaded.storyImage[header::screenWidthUnits + 1], 100);
        EXPECT_EQ(loaded.storyImage[header::screenHeightUnits + 1], 40);
        EXPECT_EQ(machine.pc, code.start());
        EXPECT_EQ(stackDepth(), 1);
        EXPECT_EQ(frameDepth(), 1);
        closeStoryFile();
        std::remove(path.c_str());
    }
}

// From version 4 a story starts on a clear screen, unsplit, with the lower window selected
// and its cursor at the top left (version 4: the bottom left); a restart starts it so
// again. Versions 1 to 3 keep what the screen shows.
TEST_F(CoreStory, StartAndRestartClearTheScreenFromVersion4) {
    struct Case {
        int version;
        bool cleared;
        int row;   // where the story's first text goes, after the start and after a restart
    };
    // Version 3's cursor stays where it was, on row 10.
    for (const Case& c : {Case{3, false, 10}, Case{4, true, 23}, Case{5, true, 0}, Case{8, true, 0}}) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        StoryBuilder story(c.version);
        Asm code(story);
        // Five instructions come before the restart. They put text on the screen, split it and
        // select the upper window, so that the restart has all of this to undo.
        code.op("print", {}, text("First"));
        code.op("new_line");
        code.op("split_window", {2});
        code.op("set_window", {1});
        code.op("print", {}, text("up"));
        code.op("restart");
        std::string path = tempPath("start");
        story.writeFile(path);
        loadFile(path);
        // What the screen shows before: a banner, say, and the cursor below it.
        moveCursor(0, 5);
        for (char ch : std::string("Banner")) gridPutChar(static_cast<uint8_t>(ch));
        moveCursor(0, 10);
        // Nothing but this start lies between drawing the banner and the checks that follow, so it
        // alone decides whether row 5 still has its text.
        reinitialise(true);
        EXPECT_EQ(testfe::rowText(5).empty(), c.cleared);
        EXPECT_EQ(output.currentWindow, 0);
        EXPECT_EQ(grid.cursor.fixedLayer, 0);
        EXPECT_EQ(grid.cursor.column, 0);
        EXPECT_EQ(grid.cursor.row, c.row);
        if (c.cleared) {
            EXPECT_EQ(output.upperHeight, 0);
        }
        runInstructionLoop({1});
        // Printed text is held back for wrapping, so it has to be flushed before the grid shows
        // it.
        flushAllOutput();
        EXPECT_EQ(testfe::rowText(c.row), "First");
        // Five more steps: the new line, the split, the window change, the second print and the
        // restart itself. The program counter is then back at the first instruction, before any
        // text is printed again.
        runInstructionLoop({5});
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        ASSERT_EQ(machine.pc, code.start()) << "the restart ran";
        EXPECT_EQ(output.currentWindow, 0);
        EXPECT_EQ(grid.cursor.fixedLayer, 0);
        if (c.cleared) {
            for (int r = 0; r < grid.gridRows; ++r) EXPECT_EQ(testfe::rowText(r), "") << "row " << r;
            EXPECT_EQ(output.upperHeight, 0);
            EXPECT_EQ(grid.cursor.column, 0);
            EXPECT_EQ(grid.cursor.row, c.row);
        } else {
            EXPECT_EQ(testfe::rowText(5), "Banner") << "version 3 keeps the screen";
        }
        closeStoryFile();
        std::remove(path.c_str());
    }
}

// A story refused at loading is not cleared away at the start: its message stays.
TEST_F(CoreStory, AFailedLoadsMessageStaysOnTheScreen) {
    StoryBuilder story(5);
    story.word(header::startPc, 0xF000);   // outside the story
    std::string path = tempPath("refused");
    story.writeFile(path);
    // The front end is reset before the load, not after it, because the load itself puts the
    // message on the screen that is searched below.
    testfe::reset();
    loadFile(path);
    ASSERT_TRUE(machine.haltRequested);
    runStory();
    bool shown = false;
    for (int r = 0; r < grid.gridRows; ++r) shown |= testfe::rowText(r).find("damaged") != std::string::npos;
    EXPECT_TRUE(shown) << testfe::echoed;
    std::remove(path.c_str());
}

// The banner comes after the start's clear, so a version 4 or later story shows it above
// its own first text.
TEST_F(CoreStory, TheBannerStaysOnTheFirstScreen) {
    for (int version : {3, 5}) {
        SCOPED_TRACE(version);
        StoryBuilder story(version);
        Asm code(story);
        code.op("print", {}, text("First"));
        code.op("new_line");
        code.op("quit");
        std::string path = tempPath("banner");
        story.writeFile(path);
        testfe::reset();
        loadFile(path);
        LoopOptions options;
        options.banner = true;
        runStory(options);
        std::string shown;
        // The rows are joined from top to bottom, so an earlier position in the string means a
        // higher place on the screen. The comparison of the two positions rests on that.
        for (int r = 0; r < grid.gridRows; ++r) shown += testfe::rowText(r) + "\n";
        size_t banner = shown.find("by the Velbrin authors");
        ASSERT_NE(banner, std::string::npos) << shown;
        EXPECT_LT(banner, shown.find("First")) << shown;
        std::remove(path.c_str());
    }
}

TEST_F(CoreStory, RestartWithoutTheStoryFileStops) {
    StoryBuilder story(5);
    Asm code(story);
    code.op("restart");
    // The story is run from memory without being loaded from a file. The restart therefore finds
    // nothing to read dynamic memory from and ends in a fatal stop.
    code.run();
    EXPECT_TRUE(machine.fatalStop);
    EXPECT_EQ(fatalText(), "Failed to Seek required Blocks at 0x2000");
}

// A story whose code changes dynamic memory, then runs verify; where it passes, g17 is 1.
StoryBuilder verifyingStory(uint32_t size) {
    StoryBuilder story(5, size);
    Asm code(story);
    // This changes a byte that the checksum covers. A verify that summed memory instead of the
    // file would then come to a different sum and not branch.
    code.op("store", {small(16), small(7)});
    code.op("verify", {}, branch("passes"));
    code.op("quit");
    code.label("passes");
    code.op("store", {small(17), small(1)});
    code.op("quit");
    // The branch goes forward to a label that is defined after it. It has to be resolved here,
    // because callers write the returned story to a file without using this assembler again.
    code.link();
    return story;
}

// Adds the bytes from 64 up to the end, modulo 65536. The header is left out, so the checksum word
// can be written afterwards without changing the sum it holds. An end beyond the image stops at
// the image.
uint16_t checksumOf(const std::vector<uint8_t>& image, uint32_t end) {
    uint16_t sum = 0;
    for (uint32_t i = 64; i < end && i < image.size(); ++i) sum = static_cast<uint16_t>(sum + image[i]);
    return sum;
}

// Runs the story from a file and tells whether verify branched. The file stays open until the loop
// is done, since verify reads it. The check of variable 16 makes sure that memory had really been
// changed before the sum was taken.
bool verifyBranches(const StoryBuilder& story) {
    std::string path = tempPath("verify");
    story.writeFile(path);
    loadFile(path);
    reinitialise(true);
    runInstructionLoop({100});
    closeStoryFile();
    std::remove(path.c_str());
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_TRUE(machine.haltRequested);
    EXPECT_EQ(globalValue(16), 7);
    return globalValue(17) == 1;
}

TEST_F(CoreStory, VerifySumsTheFileNotMemory) {
    StoryBuilder good = verifyingStory(0x4000);
    // Two bytes far up in the story, one of them the very last, so the sum is right only if verify
    // reads through to the stated end.
    good.byte(0x3000, 0xC8).byte(0x3FFF, 0x11);
    good.word(header::checksum, checksumOf(good.image, 0x4000));
    EXPECT_TRUE(verifyBranches(good));

    // The copy differs from the good story in its checksum word alone. That word is in the header
    // and not part of the sum, so the mismatch is exactly 1.
    StoryBuilder bad = good;
    bad.word(header::checksum, static_cast<uint16_t>(checksumOf(good.image, 0x4000) + 1));
    EXPECT_FALSE(verifyBranches(bad));
}

TEST_F(CoreStory, AFileThatEndsEarlyNeverGetsToVerify) {
    // The header claims 0x100 bytes more than the file holds, which would sum to zero: the
    // story is refused at loading, so nothing runs that could pass verify.
    StoryBuilder story = verifyingStory(0x4000);
    // 0x4100 / 4 is the length word for 16640 bytes, while the file has 0x4000 = 16384. The
    // checksum below would match, so the refusal can come from the length alone.
    story.word(header::fileLength, 0x4100 / 4);
    story.word(header::checksum, checksumOf(story.image, 0x4000));
    std::string path = tempPath("verify");
    story.writeFile(path);
    loadFile(path);
    EXPECT_EQ(fatalText(), "'" + path + "' is a damaged story: its header says 16640 bytes, the file has 16384");
    reinitialise(true);
    EXPECT_EQ(runInstructionLoop({100}), 0u);
    closeStoryFile();
    std::remove(path.c_str());
}

TEST_F(CoreStory, Version6StartsInItsMainRoutine) {
    StoryBuilder story(6);
    story.setCodeCursor(0x2400);
    Asm code(story);
    // In version 6 this header word holds the packed address of the main routine, not the byte
    // address of the first instruction. The routine has two locals, and the start must set up a
    // frame for them.
    story.word(header::startPc, code.routine("main", 2));
    code.op("store", {small(2), small(42)});   // local 2
    code.op("quit");
    story.install();
    reinitialise(true);
    runInstructionLoop({10});
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(frameDepth(), 1);
    // Local 2 lies two words below the frame pointer. With two locals and nothing pushed, the top
    // of the stack is that same word, as the next line checks.
    EXPECT_EQ(valueStack[machine.framePointer - 2], 42);
    EXPECT_EQ(machine.stackTop, machine.framePointer - 2);
}

TEST_F(CoreStory, StartUpStepsReportProblemsOnStandardError) {
    testing::internal::CaptureStderr();
    printUsage("velbrin");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Usage: velbrin gamefile [xoptions]\n");

    std::string missing = tempPath("does-not-exist");
    testing::internal::CaptureStderr();
    // The message names the program without its directory: the path given here ends in velbrin,
    // and that is what the expected text starts with.
    EXPECT_FALSE(openStoryOrReport("/usr/local/bin/velbrin", missing.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velbrin: cannot open story file '" + missing + "': No such file or directory\n");

    testing::internal::CaptureStderr();
    // On Linux a directory can be opened for reading, and it is the read that fails. It has to be
    // reported here all the same, before anything tries to load it.
    EXPECT_FALSE(openStoryOrReport("velbrin-batch", testing::TempDir().c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Is a directory"), std::string::npos);
}

TEST_F(CoreStory, RunStoryEndsWithTheClosingPromptAndClosesTheFile) {
    StoryBuilder story(5);
    Asm code(story);
    code.op("push", {small(1)});
    code.op("quit");
    std::string path = tempPath("runstory");
    story.writeFile(path);
    story.install();   // a sized screen, as after the window is created
    testfe::reset();
    // The closing prompt waits for a key, so one is queued before the run. The empty queue
    // afterwards shows that the prompt took it.
    testfe::queueKeys("x");
    loadFile(path);
    uint64_t before = machine.instructionCount;
    runStory();
    EXPECT_EQ(machine.instructionCount - before, 2u);
    EXPECT_FALSE(machine.fatalStop);
    // The test does not call closeStoryFile: runStory has to close the file itself once the story
    // has ended.
    EXPECT_TRUE(loaded.storyFile.empty());
    EXPECT_TRUE(testfe::keys.empty());
    EXPECT_NE(testfe::echoed.find("Velbrin has terminated - press any key to quit"), std::string::npos)
        << testfe::echoed;
    std::remove(path.c_str());
}

TEST_F(CoreStory, RunStoryShowsAFailedLoad) {
    std::vector<uint8_t> bytes(600, 0);
    bytes[header::version] = 9;
    std::string path = tempPath("runbad");
    writeFileBytes(path, bytes);
    testfe::reset();
    loadFile(path);
    uint64_t before = machine.instructionCount;
    runStory();
    EXPECT_EQ(machine.instructionCount, before);
    size_t message = testfe::echoed.find("is not a Z-machine story");
    size_t closing = testfe::echoed.find("Velbrin has terminated");
    EXPECT_NE(message, std::string::npos) << testfe::echoed;
    EXPECT_NE(closing, std::string::npos) << testfe::echoed;
    // Both texts must appear, with the reason for the refusal ahead of the closing line, so the
    // player can read it before the key press ends the program.
    EXPECT_LT(message, closing);
    std::remove(path.c_str());
}

TEST_F(CoreStory, VerifyPassesOnTheSharedStories) {
    NEED_SHARED_STORIES("zork1.z3", "czech.z5");
    for (const char* name : {"zork1.z3", "czech.z5"}) {
        SCOPED_TRACE(name);
        loadFile(sharedStory(name));
        ASSERT_FALSE(machine.fatalStop) << fatalText();
        // Written over memory only, near its end: verify reads the file.
        StoryBuilder patch(storyVersion(), loaded.imageSize);
        patch.setCodeCursor(loaded.imageSize - 16);
        Asm code(patch);
        code.op("verify", {}, branch("passes"));
        code.op("quit");
        code.label("passes");
        code.op("quit");
        code.runInPlace(10);
        EXPECT_FALSE(machine.fatalStop) << fatalText();
        // Both ways end in a quit, so a clean stop proves nothing by itself. The program counter
        // tells them apart: just behind the label's quit means that verify branched.
        EXPECT_EQ(machine.pc, code.address("passes") + 1);
        closeStoryFile();
    }
}

TEST_F(CoreStory, TruncatedSharedStoriesReportAndRunNothing) {
    NEED_SHARED_STORIES("zork1.z3", "czech.z5");
    for (const char* name : {"zork1.z3", "czech.z5"}) {
        SCOPED_TRACE(name);
        std::ifstream in(sharedStory(name), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.resize(bytes.size() / 2);
        std::string path = tempPath("truncated");
        writeFileBytes(path, bytes);
        loadFile(path);
        // The length word counts 2-byte units up to version 3 and 4-byte units here otherwise,
        // which covers the version 3 and version 5 stories used. Halving the file leaves this
        // stated length as it was.
        unsigned stated = (bytes[header::fileLength] << 8 | bytes[header::fileLength + 1]) * (bytes[0] <= 3 ? 2 : 4);
        char expected[160];
        std::snprintf(expected, sizeof expected, "'%s' is a damaged story: its header says %u bytes, the file has %zu",
                      path.c_str(), stated, bytes.size());
        EXPECT_EQ(fatalText(), expected);
        uint64_t before = machine.instructionCount;
        reinitialise(true);
        runInstructionLoop();
        EXPECT_EQ(machine.instructionCount, before);
        closeStoryFile();
        std::remove(path.c_str());
    }
}

TEST_F(CoreStory, RandomStoriesEndCleanly) {
    // Random headers and code: every run ends (halt or step limit) without leaving memory.
    // Random code may save or open a transcript: keep any such file out of the source tree.
    char folder[] = "/tmp/velbrin_core_fuzz_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // With a null buffer getcwd allocates the string itself, which is why it is freed at the end,
    // after the last use in chdir.
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(folder), 0);
    // The seed is fixed, and the standard defines the numbers this generator yields. A failing
    // round number therefore names the same story on the next run.
    std::mt19937 generator(20240601);
    for (int round = 0; round < 400; ++round) {
        int version = 1 + static_cast<int>(generator() % 8);
        uint32_t size = 64 + generator() % 0x3000;
        StoryBuilder story(version, size);
        story.image.resize(size);
        // The random bytes cover the header too, so its length word may claim more than the file
        // holds. Such a story is refused, and its round ends with the halt requested and nothing
        // run. The version and the start address are then set to chosen values.
        for (uint32_t i = 1; i < size; ++i) story.image[i] = static_cast<uint8_t>(generator());
        story.image[header::version] = static_cast<uint8_t>(version);
        story.word(header::startPc, static_cast<uint16_t>(0x40 + generator() % (size - 0x40)));
        std::string path = tempPath("fuzz");
        story.writeFile(path);
        testfe::reset();
        loadFile(path);
        reinitialise(true);
        uint64_t ran = runInstructionLoop({10000});
        // A run may end in two ways: the story halted, or it used up all 10000 steps. Anything
        // else means that the loop stopped early without a halt.
        EXPECT_TRUE(machine.haltRequested || ran == 10000u) << "round " << round;
        EXPECT_GE(machine.stackTop, 0);
        // The top of the stack may equal the number of words, one past the last. The frame pointer
        // has the stricter limit below and must be an index inside the stack.
        EXPECT_LE(machine.stackTop, stackWords);
        EXPECT_GE(machine.framePointer, 0);
        EXPECT_LT(machine.framePointer, stackWords);
        closeStoryFile();
        std::remove(path.c_str());
    }
    // The working directory is put back before the folder is removed, so the process does not stay
    // in a directory that no longer exists.
    ASSERT_EQ(chdir(previous), 0);
    free(previous);
    std::string cleanup = std::string("rm -rf ") + folder;
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

}  // namespace
