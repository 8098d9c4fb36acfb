// Undo through the loop: a story that takes a snapshot each turn and undoes on a key, with
// several levels, the oldest dropped at the limit, none left, and undo turned off.
#include <string>
#include <vector>

#include "machine/registers.h"
#include "screen/grid.h"
#include "session/session.h"
#include "tests/support/assembler.h"
#include "tests/unit/persist_fixture.h"

namespace velbrin::test {
namespace {

class PersistUndo : public PersistTest {
protected:
    // Each key is a turn: 'n' takes a snapshot ("[result]") and counts the turn in g16;
    // 'u' undoes, and the snapshot's turn prints "<g16>"; a restore_undo that finds none
    // prints "u" and its result; 'q' quits.
    std::string play(const std::string& keys, int levels = defaultUndoLevels) {
        StoryBuilder story(5);
        Asm a(story);
        a.label("turn");
        a.op("read_char", {1}, store(g(17)));
        a.op("je", {g(17), 'q'}, branch("end"));
        a.op("je", {g(17), 'u'}, branch("undo"));
        a.op("save_undo", {}, store(g(18)));
        a.op("je", {g(18), 2}, branch("restored"));
        a.op("print_char", {'['});
        a.op("print_num", {g(18)});
        a.op("print_char", {']'});
        a.op("inc", {16});
        a.op("print_num", {g(16)});
        a.op("print_char", {' '});
        a.op("jump", {to("turn")});
        a.label("restored");
        a.op("print_char", {'<'});
        a.op("print_num", {g(16)});
        a.op("print_char", {'>'});
        a.op("jump", {to("turn")});
        a.label("undo");
        a.op("restore_undo", {}, store(g(18)));
        a.op("print_char", {'u'});
        a.op("print_num", {g(18)});
        a.op("jump", {to("turn")});
        a.label("end");
        a.op("quit");
        a.link();
        story.writeFile(path("undo.z5"));
        loaded.storyFile = story.image;
        setUndoLevels(levels);
        testfe::queueKeys(keys + "q");
        testfe::echoed.clear();
        // Each case on a row of its own: the word wrap measures what the row already holds.
        if (grid.gridSized) {
            moveCursor(0, grid.cursor.row);
            eraseToLineEnd();
        }
        a.run();
        flushAllOutput();
        EXPECT_FALSE(machine.fatalStop) << testfe::echoed;
        return testfe::echoed;
    }

