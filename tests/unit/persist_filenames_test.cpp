// The name the file-name prompt offers: from the story file's name, then the last given.
#include <string>

#include "tests/unit/persist_fixture.h"

namespace velbrin::test {
namespace {

class PersistFileNames : public PersistTest {
protected:
    void SetUp() override {
        PersistTest::SetUp();
        StoryBuilder story(5);
        load(story);
    }

    void TearDown() override {
        loaded.storyPath = "story";
        PersistTest::TearDown();
    }

    static std::string offered(FileKind kind) {
        uint8_t buffer[fileNameCapacity];
        offeredFileName(kind, buffer, sizeof buffer);
        return reinterpret_cast<const char*>(buffer);
    }
};

TEST_F(PersistFileNames, StoryNameWithTheExtensionOfEachKind) {
    const struct {
        const char* path;
        const char* saved;
    } cases[] = {
        {"/games/zork1.z3", "zork1.sav"},
        {"zork1.z3", "zork1.sav"},
        {"games/Anchor.v1.z8", "Anchor.v1.sav"},   // only the last extension goes
        {"adventure", "adventure.sav"},
        {"/games/.z5", ".z5.sav"},                 // a hidden file keeps its name
        {"/games/", "story.sav"},                  // no name at all
    };
    for (const auto& c : cases) {
        loaded.storyPath = c.path;
        EXPECT_EQ(offered(FileKind::savedGame), c.saved) << c.path;
    }
    loaded.storyPath = "/games/zork1.z3";
    EXPECT_EQ(offered(FileKind::transcript), "zork1.txt");
    EXPECT_EQ(offered(FileKind::commands), "zork1.rec");
    EXPECT_EQ(offered(FileKind::scrollback), "zork1-scrollback.txt") << "not the transcript's name";
    loaded.storyPath = "/" + std::string(400, 'a') + ".z5";
    EXPECT_EQ(offered(FileKind::savedGame).size(), fileNameCapacity - 1u) << "cut to fit the prompt";
    std::string longest = offered(FileKind::scrollback);
    EXPECT_EQ(longest.size(), fileNameCapacity - 1u);
    EXPECT_EQ(longest.substr(longest.size() - 15), "-scrollback.txt") << "the name is cut, not the extension";
}

TEST_F(PersistFileNames, LastNameGivenForTheSameKindUntilANewStory) {
    loaded.storyPath = "/games/zork1.z3";
    for (const char* typed : {"first.sav", "\x15"}) {   // an erased name is not kept
        typeName(typed);
        askFileName(FileKind::savedGame);
        EXPECT_EQ(offered(FileKind::savedGame), "first.sav");
    }
    EXPECT_EQ(offered(FileKind::transcript), "zork1.txt") << "each kind keeps its own";
    typeName("log");
    EXPECT_STREQ(askFileName(FileKind::transcript), "log");
    EXPECT_EQ(offered(FileKind::transcript), "log");
    resetFileNames();
    EXPECT_EQ(offered(FileKind::savedGame), "zork1.sav");
    EXPECT_EQ(offered(FileKind::transcript), "zork1.txt");
}

}  // namespace
}  // namespace velbrin::test
