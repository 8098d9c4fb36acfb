// Undo through the loop: a story that takes a snapshot each turn and undoes on a key, with
// several levels, the oldest dropped at the limit, none left, and undo turned off.
#include <string>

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
