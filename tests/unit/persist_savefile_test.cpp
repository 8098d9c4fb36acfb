// Saved-game files: block coding, file layout, round trips, rejected files, failed saves.
#include <sys/mount.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "tests/unit/persist_fixture.h"

namespace velbrin::test {
namespace {

struct Snapshot {
    std::vector<uint8_t> memory;   // the dynamic blocks
    int depth;
    int frames;
    std::vector<uint16_t> stack;   // all 1024 words
    uint32_t pc;
};

Snapshot capture() {
    Snapshot state;
    state.memory.assign(loaded.storyImage, loaded.storyImage + dynamicBlockCount() * blockSize);
    state.depth = stackDepth();
    state.frames = frameDepth();
    state.stack.assign(valueStack, valueStack + stackWords);
    state.pc = machine.pc;
    return state;
}

std::vector<uint8_t> block(std::initializer_list<std::pair<int, uint8_t>> bytes, uint8_t fill = 0) {
    std::vector<uint8_t> b(blockSize, fill);
    for (auto [at, value] : bytes) b[at] = value;
    return b;
}

std::vector<uint8_t> code(const std::vector<uint8_t>& difference) {
    uint8_t out[maxBlockCodeLength + 8];
    int length = encodeBlock(difference.data(), out);
    return std::vector<uint8_t>(out, out + length);
}

TEST(PersistBlockCode, CodesZeroRunsPerBlock) {
    std::vector<uint8_t> alternating(blockSize);
    for (size_t i = 0; i < blockSize; ++i) alternating[i] = i % 2;
    std::vector<uint8_t> alternatingCode;
    for (int i = 0; i < 256; ++i) alternatingCode.insert(alternatingCode.end(), {0, 0, 1});

    struct Case {
        const char* name;
        std::vector<uint8_t> difference;
        std::vector<uint8_t> expected;
    };
    std::vector<uint8_t> lastChanged(blockSize, 7);
    lastChanged[511] = 0;
    std::vector<uint8_t> lastChangedCode(511, 7);
    lastChangedCode.insert(lastChangedCode.end(), {0, 0});
    std::vector<uint8_t> singleZero = block({{10, 0}}, 0x11);
    std::vector<uint8_t> singleZeroCode(10, 0x11);
    singleZeroCode.insert(singleZeroCode.end(), {0, 0});
    singleZeroCode.insert(singleZeroCode.end(), 501, 0x11);
    const Case cases[] = {
        {"block equal to the story file", block({}), {0x00, 0xFF, 0x00, 0xFF}},
        {"511 zeros then 2A", block({{511, 0x2A}}), {0x00, 0xFF, 0x00, 0xFE, 0x2A}},
        {"05 00 00 00 07", block({{0, 5}, {4, 7}}), {0x05, 0x00, 0x02, 0x07, 0x00, 0xFF, 0x00, 0xFA}},
        {"a single zero before a non-zero byte", singleZero, singleZeroCode},
        {"a zero at 511 after a non-zero byte", lastChanged, lastChangedCode},
        {"alternating zeros: the longest code", alternating, alternatingCode},
    };
    for (const Case& c : cases) EXPECT_EQ(code(c.difference), c.expected) << c.name;
    EXPECT_EQ(static_cast<int>(alternatingCode.size()), maxBlockCodeLength);
}

class PersistSaveFile : public PersistTest {
protected:
    // Story memory with a spread of changes, a stack of five words in two frames.
    void makeChanges() {
        for (uint32_t a = 0x200; a < 0x400; ++a) writeByte(a, static_cast<uint8_t>(a * 7));
        writeByte(0x05FF, 0x99);       // the last byte of a block
        writeByte(staticAt - 1, 0x42); // the last byte of dynamic memory
        writeWord(0x0BFF, 0x1234);     // a word across a block boundary
        setStackDepth(5);
        const uint16_t words[5] = {0xAAAA, 0x0000, 0x1111, 0xFFFF, 0x0102};
        for (int i = 0; i < 5; ++i) valueStack[stackWords - 5 + i] = words[i];
        setFrameDepth(3);
        atResultByte();
    }

    static void scramble() {
        for (uint32_t a = 0x40; a < staticAt; ++a) writeByte(a, 0x55);
        setStackDepth(1);
        setFrameDepth(1);
        valueStack[stackWords - 1] = 0x7777;
        atResultByte();
    }

