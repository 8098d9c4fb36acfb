// The undo snapshot: one level, kept until replaced, across restart and restore.
#include <string>

#include "tests/unit/persist_fixture.h"

namespace velbrin::test {
namespace {

class PersistUndo : public PersistTest {
protected:
    // A recognisable machine state: a marker in memory, a stack of two words, the PC
    // at the result byte.
    static void setState(uint16_t marker) {
        writeWord(0x0400, marker);
        writeWord(staticAt - 2, static_cast<uint16_t>(~marker));
        setStackDepth(3);
        setFrameDepth(2);
        valueStack[stackWords - 3] = marker;
        valueStack[stackWords - 2] = static_cast<uint16_t>(marker + 1);
        atResultByte();
    }

    static void expectState(uint16_t marker) {
        EXPECT_EQ(readWord(0x0400), marker);
        EXPECT_EQ(readWord(staticAt - 2), static_cast<uint16_t>(~marker));
        EXPECT_EQ(stackDepth(), 3);
        EXPECT_EQ(frameDepth(), 2);
        EXPECT_EQ(valueStack[stackWords - 3], marker);
        EXPECT_EQ(valueStack[stackWords - 2], static_cast<uint16_t>(marker + 1));
    }

    static uint16_t takeSnapshot() {
        writeWord(global16At, 0xBEEF);
        atResultByte();
        saveUndo();
        EXPECT_EQ(machine.pc, resultAt + 1);
        return readWord(global16At);
    }

    // restore_undo from somewhere else: the PC ends just past the save_undo's store byte.
    static uint16_t undo() {
        writeWord(global16At, 0xBEEF);
        setPC(0, 0x40);
        restoreUndo();
        if (machine.haltRequested) return 0xBEEF;
        EXPECT_EQ(machine.pc, resultAt + 1);
        return readWord(global16At);
    }
};

TEST_F(PersistUndo, RestoreWithoutSnapshotStopsTheRun) {
    StoryBuilder story(5);
    load(story);
    setState(0x1111);
    uint32_t before = machine.pc;
    testfe::echoed.clear();
    restoreUndo();
    EXPECT_TRUE(machine.haltRequested);
    const std::string message = "Undo attempted when not valid.";
    ASSERT_GE(testfe::echoed.size(), message.size());
    EXPECT_EQ(testfe::echoed.substr(testfe::echoed.size() - message.size()), message);
    EXPECT_EQ(machine.pc, before);   // no result stored
    expectState(0x1111);
}

TEST_F(PersistUndo, RestoreReturnsToTheLatestSnapshotEveryTime) {
    StoryBuilder story(5);
    load(story);
    setState(0x1111);
    EXPECT_EQ(takeSnapshot(), 1);

    setState(0x2222);
    EXPECT_EQ(undo(), 2);
    expectState(0x1111);
    setState(0x3333);
    EXPECT_EQ(undo(), 2) << "a second restore_undo returns to the same point";
    expectState(0x1111);

    setState(0x4444);
    EXPECT_EQ(takeSnapshot(), 1);
    setState(0x5555);
    EXPECT_EQ(undo(), 2);
    expectState(0x4444);
    EXPECT_FALSE(machine.haltRequested);
}

TEST_F(PersistUndo, SnapshotSurvivesRestartAndRestore) {
    StoryBuilder story(5);
    load(story);
    setState(0x1111);
    typeName(path("game.sav"));
    writeWord(global16At, 0);
    atResultByte();
    saveGame();
    ASSERT_EQ(readWord(global16At), 1);

    setState(0x2222);
    EXPECT_EQ(takeSnapshot(), 1);
    restartStory();
    EXPECT_EQ(readWord(0x0400), 0);
    EXPECT_EQ(undo(), 2);
    expectState(0x2222);

    typeName(path("game.sav"));
    atResultByte();
    restoreGame();
    ASSERT_EQ(readWord(global16At), 2);
    EXPECT_EQ(readWord(0x0400), 0x1111);
    EXPECT_EQ(undo(), 2);
    expectState(0x2222);
}

TEST_F(PersistUndo, WholeDynamicMemoryOfLargeStoriesAndDiscard) {
    StoryBuilder small(5);
    load(small);
    setState(0x1111);
    EXPECT_EQ(takeSnapshot(), 1);

    // A story with 128 dynamic blocks: the snapshot grows to hold all of them.
    StoryBuilder large(5, 0x11000);
    large.word(header::staticMemory, 0xFFFF);
    large.word(header::fileLength, 0x11000 / 4);
    large.install();
    atResultByte();
    writeByte(resultAt, storeToGlobal16);
    ASSERT_EQ(loaded.loadedDynamicBlocks, 128);
    writeByte(0x0000FFFE, 0xA5);
    writeByte(0x00008000, 0x5A);
    EXPECT_EQ(takeSnapshot(), 1);
    writeByte(0x0000FFFE, 0);
    writeByte(0x00008000, 0);
    EXPECT_EQ(undo(), 2);
    EXPECT_EQ(readByte(0x0000FFFE), 0xA5);
    EXPECT_EQ(readByte(0x00008000), 0x5A);

    discardUndo();
    undo();
    EXPECT_TRUE(machine.haltRequested);
}

}  // namespace
}  // namespace velbrin::test
