// Files the story names: save and restore with a table, a length, a name and a prompt
// write and read raw bytes of memory beside the saved games, under a safe name.
#include <unistd.h>

#include <climits>
#include <cstring>

#include "loop/loop.h"
#include "screen/grid.h"
#include "tests/support/assembler.h"
#include "tests/unit/persist_fixture.h"

namespace velbrin::test {
namespace {

constexpr uint32_t tableAt = 0x0400;
constexpr uint32_t nameAt = 0x0500;
constexpr uint32_t emptyNameAt = 0x0580;   // a length byte of 0
constexpr int result = 16;
constexpr int fromTimer = 23;   // the result of the instruction inside the timed routine
constexpr uint32_t textAt = 0x0600;

std::string safeName(const std::string& name) {
    char out[fileNameCapacity];
    safeStoryDataName(reinterpret_cast<const uint8_t*>(name.data()), name.size(), out);
    return out;
}

TEST(PersistStoryDataName, MadeSafeForTheSavesFolder) {
    const struct {
        std::string name;
        std::string safe;
    } cases[] = {
        {"scores", "scores.aux"},
        {"High-Scores_2", "High-Scores_2.aux"},
        {"my.data", "my.aux"},                     // cut at the first full stop
        {"a.b.c", "a.aux"},
        {"sub/my.data", "submy.aux"},              // no folder survives
        {"/etc/passwd", "etcpasswd.aux"},
        {"../up", "NULL.aux"},                     // nothing before the full stop
        {".aux", "NULL.aux"},
        {"", "NULL.aux"},
        {"? *!", "NULL.aux"},
        {"two words", "twowords.aux"},
        {"caf\xe9\x9b", "caf.aux"},                // only ASCII letters
        {std::string("a\0b", 3), "ab.aux"},
        {std::string(255, 'x'), std::string(251, 'x') + ".aux"},   // fits a folder's name limit
    };
    for (const auto& c : cases) EXPECT_EQ(safeName(c.name), c.safe) << '"' << c.name << '"';
    static_assert(fileNameCapacity - 1 <= NAME_MAX);
}

class PersistStoryData : public PersistTest {
protected:
    void SetUp() override {
        PersistTest::SetUp();
        ASSERT_NE(getcwd(home, sizeof home), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        setSaveDirectory(".");   // the saves' folder: the working directory, as --save-dir . makes it
    }
    void TearDown() override {
        EXPECT_EQ(chdir(home), 0);
        PersistTest::TearDown();
    }

    // A version 5 story whose table holds `fill` (the bytes 1, 2, 3... when 0) and whose
    // name is `name`; it runs `op` with the operands (g(result) gets the result) and quits.
    uint16_t run(const char* op, std::vector<Operand> operands, const std::string& name = "sub/my.data",
                 uint8_t fill = 0) {
        StoryBuilder story(5);
        for (uint32_t i = 0; i < 0x100; ++i) story.byte(tableAt + i, fill ? fill : static_cast<uint8_t>(i + 1));
        story.byte(nameAt, static_cast<uint8_t>(name.size()));
        for (size_t i = 0; i < name.size(); ++i) story.byte(nameAt + 1 + static_cast<uint32_t>(i), static_cast<uint8_t>(name[i]));
        story.global(result, 0xBEEF);
        Asm a(story);
        a.op(op, operands, store(g(result)));
        a.op("quit");
        a.run();
        EXPECT_FALSE(machine.fatalStop) << fatalText();
        return globalValue(result);
    }

    static std::vector<uint8_t> memory(uint32_t at, uint32_t length) {
        return std::vector<uint8_t>(loaded.storyImage + at, loaded.storyImage + at + length);
    }
    static std::vector<uint8_t> counting(uint32_t length) {
        std::vector<uint8_t> bytes(length);
        for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
        return bytes;
    }

    char home[PATH_MAX] = {};
};

TEST_F(PersistStoryData, SavedRawBesideTheSavesAndRestoredIntoClearedMemory) {
    EXPECT_EQ(run("save", {large(tableAt), 100, large(nameAt), 0}), 1);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"submy.aux"}) << "no prompt, no other file";
    EXPECT_EQ(readFileBytes(path("submy.aux")), counting(100));