    bool save(const std::string& name) {
        typeName(name);
        atResultByte();
        if (isVersion4Plus()) writeWord(global16At, 0xBEEF);
        saveGame();
        bool success = isVersion4Plus() ? readWord(global16At) == 1 : machine.pc == resultAt + 9;
        EXPECT_EQ(machine.pc, pcAfterResult(success));
        return success;
    }

    // Restores and reports the result, checking that the PC moved past the result byte.
    bool restore(const std::string& name) {
        typeName(name);
        atResultByte();
        if (isVersion4Plus()) writeWord(global16At, 0xBEEF);
        restoreGame();
        bool success = isVersion4Plus() ? readWord(global16At) == 2 : machine.pc == resultAt + 9;
        if (isVersion4Plus() && !success) {
            EXPECT_EQ(readWord(global16At), 0);
        }
        if (!success) {
            EXPECT_EQ(machine.pc, resultAt + 1);
        }
        return success;
    }

    // A file whose dynamic memory equals the story file's, with the given tail.
    std::vector<uint8_t> craft(uint16_t depth, uint16_t frames, std::vector<uint16_t> stack, uint16_t block,
                               uint16_t offset, const std::string& trailer = "") {
        std::vector<uint8_t> file = {'I', 'D', 'F', 'Z', 0};
        for (int b = 0; b < dynamicBlockCount(); ++b) file.insert(file.end(), {0, 0xFF, 0, 0xFF});
        auto word = [&](uint16_t w) { file.insert(file.end(), {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)}); };
        word(depth);
        word(frames);
        for (uint16_t w : stack) word(w);
        word(block);
        word(offset);
        file.insert(file.end(), trailer.begin(), trailer.end());
        return file;
    }
};

class PersistRoundTrip : public PersistSaveFile, public ::testing::WithParamInterface<int> {};

TEST_P(PersistRoundTrip, RestorePutsBackMemoryStackAndPcWithThisWindowsSize) {
    StoryBuilder story(GetParam());
    story.byte(0x0401, 0x40).byte(0x0700, 0x3C);   // story-file bytes the save codes against
    load(story);
    setScreenSize(30, 100);
    makeChanges();
    writeByte(0x0700, 0x3C ^ 0x01);
    Snapshot saved = capture();
    ASSERT_TRUE(save(path("game.sav")));

    scramble();
    setScreenSize(24, 80);
    ASSERT_TRUE(restore(path("game.sav")));

    Snapshot now = capture();
    EXPECT_EQ(screenRows(), 24);
    EXPECT_EQ(screenColumns(), 80);
    // The header fields that the interpreter rewrites are left out of the comparison.
    for (uint32_t a = 0; a < saved.memory.size(); ++a) {
        bool rewritten = a == 0x01 || (a >= 0x1E && a <= 0x27) || a == 0x2C || a == 0x2D ||
                         a == header::standardRevision || a == header::standardRevision + 1 ||
                         (a >= global16At && a < global16At + 2 && isVersion4Plus());
        if (!rewritten) {
            ASSERT_EQ(now.memory[a], saved.memory[a]) << "address " << a;
        }
    }
    EXPECT_EQ(now.depth, 5);
    EXPECT_EQ(now.frames, 3);
    EXPECT_TRUE(std::equal(now.stack.end() - 5, now.stack.end(), saved.stack.end() - 5));
    EXPECT_EQ(machine.pc, pcAfterResult(true));
    EXPECT_FALSE(machine.haltRequested);
}

INSTANTIATE_TEST_SUITE_P(Versions, PersistRoundTrip, ::testing::Values(3, 5, 8));

TEST_F(PersistSaveFile, FileHoldsMagicBlockCodesStackAndPc) {
    StoryBuilder story(5);
    story.byte(0x0400, 0x33).byte(0x0401, 0x40);
    load(story);
    makeChanges();
    writeByte(0x0401, 0x44);   // differs from the story file by 04
    writeWord(global16At, 0xBEEF);   // as save() leaves it before the save itself
    machine.argumentCount = 3;
    std::vector<std::vector<uint8_t>> codes;
    for (int b = 0; b < dynamicBlockCount(); ++b) {
        std::vector<uint8_t> difference(blockPointer(b), blockPointer(b) + blockSize);
        for (uint32_t i = 0; i < blockSize; ++i) difference[i] ^= story.image[b * blockSize + i];
        codes.push_back(code(difference));
    }
    ASSERT_TRUE(save(path("layout.sav")));
    std::vector<uint8_t> file = readFileBytes(path("layout.sav"));

    size_t expectedLength = 5 + 8 + 2 * 5 + 10;
    for (const auto& c : codes) expectedLength += c.size();
    ASSERT_EQ(file.size(), expectedLength);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 5), (std::vector<uint8_t>{'I', 'D', 'F', 'Z', 0}));
    // 00 at 0x400 (equal to the file), 04 at 0x401, zeros, the changed byte 99 at 0x5FF.
    EXPECT_EQ(codes[2], (std::vector<uint8_t>{0x00, 0x00, 0x04, 0x00, 0xFF, 0x00, 0xFC, 0x99}));
    EXPECT_EQ(codes[4], (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0xFF}));
    size_t at = 5;
    for (const auto& c : codes) {
        ASSERT_TRUE(std::equal(c.begin(), c.end(), file.begin() + static_cast<long>(at)));
        at += c.size();
    }
    const std::vector<uint8_t> tail = {0, 5, 0, 3, 0xAA, 0xAA, 0, 0, 0x11, 0x11, 0xFF, 0xFF, 0x01, 0x02,
                                       static_cast<uint8_t>(resultAt / 512 >> 8), static_cast<uint8_t>(resultAt / 512),
                                       static_cast<uint8_t>(resultAt % 512 >> 8), static_cast<uint8_t>(resultAt % 512),
                                       'G', 'A', 'M', 'E', ':', 'A', 'R', 'G', 'S', 3};
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + static_cast<long>(at), file.end()), tail);
    EXPECT_EQ(readByte(0x0401), 0x44) << "the save changed story memory";
}

