// Opening stories: Blorb files, the story kept in memory, pipes and devices, damaged headers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "loop/loop.h"
#include "machine/blorb.h"
#include "machine/state.h"
#include "machine/story.h"
#include "persist/persist.h"
#include "session/run.h"
#include "session/session.h"
#include "tests/support/assembler.h"
#include "tests/support/helpers.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

using namespace velbrin;
using namespace velbrin::test;

namespace {

// Gives each test a scratch folder that exists before the first load and is gone afterwards, so a
// test may write, damage or delete story files without touching another's. The assertions on
// titles and messages depend on the file names the tests choose inside that folder.
class CoreLoad : public testing::Test {
protected:
    // A plain version 5 story is installed and the test front end reset before each test, so that
    // no keys, output or story state left by an earlier test can satisfy a check in this one.
    void SetUp() override {
        StoryBuilder(5).install();
        testfe::reset();
        // The process id keeps test processes that run at the same time in separate folders. Tests
        // within one process share the name, which is why TearDown has to remove the folder.
        dir = testing::TempDir() + "velbrin_load_" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
    }
    void TearDown() override {
        // The story is closed before its folder goes. The single quotes in the command below keep
        // a temporary path that contains spaces as one shell word.
        closeStoryFile();
        std::string cleanup = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(cleanup.c_str()), 0);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Writes the bytes and loads them as the front ends do.
    void load(const std::string& name, const std::vector<uint8_t>& bytes) {
        writeFileBytes(path(name), bytes);
        // A failed ASSERT returns from this helper alone: loadStory is then skipped, but the
        // calling test carries on. A story that opens and is then refused does not fail here;
        // callers look at machine.fatalStop and fatalText for that.
        ASSERT_TRUE(openStoryFile(path(name).c_str()));
        loadStory();
    }

    std::string dir;
};

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

void putWord32(std::vector<uint8_t>& out, uint32_t value) {
    // Most significant byte first, as Blorb numbers are stored: 0x01020304 is appended as 01 02 03
    // 04.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void putId(std::vector<uint8_t>& out, const char* id) {
    // Exactly four characters are taken, so a shorter chunk type must be padded with a space by
    // the caller, as in "PNG " or "Snd ".
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}

// One chunk of a Blorb; those with a usage are entered in the resource index.
struct Part {
    const char* id;
    // The chunk's contents without header or pad byte; makeBlorb adds both.
    std::vector<uint8_t> data;
    // Null leaves the chunk out of the index while it is still written to the file, which is how
    // the tests make decoys and metadata chunks.
    const char* usage = nullptr;
    uint32_t number = 0;   // the resource number of its index entry
};

// FORM/IFRS: the resource index first, then the chunks, each padded to an even length.
std::vector<uint8_t> makeBlorb(const std::vector<Part>& parts) {
    uint32_t indexed = 0;
    for (const Part& p : parts) indexed += p.usage != nullptr;
    // File offset of the first chunk after the index: 12 bytes of FORM header, 8 of RIdx header, 4
    // for the entry count and 12 for each entry. It must be known before the loop, because entries
    // hold absolute offsets. Two indexed parts give 12 + 8 + 4 + 24 = 48.
    uint32_t at = 12 + 8 + 4 + 12 * indexed;
    std::vector<uint8_t> index;
    putWord32(index, indexed);
    std::vector<uint8_t> chunks;
    for (const Part& p : parts) {
        if (p.usage) {
            putId(index, p.usage);
            putWord32(index, p.number);
            // An entry points at the chunk's header, so it is written before the chunk is
            // appended. With two entries, a 301-byte picture starts at 48 and takes 8 + 301 + 1
            // bytes, so the chunk after it starts at 358.
            putWord32(index, at + static_cast<uint32_t>(chunks.size()));
        }
        putId(chunks, p.id);
        // The stated size leaves out the pad byte: 301 bytes of data are followed by one zero but
        // still declared as 301. A reader has to round up itself to find the next chunk.
        putWord32(chunks, static_cast<uint32_t>(p.data.size()));
        chunks.insert(chunks.end(), p.data.begin(), p.data.end());
        if (p.data.size() % 2) chunks.push_back(0);
    }
    std::vector<uint8_t> file;
    putId(file, "FORM");
    // The FORM length counts what follows the length field: 4 bytes for IFRS, 8 for the RIdx
    // header, then the index and the chunks. The whole file is therefore 8 bytes longer than this
    // number.
    putWord32(file, static_cast<uint32_t>(4 + 8 + index.size() + chunks.size()));
    putId(file, "IFRS");
    putId(file, "RIdx");
    putWord32(file, static_cast<uint32_t>(index.size()));
    file.insert(file.end(), index.begin(), index.end());
    file.insert(file.end(), chunks.begin(), chunks.end());
    return file;
}

// Wraps the given fields in the smallest surrounding record the tests need, so a case states just
// its title or author. The text goes in unescaped; a caller that wants an ampersand in a title
// writes the entity.
std::vector<uint8_t> iFiction(const std::string& bibliographic) {
    return bytesOf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ifindex version=\"1.0\">\n<story>\n"
                   "<identification><format>zcode</format></identification>\n<bibliographic>\n" +
                   bibliographic + "\n</bibliographic>\n</story>\n</ifindex>\n");
}