    EXPECT_EQ(run("restore", {large(tableAt), 100, large(nameAt), 0}, "sub/my.data", 0xEE), 100);
    EXPECT_EQ(memory(tableAt, 100), counting(100));
    EXPECT_EQ(memory(tableAt + 100, 1), std::vector<uint8_t>{0xEE});
    EXPECT_TRUE(testfe::keys.empty() && testfe::waits == 0) << "nothing asked";
}

TEST_F(PersistStoryData, RestoreReadsNoMoreThanAskedAndTheFileAsFarAsItGoes) {
    writeFileBytes(path("submy.aux"), counting(100));
    const struct {
        uint16_t bytes;
        uint16_t read;
    } cases[] = {{40, 40}, {100, 100}, {200, 100}, {0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(run("restore", {large(tableAt), c.bytes, large(nameAt), 0}, "sub/my.data", 0xEE), c.read) << c.bytes;
        std::vector<uint8_t> expected = counting(c.read);
        expected.resize(0x100, 0xEE);
        EXPECT_EQ(memory(tableAt, 0x100), expected) << c.bytes;
    }
}

// Code in dynamic memory that has run is run as restored, not as it was decoded before.
TEST_F(PersistStoryData, RestoredCodeRunsAsRestored) {
    constexpr uint32_t routineAt = 0x0800;
    writeFileBytes(path("code.aux"), {0x00, 0x9B, 9});   // no locals; ret 9
    StoryBuilder story(5);
    story.byte(nameAt, 4).bytes(nameAt + 1, {'c', 'o', 'd', 'e'});
    Asm a(story);
    a.op("call_1s", {large(routineAt / 4)}, store(g(17)));
    a.op("restore", {large(routineAt), 3, large(nameAt)}, store(g(result)));
    a.op("call_1s", {large(routineAt / 4)}, store(g(18)));
    a.op("quit");
    story.setCodeCursor(routineAt);
    a.routine("r", 0);
    a.op("ret", {7});
    a.run();
    EXPECT_EQ(globalValue(result), 3);
    EXPECT_EQ(globalValue(17), 7);
    EXPECT_EQ(globalValue(18), 9);
}

// Every failure stores 0 and leaves memory as it was.
TEST_F(PersistStoryData, FailuresStoreZeroWithMemoryUnchanged) {
    writeFileBytes(path("submy.aux"), counting(100));
    const struct {
        const char* what;
        uint32_t table;
        uint16_t bytes;
        uint32_t name;
    } cases[] = {
        {"no such file", tableAt, 100, emptyNameAt},                      // NULL.aux
        {"a region reaching static memory", staticAt - 99, 100, nameAt},
        {"a region in static memory", staticAt, 1, nameAt},
        {"a region past the story's end", 0x3FF0, 0x20, nameAt},
        {"a name past the story's end", tableAt, 100, 0xFFF0},
    };
    for (const auto& c : cases) {
        StoryBuilder story(5);
        for (uint32_t at = c.table; at < std::min<uint32_t>(c.table + c.bytes, 0x4000); ++at) story.byte(at, 0xEE);
        story.byte(nameAt, 11).bytes(nameAt + 1, {'s', 'u', 'b', '/', 'm', 'y', '.', 'd', 'a', 't', 'a'});
        Asm a(story);
        a.op("restore", {large(c.table), c.bytes, large(c.name), 0}, store(g(result)));
        a.op("quit");
        a.link();
        a.run();
        EXPECT_EQ(globalValue(result), 0) << c.what;
        // The result stored 0 over 0: past the header, memory is the story's own.
        EXPECT_TRUE(std::equal(story.image.begin() + 0x40, story.image.end(), loaded.storyImage + 0x40)) << c.what;
        EXPECT_TRUE(testfe::echoed.empty()) << c.what << ": said " << testfe::echoed;
    }
    // Right up to static memory is dynamic memory still.
    EXPECT_EQ(run("restore", {large(staticAt - 100), 100, large(nameAt), 0}), 100);
    EXPECT_EQ(memory(staticAt - 100, 100), counting(100));

    // A save may read static and high memory, not past the end.
    EXPECT_EQ(run("save", {large(0x3FF0), 0x11, large(nameAt), 0}), 0);
    EXPECT_EQ(readFileBytes(path("submy.aux")), counting(100)) << "the file is as it was";
    EXPECT_EQ(run("save", {large(0x3FF0), 0x10, large(nameAt), 0}), 1);
    EXPECT_EQ(readFileBytes(path("submy.aux")).size(), 0x10u);
    EXPECT_EQ(run("save", {large(tableAt), 100, large(0xFFF0), 0}), 0) << "a name past the end";
    EXPECT_EQ(run("save", {large(tableAt), 0, large(nameAt), 0}), 1);
    EXPECT_EQ(readFileBytes(path("submy.aux")).size(), 0u) << "no bytes: an empty file";
}

TEST_F(PersistStoryData, NoNameOrAnEmptyOneIsNull) {
    EXPECT_EQ(run("save", {large(tableAt), 3, large(emptyNameAt), 0}), 1);
    EXPECT_EQ(run("save", {large(tableAt + 1), 3, 0}), 1);
    EXPECT_EQ(run("save", {large(tableAt + 2), 3}), 1);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"NULL.aux"});
    EXPECT_EQ(readFileBytes(path("NULL.aux")), (std::vector<uint8_t>{3, 4, 5}));
}