TEST_F(PersistSaveFile, RejectedFilesLeaveTheGameUntouched) {
    StoryBuilder story(5);
    load(story);
    const uint16_t codeBlock = codeAt / 512;
    auto header = [](std::vector<uint8_t> firstBlockCode) {
        std::vector<uint8_t> file = {'I', 'D', 'F', 'Z', 0};
        file.insert(file.end(), firstBlockCode.begin(), firstBlockCode.end());
        return file;
    };
    auto withRest = [&](std::vector<uint8_t> start) {
        // Completes a file whose first block code is in start with a valid remainder.
        std::vector<uint8_t> good = craft(1, 1, {0}, codeBlock, 0);
        start.insert(start.end(), good.begin() + 9, good.end());
        return start;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const Case cases[] = {
        {"wrong magic", [&] { auto f = craft(1, 1, {0}, codeBlock, 0); f[3] = 'Y'; return f; }()},
        {"IDFZ followed by a non-zero byte", [&] { auto f = craft(1, 1, {0}, codeBlock, 0); f[4] = 1; return f; }()},
        {"only part of the magic", {'I', 'D', 'F'}},
        {"ends after a zero, before its count", header({0, 0xFF, 0})},
        {"ends inside a block", header({0, 0xFF, 1, 2, 3})},
        {"a zero run passes the block end", withRest(header({0, 0xFF, 1, 0, 0xFF, 0, 0}))},
        {"another version byte", withRest(header({3, 0, 0xFF, 0, 0xFE}))},
        {"another static base", withRest(header({0, 0x0D, 1, 0, 0xFF, 0, 0xF0}))},
        {"stack depth above 1024", craft(1025, 1, std::vector<uint16_t>(1025), codeBlock, 0)},
        {"frame depth above 1024", craft(1024, 1025, std::vector<uint16_t>(1024), codeBlock, 0)},
        {"frame depth above stack depth", craft(2, 3, {0, 0}, codeBlock, 0)},
        {"frame depth zero", craft(2, 0, {0, 0}, codeBlock, 0)},
        {"ends inside the stack words", craft(3, 1, {0}, codeBlock, 0)},
        {"ends inside the PC", [&] { auto f = craft(1, 1, {0}, codeBlock, 0); f.pop_back(); return f; }()},
        {"PC at the end of the story", craft(1, 1, {0}, 0x4000 / 512, 0)},
        {"PC before the story", craft(1, 1, {0}, 0, 0xFFFF)},
        {"PC block far outside", craft(1, 1, {0}, 0xFFFF, 0)},
        {"one trailing byte", craft(1, 1, {0}, codeBlock, 0, "G")},
        {"four trailing bytes", craft(1, 1, {0}, codeBlock, 0, "GAME")},
        {"five other bytes", craft(1, 1, {0}, codeBlock, 0, "GAME;")},
        {"five other bytes, first differs", craft(1, 1, {0}, codeBlock, 0, "gAME:more")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(path("bad.sav"), c.file);
        for (uint32_t a = 0x40; a < staticAt; ++a) writeByte(a, static_cast<uint8_t>(a));
        setStackDepth(4);
        setFrameDepth(2);
        for (int i = 0; i < 4; ++i) valueStack[stackWords - 1 - i] = static_cast<uint16_t>(0x100 + i);
        writeWord(global16At, 0xBEEF);
        testfe::echoed.clear();
        Snapshot before = capture();
        EXPECT_FALSE(restore(path("bad.sav")));
        Snapshot after = capture();
        after.memory[global16At] = 0xBE;
        after.memory[global16At + 1] = 0xEF;
        EXPECT_TRUE(after.memory == before.memory);
        EXPECT_EQ(after.depth, 4);
        EXPECT_EQ(after.frames, 2);
        EXPECT_TRUE(after.stack == before.stack);
        EXPECT_FALSE(machine.haltRequested);
        EXPECT_NE(testfe::echoed.find("Wrong Game or Version ...\n"), std::string::npos);
    }
}

TEST_F(PersistSaveFile, AcceptsEndOfFileOrGameTrailerWithArgumentCount) {
    StoryBuilder story(5);
    story.byte(0x0300, 0x21);
    load(story);
    const uint16_t codeBlock = resultAt / 512;
    const uint16_t codeOffset = resultAt % 512;
    // The argument count comes back only from a well-formed count after "GAME:".
    const struct {
        const char* trailer;
        int argumentCount;
    } trailers[] = {{"", 5}, {"GAME:", 5}, {"GAME:anything at all \x01\x02", 5}, {"GAME:ARGS\x02", 2},
                    {"GAME:ARGS\x02 and more", 2}, {"GAME:ARGS\x08", 5}, {"GAME:ARG", 5}};
    for (const auto& [trailer, argumentCount] : trailers) {
        SCOPED_TRACE(trailer);
        writeFileBytes(path("good.sav"), craft(3, 2, {9, 8, 7}, codeBlock, codeOffset, trailer));
        writeByte(0x0300, 0);
        setScreenSize(24, 80);
        machine.argumentCount = 5;
        EXPECT_TRUE(restore(path("good.sav")));
        EXPECT_EQ(machine.argumentCount, argumentCount);
        EXPECT_EQ(readByte(0x0300), 0x21);   // memory is the story file's again
        EXPECT_EQ(stackDepth(), 3);
        EXPECT_EQ(frameDepth(), 2);
        EXPECT_EQ(valueStack[stackWords - 3], 9);
        EXPECT_EQ(valueStack[stackWords - 1], 7);
        EXPECT_FALSE(machine.haltRequested);
    }
}

TEST_F(PersistSaveFile, UnopenableRestoreFailsQuietlyInVersion3) {
    StoryBuilder story(3);
    load(story);
    writeByte(0x0500, 0x12);
    Snapshot before = capture();
    for (const char* name : {"missing.sav", ""}) {
        testfe::echoed.clear();
        EXPECT_FALSE(restore(name[0] ? path(name) : ""));
        EXPECT_EQ(testfe::echoed.find("Wrong Game"), std::string::npos);
        Snapshot after = capture();
        EXPECT_TRUE(after.memory == before.memory);
    }
    // A bad file also gives the branch-false result in version 3.
    writeFileBytes(path("bad.sav"), {'I', 'D', 'F', 'Z', 1});
    EXPECT_FALSE(restore(path("bad.sav")));
    EXPECT_FALSE(machine.haltRequested);
}

// A file-size limit stands in for a full device: a write past it fails. Negative: none.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        if (bytes < 0) return;
        std::signal(SIGXFSZ, SIG_IGN);   // the write fails with EFBIG instead
        rlimit limited = old_;
        limited.rlim_cur = static_cast<rlim_t>(bytes);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
};

TEST_F(PersistSaveFile, FailedSavesGiveFailureAndKeepTheEarlierFile) {
    StoryBuilder story(3);
    load(story);
    ASSERT_TRUE(save(path("measure.sav")));
    const long fullLength = static_cast<long>(readFileBytes(path("measure.sav")).size());
    std::filesystem::remove(path("measure.sav"));
    const std::string slot = path("slot.sav");
    writeFileBytes(slot, {'o', 'l', 'd'});
    mkdir(path("folder").c_str(), 0755);
    struct Case {
        const char* name;
        std::string fileName;
        long writeLimit;
    };
    const Case cases[] = {
        {"device full before the first byte", slot, 0},
        {"device full part-way", slot, -3},
        {"device full at the last byte", slot, -2},
        {"empty name", "", -1},
        {"missing folder", path("nowhere/slot.sav"), -1},
        {"a folder of that name", path("folder"), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // -2: room for all but the last byte of the file; -3: for half of it.
            FileSizeLimit full(c.writeLimit == -2 ? fullLength - 1 : c.writeLimit == -3 ? fullLength / 2 : c.writeLimit);
            EXPECT_FALSE(save(c.fileName));
        }
        EXPECT_EQ(readFileBytes(slot), (std::vector<uint8_t>{'o', 'l', 'd'}));
        EXPECT_EQ(folderEntries(), (std::vector<std::string>{"folder", "slot.sav", "story.z3"}));
    }
    // The same save goes through once the device has room again.
    EXPECT_TRUE(save(slot));
    EXPECT_EQ(static_cast<long>(readFileBytes(slot).size()), fullLength);
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"folder", "slot.sav", "story.z3"}));
}