// A story of an odd length (the chunk gets a pad byte) that stores 42 in g16 and quits.
StoryBuilder answeringStory() {
    // 0x3001 bytes is odd, so a loader that kept the pad byte would yield an image one byte too
    // long, and the comparison in expectRuns would catch it.
    StoryBuilder story(5, 0x3001);
    Asm code(story);
    code.op("store", {small(16), small(42)});
    code.op("quit");
    code.link();
    return story;
}

// To be called right after load. It first compares the loaded bytes with the whole image, which
// shows that the right chunk was taken at its exact length, then runs it. The story needs two
// instructions, so the limit of 100 matters just when something goes wrong.
void expectRuns(const StoryBuilder& story) {
    ASSERT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(loaded.storyFile, story.image);
    reinitialise(true);
    runInstructionLoop({100});
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(globalValue(16), 42);
}

// The decoy stands before the indexed story and holds 600 zeroes, so a loader that took the first
// ZCOD chunk would fail the image comparison. The title check covers all five predefined XML
// entities and the joining of title and author with "by".
TEST_F(CoreLoad, ABlorbRunsTheZcodeItsIndexNamesAndGivesItsTitle) {
    StoryBuilder story = answeringStory();
    // A picture before the story and a decoy Z-code chunk the index does not name.
    load("story.zblorb", makeBlorb({
        {"PNG ", std::vector<uint8_t>(301, 0x89), "Pict"},
        {"ZCOD", std::vector<uint8_t>(600, 0), nullptr},
        {"ZCOD", story.image, "Exec"},
        {"IFmd", iFiction("<title>Tom &amp; Jerry &lt;3&gt;</title>\n"
                          "<author>A. &quot;Writer&quot; O&apos;Brien</author>")},
    }));
    expectRuns(story);
    EXPECT_EQ(storyTitle(), "Tom & Jerry <3> by A. \"Writer\" O'Brien");
}

// The index is present but has a count of 0, so the chunk has to be found by its type. With no
// metadata the title falls back to the file name without its extension.
TEST_F(CoreLoad, ABlorbWithoutAnExecEntryRunsItsZcode) {
    StoryBuilder story = answeringStory();
    load("story.zlb", makeBlorb({{"ZCOD", story.image}}));
    expectRuns(story);
    EXPECT_EQ(storyTitle(), "story");
}