    void TearDown() override {
        PersistTest::TearDown();
        setUndoLevels(defaultUndoLevels);
    }
};

TEST_F(PersistUndo, UndoesTurnByTurnUntilNoneAreLeft) {
    struct Case {
        const char* keys;
        int levels;
        const char* shown;
    } cases[] = {
        {"u", 100, "u0"},   // nothing to undo: the game goes on
        {"nnnuuuu", 100, "[1]1 [1]2 [1]3 <2><1><0>u0"},
        {"nnuunnuu", 100, "[1]1 [1]2 <1><0>[1]1 [1]2 <1><0>"},
        {"nnnuuu", 2, "[1]1 [1]2 [1]3 <2><1>u0"},   // the first turn's snapshot was dropped
        {"nnnnnuuu", 2, "[1]1 [1]2 [1]3 [1]4 [1]5 <4><3>u0"},
        {"nnuu", 0, "[0]1 [0]2 u0u0"},              // undo off
    };
    for (const Case& c : cases) {
        EXPECT_EQ(play(c.keys, c.levels), c.shown) << c.keys << " with " << c.levels << " levels";
        discardUndo();
    }
}

TEST_F(PersistUndo, SnapshotsAreCodedDifferencesBoundedByTheLevels) {
    play("n");
    size_t one = undoBytesHeld();
    // Only g16 and g17 differ from the story file: each block codes to a few bytes.
    EXPECT_GT(one, 0u);
    EXPECT_LT(one, loaded.loadedDynamicBlocks * 8u);
    discardUndo();
    EXPECT_EQ(undoBytesHeld(), 0u);
    play("nnnnnnnnnn", 3);
    EXPECT_LT(undoBytesHeld(), 4 * one) << "three snapshots held, not ten";
    discardUndo();
    play("nnnuu", 3);
    EXPECT_EQ(undoBytesHeld(), one) << "a restored snapshot is given back";
}

TEST_F(PersistUndo, SnapshotsSurviveRestartAndRestore) {
    StoryBuilder story(5);
    load(story);
    auto snapshot = [](uint16_t marker) {
        writeWord(0x0400, marker);
        machine.argumentCount = static_cast<uint8_t>(marker & 7);
        writeWord(global16At, 0);
        atResultByte();
        saveUndo();
        EXPECT_EQ(readWord(global16At), 1);
    };
    auto undoneTo = [](uint16_t marker) {
        setPC(0, 0x40);
        restoreUndo();
        EXPECT_EQ(machine.pc, resultAt + 1);
        EXPECT_EQ(readWord(global16At), 2);
        EXPECT_EQ(readWord(0x0400), marker);
        EXPECT_EQ(machine.argumentCount, marker & 7);
    };
    typeName(path("game.sav"));
    atResultByte();
    saveGame();
    snapshot(0x2222);
    snapshot(0x3333);
    restartStory();
    undoneTo(0x3333);
    typeName(path("game.sav"));
    atResultByte();
    restoreGame();
    ASSERT_EQ(readWord(global16At), 2);
    undoneTo(0x2222);
}

TEST_F(PersistUndo, WholeDynamicMemoryOfLargeStories) {
    // A story with 128 dynamic blocks, bytes changed at both ends.
    StoryBuilder large(5, 0x11000);
    large.word(header::staticMemory, 0xFFFF);
    large.word(header::fileLength, 0x11000 / 4);
    load(large);
    ASSERT_EQ(loaded.loadedDynamicBlocks, 128);
    writeByte(0x0000FFFE, 0xA5);
    writeByte(0x00000400, 0x5A);
    saveUndo();
    ASSERT_EQ(readWord(global16At), 1);
    writeByte(0x0000FFFE, 0);
    writeByte(0x00000400, 0);
    restoreUndo();
    EXPECT_EQ(readWord(global16At), 2);
    EXPECT_EQ(readByte(0x0000FFFE), 0xA5);
    EXPECT_EQ(readByte(0x00000400), 0x5A);
}

// Each snapshot codes again only the blocks written since the one before; whatever was
// written in between, and however (byte, word across a block's edge, the globals that
// the loop stores without marks, memory replaced whole by restart and restore), every
// snapshot brings back exactly the memory of its own turn.
TEST_F(PersistUndo, EverySnapshotHoldsTheMemoryOfItsTurn) {
    // Steps: s snapshot; b byte and w word at an address; g global variable (16 to 255)
    // as the loop stores it; S save the game; R restart; L restore the saved game;
    // u undo now. After the steps every snapshot left is undone in turn.
    struct Step {
        char kind;
        uint32_t at = 0;
        uint16_t value = 0;
    };
    struct Case {
        const char* name;
        uint16_t dynamicEnd;   // where static memory begins
        std::vector<Step> steps;
    };
    std::vector<Step> quiet;   // twenty snapshots with nothing written
    for (int i = 0; i < 20; ++i) quiet.push_back({'s'});
    auto then = [](std::vector<Step> first, std::initializer_list<Step> more) {
        first.insert(first.end(), more);
        return first;
    };
    const Case cases[] = {
        {"a write in a block untouched through many snapshots", 0x1000,
         then(quiet, {{'b', 0x0A21, 0x77}, {'s'}, {'b', 0x0A21, 0x78}, {'s'}, {'s'}})},
        {"bytes at both edges of blocks", 0x1000,
         {{'s'}, {'b', 0x05FF, 1}, {'b', 0x0600, 2}, {'s'}, {'b', 0x09FF, 3}, {'s'}, {'b', 0x0800, 4}, {'s'}}},
        {"a word across the edge of two blocks", 0x1000,
         {{'s'}, {'w', 0x07FF, 0xABCD}, {'s'}, {'w', 0x07FF, 0x0000}, {'s'}, {'w', 0x03FF, 0x00EE}, {'s'}}},
        {"the last bytes of a partial last block", 0x0F37,
         {{'s'}, {'b', 0x0F36, 9}, {'s'}, {'w', 0x0F35, 0x1234}, {'s'}, {'b', 0x0E00, 5}, {'s'}}},
        {"globals stored without marks", 0x1000,
         {{'s'}, {'g', 20, 0x1111}, {'s'}, {'g', 255, 0x2222}, {'s'}, {'g', 20, 0}, {'s'}}},
        {"restart replaces memory", 0x1000,
         {{'b', 0x0A00, 7}, {'w', 0x0C10, 0x5555}, {'s'}, {'R'}, {'s'}, {'b', 0x0A01, 8}, {'s'}}},
        {"restore replaces memory", 0x1000,
         {{'b', 0x0A00, 7}, {'S'}, {'b', 0x0A00, 1}, {'b', 0x0B00, 2}, {'s'}, {'L'}, {'s'}, {'s'}}},
        {"undo replaces memory", 0x1000,
         {{'b', 0x0A00, 7}, {'s'}, {'b', 0x0D00, 8}, {'s'}, {'b', 0x0A00, 8}, {'s'}, {'u'}, {'u'}, {'s'}, {'b', 0x0D00, 9}, {'s'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoryBuilder story(5);
        story.word(header::staticMemory, c.dynamicEnd);
        load(story);
        const uint32_t bytes = loaded.loadedDynamicBlocks * blockSize;
        // The memory each snapshot should bring back, from past the header (which the
        // start-over steps rewrite), the result of save_undo (2) in global 16.
        auto memory = [bytes] {
            std::vector<uint8_t> m(loaded.storyImage + 64, loaded.storyImage + bytes);
            m[global16At - 64] = 0;
            m[global16At - 63] = 2;
            return m;
        };
        std::vector<std::vector<uint8_t>> taken;
        auto undoAndCompare = [&] {
            setPC(0, 0x40);
            restoreUndo();
            ASSERT_EQ(readWord(global16At), 2);
            EXPECT_TRUE(memory() == taken.back()) << "snapshot " << taken.size();
            taken.pop_back();
        };
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case 's':
                    taken.push_back(memory());
                    atResultByte();
                    saveUndo();
                    ASSERT_EQ(readWord(global16At), 1);
                    break;
                case 'b': writeByte(step.at, step.value); break;
                case 'w': writeWord(step.at, step.value); break;
                case 'g': writeGlobalWord(globalAddress(step.at), step.value); break;
                case 'S':
                    typeName(path("game.sav"));
                    atResultByte();
                    saveGame();
                    break;
                case 'R': restartStory(); break;
                case 'L':
                    typeName(path("game.sav"));
                    atResultByte();
                    restoreGame();
                    ASSERT_EQ(readWord(global16At), 2);
                    break;
                case 'u': undoAndCompare(); break;
            }
        }
        while (!taken.empty()) undoAndCompare();
        discardUndo();
    }
}

TEST_F(PersistUndo, UndoBitOfFlags2StaysWhileUndoIsOn) {
    for (int version : {4, 5, 8}) {
        for (int levels : {0, 1, 100}) {
            StoryBuilder story(version);
            story.byte(header::flags2Low, 0x10);
            story.install();
            setUndoLevels(levels);
            writeIdentification();
            bool kept = version < 5 || levels > 0;
            EXPECT_EQ(readByte(header::flags2Low), kept ? 0x10 : 0) << "v" << version << ", " << levels << " levels";
        }
    }
}

}  // namespace
}  // namespace velbrin::test