TEST_F(PersistSaveFile, SaveKeepsSensibleFileModes) {
    StoryBuilder story(5);
    load(story);
    mode_t oldMask = umask(027);
    EXPECT_TRUE(save(path("new.sav")));
    writeFileBytes(path("private.sav"), {1});
    chmod(path("private.sav").c_str(), 0600);
    EXPECT_TRUE(save(path("private.sav")));
    umask(oldMask);
    struct stat info;
    ASSERT_EQ(stat(path("new.sav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ASSERT_EQ(stat(path("private.sav").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_GT(info.st_size, 1);
    // A write-protected file is not replaced (root may write anything, so only others check).
    if (geteuid() != 0) {
        writeFileBytes(path("locked.sav"), {1});
        chmod(path("locked.sav").c_str(), 0444);
        EXPECT_FALSE(save(path("locked.sav")));
        EXPECT_EQ(readFileBytes(path("locked.sav")), std::vector<uint8_t>{1});
    }
}

TEST_F(PersistSaveFile, SaveThroughASymbolicLinkReplacesItsTarget) {
    StoryBuilder story(5);
    load(story);
    writeFileBytes(path("real.sav"), {1});
    ASSERT_EQ(symlink("real.sav", path("link.sav").c_str()), 0);
    EXPECT_TRUE(save(path("link.sav")));
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.sav")));
    EXPECT_GT(readFileBytes(path("real.sav")).size(), 1u);
}

TEST_F(PersistSaveFile, UnreadableStoryFileStopsWithoutWritingOrLoading) {
    StoryBuilder story(5);
    load(story);
    ASSERT_TRUE(save(path("good.sav")));
    std::fclose(loaded.storyFile);
    loaded.storyFile = nullptr;
    testfe::echoed.clear();
    EXPECT_FALSE(save(path("other.sav")));
    EXPECT_FALSE(std::filesystem::exists(path("other.sav")));
    EXPECT_TRUE(machine.haltRequested);
    EXPECT_NE(testfe::echoed.find("Failed to Seek required Blocks\n"), std::string::npos);

    machine.haltRequested = machine.fatalStop = false;
    writeByte(0x0600, 0x66);
    EXPECT_FALSE(restore(path("good.sav")));
    EXPECT_EQ(readByte(0x0600), 0x66);
    EXPECT_TRUE(machine.haltRequested);
}

// A real full device: a small tmpfs, where the system allows mounting one.
TEST_F(PersistSaveFile, SaveOntoFullDeviceKeepsEarlierFile) {
    std::string mountPoint = path("small");
    mkdir(mountPoint.c_str(), 0755);
    if (geteuid() != 0 || mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=32k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here; the file-size-limit cases cover this";
    StoryBuilder story(5);
    load(story);
    for (uint32_t a = 0x40; a < staticAt; ++a) writeByte(a, static_cast<uint8_t>(a | 1));
    const std::string slot = mountPoint + "/slot.sav";
    writeFileBytes(slot, {'o', 'l', 'd'});
    {
        // Fill the device to the last byte.
        std::FILE* filler = std::fopen((mountPoint + "/filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        std::setvbuf(filler, nullptr, _IONBF, 0);
        static const char chunk[512] = {};
        while (std::fwrite(chunk, 1, sizeof chunk, filler) == sizeof chunk) {}
        while (std::fputc(0, filler) != EOF) {}
        std::fclose(filler);
    }
    EXPECT_FALSE(save(slot));
    EXPECT_EQ(readFileBytes(slot), (std::vector<uint8_t>{'o', 'l', 'd'}));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mountPoint)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "slot.sav"}));
    umount(mountPoint.c_str());
}

}  // namespace
}  // namespace velbrin::test