TEST_F(CoreLoad, BlorbsWithoutZcodeAreRefused) {
    const struct {
        const char* name;
        std::vector<Part> parts;
        const char* what;
    } cases[] = {
        {"pictures only", {{"PNG ", {1, 2, 3}, "Pict"}, {"IFmd", iFiction("<title>T</title>")}},
         "is a Blorb file without Z-code"},
        {"Glulx", {{"GLUL", bytesOf("Glul\x00\x03\x01\x02"), "Exec"}}, "is a Blorb file for Glulx, without Z-code"},
        {"empty Z-code", {{"ZCOD", {}, "Exec"}}, "is a Blorb file whose Z-code is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load("game.blb", makeBlorb(c.parts));
        EXPECT_TRUE(machine.fatalStop);
        EXPECT_EQ(fatalText(), "'" + path("game.blb") + "' " + c.what);
        // The refusal has to outlast reinitialise: even after a restart of the machine, a loop
        // called with no step limit must return without executing an instruction.
        uint64_t before = machine.instructionCount;
        reinitialise(true);
        runInstructionLoop();
        EXPECT_EQ(machine.instructionCount, before);
    }

    // An Exec entry pointing past the file, and a form cut off inside its first chunk.
    std::vector<uint8_t> bad = makeBlorb({{"ZCOD", answeringStory().image, "Exec"}});
    // The first index entry starts at 24 and holds usage, number and start, 4 bytes each, so its
    // start is at 32. The true start, 36 or 0x00000024, becomes 0x7F000024.
    bad[12 + 8 + 4 + 8] = 0x7F;   // the high byte of the Exec entry's start
    load("pastend.blb", bad);
    EXPECT_TRUE(fatalText().ends_with("is a Blorb file without Z-code")) << fatalText();
    // Thirty bytes end within the first index entry, which spans 24 to 35. The RIdx chunk declares
    // 16 bytes of data, of which 10 are there.
    load("cut.blb", std::vector<uint8_t>(bad.begin(), bad.begin() + 30));
    EXPECT_TRUE(fatalText().ends_with("is a Blorb file without Z-code")) << fatalText();
}

// An author without a title is not enough to replace the file name, and a title without an author
// stands alone, with no "by" after it.
TEST_F(CoreLoad, TheTitleIsTheMetadataOrTheFileName) {
    StoryBuilder story = answeringStory();
    load("plain.z5", story.image);
    EXPECT_EQ(storyTitle(), "plain");
    load("untitled.zblorb", makeBlorb({{"ZCOD", story.image, "Exec"}, {"IFmd", iFiction("<author>Nobody</author>")}}));
    EXPECT_EQ(storyTitle(), "untitled");
    load("titled.zblorb", makeBlorb({{"ZCOD", story.image, "Exec"}, {"IFmd", iFiction("<title>Alone</title>")}}));
    EXPECT_EQ(storyTitle(), "Alone");
}

// The body of a frontispiece chunk: a single 32-bit number naming a picture resource.
std::vector<uint8_t> word32(uint32_t value) {
    std::vector<uint8_t> bytes;
    putWord32(bytes, value);
    return bytes;
}

// The chunk names a resource number, not a position: number 3 is the second picture of the first
// case. The last case numbers its picture 0, so that treating an absent Fspc chunk as number 0
// would wrongly select it.
TEST_F(CoreLoad, TheFrontispieceIsThePictureItsChunkNames) {
    const StoryBuilder story = answeringStory();
    const std::vector<uint8_t> png = bytesOf("\x89PNG picture three"), jpeg = bytesOf("\xFF\xD8JPEG three");
    const struct {
        const char* name;
        std::vector<Part> parts;
        // Expected bytes of the picture; empty where none should be found. In those cases the flag
        // below is false as well.
        std::vector<uint8_t> picture;
        bool jpeg;
    } cases[] = {
        {"PNG among pictures",
         {{"PNG ", bytesOf("one"), "Pict", 1}, {"ZCOD", story.image, "Exec"}, {"Fspc", word32(3)},
          {"PNG ", png, "Pict", 3}, {"JPEG", bytesOf("four"), "Pict", 4}},
         png, false},
        {"JPEG", {{"Fspc", word32(3)}, {"JPEG", jpeg, "Pict", 3}, {"ZCOD", story.image, "Exec"}}, jpeg, true},
        {"no such picture", {{"Fspc", word32(2)}, {"PNG ", png, "Pict", 3}, {"ZCOD", story.image, "Exec"}}, {}, false},
        {"a sound of that number", {{"Fspc", word32(3)}, {"PNG ", png, "Snd ", 3}, {"ZCOD", story.image, "Exec"}}, {},
         false},
        {"another format", {{"Fspc", word32(3)}, {"GIF ", png, "Pict", 3}, {"ZCOD", story.image, "Exec"}}, {}, false},
        {"no frontispiece", {{"PNG ", png, "Pict", 0}, {"ZCOD", story.image, "Exec"}}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load("pictured.zblorb", makeBlorb(c.parts));
        // A missing or unusable picture must not stop the story from loading and running.
        expectRuns(story);
        EXPECT_EQ(loaded.frontispiece, c.picture);
        EXPECT_EQ(loaded.frontispieceIsJpeg, c.jpeg);
    }
    // The next story file has a picture of its own or none.
    load("pictured.zblorb", makeBlorb(cases[0].parts));
    // The load just before leaves a picture behind, so an empty result here shows that loading a
    // plain story clears it.
    load("plain.z5", story.image);
    EXPECT_TRUE(loaded.frontispiece.empty());
}

TEST_F(CoreLoad, MetadataFieldsAreDecodedAndBounded) {
    // Longer than maxMetadataLength, as the expected value is cut to that length.
    const std::string longTitle(300, 'x');
    // The accented letter takes two bytes in UTF-8 and just the first would fit. The expected
    // title is one byte short of the limit, because half a character must not be kept.
    const std::string accented = std::string(maxMetadataLength - 1, 'a') + "\xC3\xA9";   // é straddles the limit
    const struct {
        std::string xml;
        std::string title;
    } cases[] = {
        {"<title>  A\n\t  Tale  </title>", "A Tale"},
        {"<title>Line<br/>Break</title>", "Line Break"},
        {"<title>&amp;&lt;&gt;&quot;&apos;&unknown; &</title>", "&<>\"'&unknown; &"},
        {"<titles>No</titles><title lang=\"en\">Yes</title>", "Yes"},
        {"<title/><title>Second</title>", "Second"},
        {"<title lang=\"en\"/>", ""},
        {"<title>Unclosed", "Unclosed"},
        {"<title>" + longTitle + "</title>", std::string(maxMetadataLength, 'x')},
        {"<title>" + accented + "</title>", std::string(maxMetadataLength - 1, 'a')},
        {"<title>ctrl\x01\x7Fz</title>", "ctrl z"},
        {"no markup", ""},
    };
    // The cases show the rules together: runs of white space, tags and control characters become
    // one space, unknown entities stay as written, an empty element gives way to a later one, and
    // a missing end tag lets the text run to the end.
    for (const auto& c : cases) EXPECT_EQ(iFictionField(c.xml, "title"), c.title) << c.xml;
}

// A story whose dynamic byte 0x600 starts as 0x22, with its checksum right.
StoryBuilder keptStory(const std::function<void(Asm&)>& code) {
    StoryBuilder story(5);
    story.byte(0x0600, 0x22);
    Asm a(story);
    code(a);
    a.link();
    uint16_t sum = 0;
    // The sum of the bytes from 64 on, modulo 65536, is what verify compares with the header. It
    // is taken after link, once the code is in place; storing it in the header does not change it,
    // as the header is not summed.
    for (size_t i = 64; i < story.image.size(); ++i) sum = static_cast<uint16_t>(sum + story.image[i]);
    story.word(header::checksum, sum);
    return story;
}

// What happens to the file after loading does not matter: restart, verify and saves use
// the copy read at load.
TEST_F(CoreLoad, TheStoryChangedOnDiskAfterLoadingChangesNothing) {
    // Overwrites the file with bytes that differ from the story everywhere it matters: if restart
    // read the disk again, the version byte would be 0x5A and not 5.
    const std::vector<uint8_t> scribble(0x4000, 0x5A);

    StoryBuilder restarting = keptStory([](Asm& a) {
        a.op("storeb", {large(0x0600), small(0), large(0x66)});
        a.op("restart");
    });
    load("restart.z5", restarting.image);
    writeFileBytes(path("restart.z5"), scribble);
    reinitialise(true);
    // Two steps are the storeb and the restart. A third would run the storeb again in the
    // restarted story and put 0x66 back, hiding whether memory was reloaded.
    runInstructionLoop({2});
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(readByte(0x0600), 0x22);
    EXPECT_EQ(storyVersion(), 5);

    StoryBuilder verifying = keptStory([](Asm& a) {
        a.op("verify", {}, branch("passes"));
        a.op("quit");
        a.label("passes");
        a.op("store", {small(17), small(1)});
        a.op("quit");
    });
    load("verify.z5", verifying.image);
    // Here the file is gone altogether, so verify can succeed only from the copy in memory.
    std::remove(path("verify.z5").c_str());
    reinitialise(true);
    runInstructionLoop({10});
    EXPECT_EQ(globalValue(17), 1);

    // Saved while the file holds something else, restored into a fresh load of the story.
    StoryBuilder saving = keptStory([](Asm& a) {
        a.op("storeb", {large(0x0600), small(0), large(0x66)});
        a.op("save", {}, store(g(17)));
        a.op("quit");
    });
    load("save.z5", saving.image);
    writeFileBytes(path("save.z5"), scribble);
    // The answer to the file name prompt of save has to be queued before the loop starts.
    testfe::queueKeys(path("game.sav") + "\r");
    reinitialise(true);
    runInstructionLoop({10});
    ASSERT_EQ(globalValue(17), 1) << testfe::echoed;
    // A fresh load puts 0x22 back at 0x0600, so the 0x66 read at the end can come only from the
    // saved game.
    load("again.z5", saving.image);
    reinitialise(true);
    testfe::queueKeys(path("game.sav") + "\r");
    restoreGame();
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(readByte(0x0600), 0x66);
}

TEST_F(CoreLoad, PipesDevicesAndFoldersAreRefusedAtOnce) {
    // Opening a named pipe for reading normally waits for a writer. There is none here, so a
    // loader that opened it before checking its type would hang the test.
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    const struct {
        std::string name;
        const char* reason;
    } cases[] = {
        {path("pipe"), "a named pipe, not a story file"},
        {"/dev/null", "a device, not a story file"},
        {dir, "Is a directory"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(openStoryOrReport("velbrin", c.name.c_str()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "velbrin: cannot open story file '" + c.name + "': " + c.reason + "\n");
        EXPECT_TRUE(loaded.storyFile.empty());
    }
}

TEST_F(CoreLoad, HeadersPointingOffTheStoryAreRefused) {
    const struct {
        const char* name;
        int version;
        // Byte address of the word to damage. Mostly this is a header field, but the dictionary
        // case reaches into the dictionary itself and sets its entry count to 0x0700.
        uint32_t field;
        // The values sit on the edge of what is allowed. The abbreviations table takes 192 bytes
        // and starts 191 before the end; the property defaults take 62 or 126 and get 61 or 125;
        // the globals take 480 and get 479. The stated length 0x2000 / 4 ends the story exactly
        // where its code begins.
        uint16_t value;
        const char* problem;   // null: the story loads
    } cases[] = {
        {"sound", 5, header::globals, test::globalsAt, nullptr},
        {"dynamic memory in the header", 5, header::staticMemory, 63, "its dynamic memory is smaller than its header"},
        {"abbreviations", 5, header::abbreviations, 0x4000 - 191, "its abbreviations table lies outside the story"},
        {"no abbreviations in version 1", 1, header::abbreviations, 0xFFFF, nullptr},
        {"object table, version 3", 3, header::objectTable, 0x4000 - 61, "its object table lies outside the story"},
        {"object table, version 5", 5, header::objectTable, 0x4000 - 125, "its object table lies outside the story"},
        {"globals", 5, header::globals, 0x4000 - 479, "its global variables lie outside the story"},
        {"globals up to the end of dynamic memory", 5, header::globals, test::staticAt - 480, nullptr},
        {"dictionary", 5, header::dictionary, 0x4000, "its dictionary lies outside the story"},
        {"dictionary entries", 5, test::dictionaryAt + 2, 0x0700, "its dictionary lies outside the story"},
        {"dynamic memory past the end", 5, header::staticMemory, 0x4001, "its dynamic memory extends past the end of the story"},
        {"dynamic memory to the end", 5, header::staticMemory, 0x4000, nullptr},
        {"object table in static memory", 5, header::objectTable, test::staticAt, "its object table lies outside dynamic memory"},
        {"globals in static memory", 5, header::globals, test::staticAt, "its global variables lie outside dynamic memory"},
        {"start", 5, header::startPc, 0x4000, "its start lies outside the story"},
        {"start, version 6", 6, header::startPc, 0x4000 / 4, "its start lies outside the story"},
        {"short stated length", 5, header::fileLength, 0x2000 / 4, "its start lies outside the story"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoryBuilder story(c.version);
        if (c.version == 6) story.word(header::startPc, 0x2000 / 4);
        story.word(c.field, c.value);
        load("damaged.z" + std::to_string(c.version), story.image);
        if (!c.problem) {
            EXPECT_FALSE(machine.fatalStop) << fatalText();
            continue;
        }
        EXPECT_TRUE(machine.fatalStop);
        EXPECT_EQ(fatalText(), "'" + path("damaged.z" + std::to_string(c.version)) + "' is a damaged story: " + c.problem);
        // As with a refused Blorb, a restart must not bring a damaged story to life: the
        // instruction count stays where it was.
        uint64_t before = machine.instructionCount;
        reinitialise(true);
        runInstructionLoop();
        EXPECT_EQ(machine.instructionCount, before);
    }
}

}  // namespace
