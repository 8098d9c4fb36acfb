// The name the file-name prompt offers: from the story file's name, then the last given.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/persist_fixture.h"

namespace velbrin::test {
namespace {

// Checks which file name the prompt offers for each kind of file, and in which folder a typed name
// ends up. The offer is derived from loaded.storyPath until a name is given; that kind then keeps
// the typed name until resetFileNames. The folder test also changes the environment and the chosen
// save directory, which outlive a single test and so are put back. A story must be loaded before
// its folder is asked for, because its release, serial and checksum are part of the folder's name.
class PersistFileNames : public PersistTest {
protected:
    void SetUp() override {
        // The base set-up creates the scratch folder that load writes the story to, so it has to
        // run first.
        PersistTest::SetUp();
        StoryBuilder story(5);
        load(story);
    }

    void TearDown() override {
        // loaded outlives the test, so a path set by one test must not reach the next.
        loaded.storyPath = "story";
        PersistTest::TearDown();
    }

    static std::string offered(FileKind kind) {
        uint8_t buffer[fileNameCapacity];
        offeredFileName(kind, buffer, sizeof buffer);
        // The text is read up to its terminating zero, which leaves fileNameCapacity - 1
        // characters for a name.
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
        // No reload is needed, since the offer is worked out from the path at the time of the
        // call.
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
    // The ending has 15 characters, so the story's name is cut to fileNameCapacity - 16.
    EXPECT_EQ(longest.substr(longest.size() - 15), "-scrollback.txt") << "the name is cut, not the extension";
}

TEST_F(PersistFileNames, LastNameGivenForTheSameKindUntilANewStory) {
    loaded.storyPath = "/games/zork1.z3";
    // The second round sends the erase key and Return, and the offer from the first round has to
    // remain.
    for (const char* typed : {"first.sav", "\x15"}) {   // an erased name is not kept
        typeName(typed);
        askFileName(FileKind::savedGame);
        EXPECT_EQ(offered(FileKind::savedGame), "first.sav");
    }
    EXPECT_EQ(offered(FileKind::transcript), "zork1.txt") << "each kind keeps its own";
    typeName("log");
    // The caller gets the full path, while the next offer shows the name as typed.
    EXPECT_EQ(std::string(askFileName(FileKind::transcript)), filePathFor("log"));
    EXPECT_EQ(offered(FileKind::transcript), "log");
    resetFileNames();
    EXPECT_EQ(offered(FileKind::savedGame), "zork1.sav");
    EXPECT_EQ(offered(FileKind::transcript), "zork1.txt");
}

// XDG_DATA_HOME and HOME as a test sets them, put back after it.
class Environment {
public:
    Environment() {
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // The value is copied because a later setenv may invalidate the pointer from getenv.
            // An empty optional keeps an unset variable apart from one set to an empty string.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    // A copy would reset the variables on its own destruction, possibly while the test still needs
    // its values.
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(PersistFileNames, EachStoryHasAFolderNamedForItAndItsIdentity) {
    StoryBuilder story(5);
    // Release 88 appears in the folder as R88, the checksum 0xA129 as a129 in lower case.
    story.word(0x02, 88).word(header::checksum, 0xA129);
    for (int i = 0; i < 6; ++i) story.byte(0x12 + i, static_cast<uint8_t>("840726"[i]));
    load(story);
    // Has to be created before the first setenv below, or it would save the test's own value.
    Environment environment;
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    const struct {
        const char* path;
        const char* title;   // a Blorb's
        const char* folder;
    } cases[] = {
        {"/games/zork1.z3", "", "zork1-R88-840726-a129"},
        {"/games/Zork I (r88).z3", "", "Zork_I_r88-R88-840726-a129"},   // each run of others one '_'
        {"/games/x.zblorb", "Anchorhead: Special Edition", "Anchorhead_Special_Edition-R88-840726-a129"},
        {"/games/+++.z5", "", "story-R88-840726-a129"},
    };
    for (const auto& c : cases) {
        loaded.storyPath = c.path;
        loaded.title = c.title;
        // A title that is not empty wins over the file name. Runs at the end are dropped, so "Zork
        // I (r88)" ends in r88, and "+++" leaves nothing, so "story" takes its place.
        EXPECT_EQ(saveDirectory(), dir + "/data/velbrin/" + c.folder) << c.path;
    }
    loaded.title.clear();
    loaded.storyPath = "/games/zork1.z3";
    const std::string folder = dir + "/data/velbrin/zork1-R88-840726-a129";
    EXPECT_EQ(filePathFor("slot"), folder + "/slot");
    EXPECT_EQ(filePathFor("sub/slot"), "sub/slot") << "a name with a slash is taken as it is";
    EXPECT_EQ(filePathFor("/tmp/slot"), "/tmp/slot");
    // A relative XDG_DATA_HOME is ignored for HOME's default.
    setenv("XDG_DATA_HOME", "data", 1);
    setenv("HOME", (dir + "/home").c_str(), 1);
    EXPECT_EQ(saveDirectory(), dir + "/home/.local/share/velbrin/zork1-R88-840726-a129");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(saveDirectory(), dir + "/home/.local/share/velbrin/zork1-R88-840726-a129");
    setSaveDirectory((dir + "/chosen").c_str());
    EXPECT_EQ(filePathFor("slot"), dir + "/chosen/slot") << "the folder chosen takes every story's files";
    // Returns to the folder for each story, which the checks below expect.
    setSaveDirectory(nullptr);

    // Made on first use, each new folder private; reading makes none.
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    typeName("slot");
    EXPECT_EQ(std::string(askFileName(FileKind::savedGame, FileUse::read)), folder + "/slot");
    // Asking to read has to come before asking to write, which creates these folders.
    EXPECT_FALSE(std::filesystem::exists(dir + "/data"));
    typeName("slot");
    EXPECT_EQ(std::string(askFileName(FileKind::savedGame, FileUse::write)), folder + "/slot");
    for (const std::string& made : {dir + "/data", dir + "/data/velbrin", folder}) {
        struct stat info;
        // A fatal check, since info is filled in only when stat succeeds.
        ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << made;
        // The mask drops the file type bits and leaves the permissions: 0700 is access for the
        // owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
}

}  // namespace
}  // namespace velbrin::test