// A file that cannot be written or read, other than one not there, is said with the reason.
TEST_F(PersistStoryData, AFolderInTheWayIsSaid) {
    std::filesystem::create_directory(path("submy.aux"));
    EXPECT_EQ(run("save", {large(tableAt), 100, large(nameAt), 0}), 0);
    EXPECT_NE(testfe::echoed.find("[Cannot save to \"submy.aux\": Is a directory.]"), std::string::npos)
        << testfe::echoed;
    EXPECT_EQ(run("restore", {large(tableAt), 100, large(nameAt), 0}, "sub/my.data", 0xEE), 0);
    EXPECT_NE(testfe::echoed.find("[Cannot restore from \"submy.aux\": Is a directory.]"), std::string::npos)
        << testfe::echoed;
    EXPECT_EQ(memory(tableAt, 1), std::vector<uint8_t>{0xEE});
}

TEST_F(PersistStoryData, ThePromptOffersTheSafeSuggestion) {
    const struct {
        const char* keys;
        const char* file;   // null: none written, 0 stored
    } cases[] = {
        {"\r", "submy.aux"},               // Return takes it
        {"Other\r", "Other.aux"},
        {"../up/Other.x\r", "NULL.aux"},   // typed names are made safe the same way
        {"up/Other.x\r", "upOther.aux"},
        {"\x15\r", nullptr},               // an empty name declines
    };
    std::vector<std::string> rowsAtWaits;
    static std::vector<std::string>* record;
    record = &rowsAtWaits;
    for (const auto& c : cases) {
        std::error_code ignored;
        for (const std::string& name : folderEntries()) std::filesystem::remove(path(name), ignored);
        testfe::reset();
        rowsAtWaits.clear();
        testfe::beforeKey = [] { record->push_back(testfe::rowText(grid.cursor.row)); };
        testfe::queueKeys(c.keys);
        EXPECT_EQ(run("save", {large(tableAt), 10, large(nameAt), 1}), c.file ? 1 : 0) << c.keys;
        ASSERT_FALSE(rowsAtWaits.empty());
        EXPECT_EQ(rowsAtWaits[0], "Filename: submy.aux") << c.keys;
        EXPECT_EQ(folderEntries(), c.file ? std::vector<std::string>{c.file} : std::vector<std::string>{}) << c.keys;
    }
    testfe::reset();
    testfe::queueKeys("Other\r");
    EXPECT_EQ(run("save", {large(tableAt), 10, large(nameAt), 1}), 1);
    testfe::queueKeys("\r");
    EXPECT_EQ(run("restore", {large(tableAt), 10, large(nameAt), 1}, "Other", 0xEE), 10);
    EXPECT_EQ(memory(tableAt, 11), [] {
        std::vector<uint8_t> bytes = counting(10);
        bytes.push_back(0xEE);
        return bytes;
    }());
    // The game's saves still offer the story's own name: these files are not saved games.
    uint8_t offered[fileNameCapacity];
    offeredFileName(FileKind::savedGame, offered, sizeof offered);
    EXPECT_STREQ(reinterpret_cast<const char*>(offered), "story.sav");
}

// Inside a timed-input routine a file with no prompt is written; the prompt is not shown
// while the player's own line is being typed, and the save stores 0.
TEST_F(PersistStoryData, InsideATimedRoutineOnlyWithoutAPrompt) {
    for (int prompt : {0, 1}) {
        StoryBuilder story(5);
        story.byte(textAt, 20).byte(nameAt, 2).bytes(nameAt + 1, {'t', static_cast<uint8_t>(prompt ? 'p' : 'n')});
        story.global(fromTimer, 0xBEEF);
        Asm a(story);
        a.op("aread", {large(textAt), 0, 5, fn("tick")}, store(g(result)));
        a.op("quit");
        a.routine("tick", 0);
        a.op("save", {large(tableAt), 4, large(nameAt), prompt}, store(g(fromTimer)));
        a.op("rtrue");
        a.link();
        story.install();
        testfe::reset();
        testfe::queueTimeouts(1);
        testfe::queueKeys("\r");
        runInstructionLoop({2000});
        EXPECT_EQ(globalValue(fromTimer), prompt ? 0 : 1) << prompt;
        EXPECT_EQ(testfe::waits, 1) << prompt << ": no file name was asked for";
    }
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"tn.aux"});
}

}  // namespace
}  // namespace velbrin::test
