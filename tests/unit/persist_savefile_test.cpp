// Saved-game files: block coding, file layout, round trips, rejected files, failed saves.
#include <sys/mount.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <zlib.h>

#include "screen/frontend.h"
#include "screen/grid.h"
#include "session/session.h"
#include "tests/unit/persist_fixture.h"

namespace velbrin::test {
namespace {

// State taken before an action and compared with the state after it. Memory and stack are copied,
// so later writes to the running game don't alter a snapshot.
struct Snapshot {
    std::vector<uint8_t> memory;   // the dynamic blocks
    // Words in use, counted from the high end of valueStack: at depth 3 the top word is
    // valueStack[stackWords - 3] and the oldest is valueStack[stackWords - 1].
    int depth;
    int frames;
    std::vector<uint16_t> stack;   // all 1024 words
    uint32_t pc;
};

// Copies whole blocks, so when dynamic memory ends inside a block the static bytes that share it
// are captured too. The stack copy includes the words below the live depth. A test may compare the
// entire array after a refused restore, but after a successful one just the last depth words are
// meaningful.
Snapshot capture() {
    Snapshot state;
    state.memory.assign(loaded.storyImage, loaded.storyImage + dynamicBlockCount() * blockSize);
    state.depth = stackDepth();
    state.frames = frameDepth();
    state.stack.assign(valueStack, valueStack + stackWords);
    state.pc = machine.pc;
    return state;
}

// Builds one block from a fill byte and some exceptions. Offsets must be 0 to 511, as nothing
// checks them. block({{511, 0x2A}}) is 511 zeros and then 2A.
std::vector<uint8_t> block(std::initializer_list<std::pair<int, uint8_t>> bytes, uint8_t fill = 0) {
    std::vector<uint8_t> b(blockSize, fill);
    for (auto [at, value] : bytes) b[at] = value;
    return b;
}

// Runs encodeBlock on a difference that is already formed and returns just the bytes written. The
// input must hold a full block. The buffer takes the longest code plus 8 bytes to spare.
std::vector<uint8_t> code(const std::vector<uint8_t>& difference) {
    uint8_t out[maxBlockCodeLength + 8];
    int length = encodeBlock(difference.data(), out);
    return std::vector<uint8_t>(out, out + length);
}

// The expected codes follow one rule: a non-zero byte stands for itself, and a zero is followed by
// a count, 0 to 255, of the further zeros after it. One pair therefore covers up to 256 zeros, and
// an unchanged block of 512 takes two pairs, 00 FF 00 FF.
TEST(PersistBlockCode, CodesZeroRunsPerBlock) {
    std::vector<uint8_t> alternating(blockSize);
    for (size_t i = 0; i < blockSize; ++i) alternating[i] = i % 2;
    std::vector<uint8_t> alternatingCode;
    // Each isolated zero costs two bytes and the 01 after it one more, so 256 pairs of input bytes
    // become 768 bytes of code. The last check in this test ties maxBlockCodeLength to that size,
    // which the output buffers here rely on.
    for (int i = 0; i < 256; ++i) alternatingCode.insert(alternatingCode.end(), {0, 0, 1});

    struct Case {
        const char* name;
        std::vector<uint8_t> difference;
        std::vector<uint8_t> expected;
    };
    std::vector<uint8_t> lastChanged(blockSize, 7);
    lastChanged[511] = 0;
    std::vector<uint8_t> lastChangedCode(511, 7);
    // A zero in the last position still needs its count byte, although no further zero can follow:
    // 511 sevens and then 00 00 make 513 bytes for a block of 512.
    lastChangedCode.insert(lastChangedCode.end(), {0, 0});
    std::vector<uint8_t> singleZero = block({{10, 0}}, 0x11);
    std::vector<uint8_t> singleZeroCode(10, 0x11);
    singleZeroCode.insert(singleZeroCode.end(), {0, 0});
    // The 501 bytes after the lone zero complete the block: 10 + 1 + 501 = 512.
    singleZeroCode.insert(singleZeroCode.end(), 501, 0x11);
    // In the third case 05 is followed by three zeros, coded 00 02, and then 07. That uses five
    // bytes and leaves 507 zeros: 256 of them as 00 FF and the other 251 as 00 FA.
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

// The code of two blocks' difference, formed a word at a time, is the code of the
// difference formed byte by byte: for runs of zeros ending at every offset within a
// word, runs longer than one count holds, and changes of every density.
TEST(PersistBlockCode, CodesTwoBlocksAsTheirDifference) {
    // A plain reference coder that encodeBlockAgainst is compared with. It looks at one byte at a
    // time, so word boundaries can't affect its result.
    auto byteByByte = [](const std::vector<uint8_t>& now, const std::vector<uint8_t>& was) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < blockSize;) {
            uint8_t value = now[i] ^ was[i];
            ++i;
            out.push_back(value);
            if (value != 0) continue;
            uint8_t run = 0;
            // The first zero of the run has been consumed and pushed already, so run counts the
            // ones after it. Stopping at 255 keeps the count within its byte; a longer run goes on
            // as a new 00 and count in the next turn of the outer loop. Stopping at blockSize
            // keeps the reads inside both blocks.
            for (; run < 255 && i < blockSize && now[i] == was[i]; ++i) ++run;
            out.push_back(run);
        }
        return out;
    };
    std::vector<uint8_t> was(blockSize);
    uint32_t seed = 12345;
    // The comma operator advances the seed first and then yields its upper half, because the low
    // bits of such a generator repeat after short periods. The fixed seed gives the same patterns
    // on each run, so a failing pattern number can be reproduced.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (auto& b : was) b = static_cast<uint8_t>(next());
    std::vector<std::vector<uint8_t>> changed;
    for (int end = 0; end < 24; ++end) {
        // The starts lie around a word's edge and around the 256 zeros that one count can cover.
        // With start 257 the change at 256 leaves exactly 256 equal bytes before it, coded 00 FF;
        // with 256 there are 255, coded 00 FE; with 300 there are 299, which need a second pair.
        for (int start : {0, 1, 7, 250, 255, 256, 257, 300}) {
            std::vector<uint8_t> now = was;
            // Equal up to the change at start + end, past the zero at start.
            now[static_cast<size_t>(start + end) % blockSize] ^= 0x40;
            // This second change sits just before start, so the equal bytes between the two
            // changes number exactly end, 0 to 23, whatever the start. At start 0 there is no byte
            // before it, and the run begins with the block.
            if (start > 0) now[static_cast<size_t>(start - 1)] ^= 1;
            changed.push_back(now);
        }
    }
    // The density is the number of bytes out of 256 expected to change: 1 leaves long runs, and
    // 256 changes every byte, since next() % 256 is always below it. The value XORed in has its
    // lowest bit set, so a chosen byte really does differ.
    for (uint32_t density : {1u, 8u, 64u, 200u, 256u}) {
        std::vector<uint8_t> now = was;
        for (auto& b : now)
            if (next() % 256 < density) b = static_cast<uint8_t>(b ^ (next() | 1));
        changed.push_back(now);
    }
    // Two equal blocks: no change ends a run, so the block's end must.
    changed.push_back(was);
    for (size_t i = 0; i < changed.size(); ++i) {
        uint8_t out[maxBlockCodeLength + 8];
        int length = encodeBlockAgainst(changed[i].data(), was.data(), out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + length), byteByByte(changed[i], was)) << "pattern " << i;
    }
}

// Common ground for the save and restore tests. save() and restore() queue the typed name, place
// the PC on the result byte, run the operation and work out from the story's own result whether it
// succeeded. craft() builds files by hand, so that a test can restore states that no save would
// write. A story has to be loaded before these helpers are used.
class PersistSaveFile : public PersistTest {
protected:
    // Story memory with a spread of changes, and a stack of one routine frame (returning to
    // the result byte, with one local and one evaluation word) over two outer words.
    void makeChanges() {
        // This range is exactly block 1. Multiplying by 7 and keeping the low byte gives a pattern
        // in which neighbouring bytes differ, so a byte restored to the wrong address shows up.
        for (uint32_t a = 0x200; a < 0x400; ++a) writeByte(a, static_cast<uint8_t>(a * 7));
        writeByte(0x05FF, 0x99);       // the last byte of a block
        writeByte(staticAt - 1, 0x42); // the last byte of dynamic memory
        // The high byte lands at 0x0BFF, the end of block 5, and the low byte at 0x0C00, the start
        // of block 6, so both blocks must be coded and put back for the word to survive.
        writeWord(0x0BFF, 0x1234);     // a word across a block boundary
        std::vector<uint16_t> words = frameWords();
        setStackDepth(static_cast<int>(words.size()));
        // The list is written top first and the stack grows towards lower indexes, so copying it
        // to the end of valueStack puts its first word on top and its final 0 in the last element.
        std::copy(words.begin(), words.end(), valueStack + stackWords - words.size());
        // The frame depth is the stack depth at the frame's link word. Two words, the evaluation
        // word and the local, lie above it: 9 - 2 = 7 in version 5 and later, 8 - 2 = 6 before.
        setFrameDepth(isVersion5Plus() ? 7 : 6);
        atResultByte();
    }

    // From the stack top: an evaluation word, a local, the frame, two outer words, the
    // no-frame word.
    static std::vector<uint16_t> frameWords() {
        const uint16_t offset = resultAt % 512, block = resultAt / 512;
        // From version 5 the return offset has a word of its own, so the stack is nine words long.
        // The third word, 0xFFFF, links to the frame below as a negative depth: -1 is depth 1, the
        // no-frame word.
        if (isVersion5Plus())
            return {0xAAAA, 0x1111, 0xFFFF, static_cast<uint16_t>(0x100 | frameLocalsField(1)), offset, block,
                    0x0102, 0x0304, 0};
        // Before version 5 the offset, at most 511, shares a word with the locals field, which
        // makes this form one word shorter.
        return {0xAAAA, 0x1111, 0xFFFF, static_cast<uint16_t>(offset | frameLocalsField(1)), block, 0x0102, 0x0304, 0};
    }

    // Overwrites what a later restore must bring back, so that a restore which did nothing
    // couldn't pass. It starts at 0x40 to leave the header alone, since the running game and the
    // identity checks read it.
    static void scramble() {
        for (uint32_t a = 0x40; a < staticAt; ++a) writeByte(a, 0x55);
        setStackDepth(1);
        setFrameDepth(1);
        valueStack[stackWords - 1] = 0x7777;
        atResultByte();
    }

    // Saves to name, answering yes when asked whether to overwrite a file there.
    bool save(const std::string& name) {
        typeName(name);
        std::error_code tooLong;
        // The answer is queued just when the question will be asked; otherwise its keys would stay
        // behind for the next prompt. is_regular_file gets an error_code because the overload
        // without one throws on a name that is too long, and tests pass such names. It follows
        // links, so a link to an existing save is answered too.
        if (std::filesystem::is_regular_file(filePathFor(name.c_str()), tooLong)) testfe::queueKeys("y\r");
        atResultByte();
        // A marker that is neither 0 nor 1, so an old result can't be taken for the new one. It is
        // written before the save, so it is also what the file holds for this global.
        if (isVersion4Plus()) writeWord(global16At, 0xBEEF);
        saveGame();
        // From version 4 the result is a stored value, 1 for a save that worked. In version 3 it
        // is a branch, so success shows in where the PC went.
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
        // A successful restore continues from the save's own result byte and stores 2 there, which
        // tells the story that it has come back from a restore and not from the save itself. A
        // refused one stores 0 at the restore's result byte, as the next check requires.
        bool success = isVersion4Plus() ? readWord(global16At) == 2 : machine.pc == resultAt + 9;
        if (isVersion4Plus() && !success) {
            EXPECT_EQ(readWord(global16At), 0);
        }
        if (!success) {
            EXPECT_EQ(machine.pc, resultAt + 1);
        }
        return success;
    }

    // "GAME:" and the running story's identity, as a save writes them.
    static std::string identityTrailer() {
        // Reads the release, serial and checksum from the header in memory, so call it while the
        // header is still the story's. The result is 23 bytes: 9 of text, 10 from the header and a
        // 4-byte length, high byte first.
        std::string t = "GAME:STRY";
        for (uint32_t at : {0x02u, 0x03u, 0x12u, 0x13u, 0x14u, 0x15u, 0x16u, 0x17u, 0x1Cu, 0x1Du})
            t += static_cast<char>(readByte(at));
        uint32_t length = storyFileLength();
        for (int i = 0; i < 4; ++i) t += static_cast<char>(length >> (24 - 8 * i));
        return t;
    }

    // A file whose dynamic memory equals the story file's, with the given tail.
    std::vector<uint8_t> craft(uint16_t depth, uint16_t frames, std::vector<uint16_t> stack, uint16_t block,
                               uint16_t offset, const std::string& trailer = "") {
        // The fifth byte, 0, marks the form without a checksum, so a crafted file is judged by its
        // contents and not refused for a wrong sum.
        std::vector<uint8_t> file = {'I', 'D', 'F', 'Z', 0};
        // An unchanged block codes to four bytes, so block b's code starts at 5 + 4 * b. Tests
        // that swap in another block code depend on this.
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

// The parameter is the story version. Tests that need one particular version use the base fixture
// directly.
class PersistRoundTrip : public PersistSaveFile, public ::testing::WithParamInterface<int> {};

TEST_P(PersistRoundTrip, RestorePutsBackMemoryStackAndPcWithThisWindowsSize) {
    StoryBuilder story(GetParam());
    // The file holds differences from the story file, so these non-zero bytes come back right only
    // if the restore combines its data with the story's. At 0x0700 the game has 3D over the
    // story's 3C: the file stores 01, and 01 applied to 3C gives 3D again.
    story.byte(0x0401, 0x40).byte(0x0700, 0x3C);   // story-file bytes the save codes against
    load(story);
    setScreenSize(30, 100);
    makeChanges();
    writeByte(0x0700, 0x3C ^ 0x01);
    Snapshot saved = capture();
    ASSERT_TRUE(save(path("game.sav")));

    scramble();
    // The window now differs from the one at the save. The restored game must report this size,
    // not the 30 by 100 held in the saved header.
    setScreenSize(24, 80);
    ASSERT_TRUE(restore(path("game.sav")));

    Snapshot now = capture();
    EXPECT_EQ(screenRows(), 24);
    EXPECT_EQ(screenColumns(), 80);
    // The header fields that the interpreter rewrites are left out of the comparison.
    for (uint32_t a = 0; a < saved.memory.size(); ++a) {
        // Global 16 is left out from version 4 because the snapshot was taken before save() put
        // its marker there, and the restore has since stored its result in it.
        bool rewritten = a == 0x01 || (a >= 0x1E && a <= 0x27) || a == 0x2C || a == 0x2D ||
                         a == header::standardRevision || a == header::standardRevision + 1 ||
                         (a >= global16At && a < global16At + 2 && isVersion4Plus());
        if (!rewritten) {
            ASSERT_EQ(now.memory[a], saved.memory[a]) << "address " << a;
        }
    }
    EXPECT_EQ(now.depth, saved.depth);
    EXPECT_EQ(now.frames, saved.frames);
    // Both ranges are counted back from the end, so just the live words are compared. Words below
    // the stack top are not part of the saved state.
    EXPECT_TRUE(std::equal(now.stack.end() - saved.depth, now.stack.end(), saved.stack.end() - saved.depth));
    EXPECT_EQ(machine.pc, pcAfterResult(true));
    EXPECT_FALSE(machine.haltRequested);
}

// Version 3 reports results by a branch, 5 and 8 by a stored value, so both ways of continuing are
// covered.
INSTANTIATE_TEST_SUITE_P(Versions, PersistRoundTrip, ::testing::Values(3, 5, 8));

TEST_F(PersistSaveFile, FileHoldsMagicBlockCodesStackAndPc) {
    StoryBuilder story(5);
    story.byte(0x0400, 0x33).byte(0x0401, 0x40).byte(0x02, 0).byte(0x03, 'M');
    for (int i = 0; i < 6; ++i) story.byte(0x12 + i, static_cast<uint8_t>("261218"[i]));
    load(story);
    makeChanges();
    writeByte(0x0401, 0x44);   // differs from the story file by 04
    writeWord(global16At, 0xBEEF);   // as save() leaves it before the save itself
    machine.argumentCount = 3;
    // The codes are worked out before the save, because the save stores its result in global 16
    // afterwards and memory would no longer match what was written.
    std::vector<std::vector<uint8_t>> codes;
    for (int b = 0; b < dynamicBlockCount(); ++b) {
        std::vector<uint8_t> difference(blockPointer(b), blockPointer(b) + blockSize);
        for (uint32_t i = 0; i < blockSize; ++i) difference[i] ^= story.image[b * blockSize + i];
        codes.push_back(code(difference));
    }
    ASSERT_TRUE(save(path("layout.sav")));
    std::vector<uint8_t> file = readFileBytes(path("layout.sav"));

    std::vector<uint8_t> tail;
    auto word = [&](uint32_t w) { tail.insert(tail.end(), {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)}); };
    // Nine stack words with the frame at depth 7, as makeChanges() leaves them in version 5.
    word(9);
    word(7);
    for (uint16_t w : frameWords()) word(w);
    word(resultAt / 512);
    word(resultAt % 512);
    // The story's identity: release 77, serial "261218", checksum, length.
    ASSERT_NE(storyFileLength(), 0u);
    std::string trailer = std::string("GAME:STRY") + '\0' + 'M' + "261218";
    tail.insert(tail.end(), trailer.begin(), trailer.end());
    word(checksumWord());
    word(storyFileLength() >> 16);
    word(storyFileLength() & 0xFFFF);
    tail.insert(tail.end(), {'A', 'R', 'G', 'S', 3, 'C', 'S', 'U', 'M'});
    // The CRC-32 of everything before it, "CSUM" included.
    uLong sum = crc32(0L, file.data(), static_cast<uInt>(file.size() - 4));
    word(static_cast<uint32_t>(sum >> 16));
    word(static_cast<uint32_t>(sum & 0xFFFF));

    size_t expectedLength = 5 + tail.size();
    for (const auto& c : codes) expectedLength += c.size();
    // Checked first and fatal on failure, so that the offsets used below stay inside the file.
    ASSERT_EQ(file.size(), expectedLength);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 5), (std::vector<uint8_t>{'I', 'D', 'F', 'Z', 1}));
    // 00 at 0x400 (equal to the file), 04 at 0x401, zeros, the changed byte 99 at 0x5FF.
    EXPECT_EQ(codes[2], (std::vector<uint8_t>{0x00, 0x00, 0x04, 0x00, 0xFF, 0x00, 0xFC, 0x99}));
    EXPECT_EQ(codes[4], (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0xFF}));
    size_t at = 5;
    for (const auto& c : codes) {
        ASSERT_TRUE(std::equal(c.begin(), c.end(), file.begin() + static_cast<long>(at)));
        at += c.size();
    }
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + static_cast<long>(at), file.end()), tail);
    EXPECT_EQ(readByte(0x0401), 0x44) << "the save changed story memory";
}

// The file restores whole blocks; where the last of them holds static memory, the file
// must leave it as the story has it.
TEST_F(PersistSaveFile, AFileThatChangesStaticMemoryIsRefused) {
    StoryBuilder story(5);
    story.word(header::staticMemory, 0x0F00);   // the last restored block ends in static memory
    load(story);
    std::vector<uint16_t> frame = frameWords();
    // Block 7 covers 0x0E00 to 0x0FFF, and static memory starts at 0x0F00 inside it. A change at
    // 0x0F10 must be refused, and one at 0x0E10, in the same block but in the dynamic half,
    // accepted. So the refusal comes from the address and not from the block being changed.
    auto file = [&](uint32_t changed) {
        std::vector<uint8_t> f = craft(static_cast<uint16_t>(frame.size()), 7, frame, resultAt / 512, resultAt % 512,
                                       identityTrailer());
        std::vector<uint8_t> difference(blockSize, 0);
        difference[changed - 0x0E00] = 0x5A;
        std::vector<uint8_t> blockCode = code(difference);
        const long at = 5 + 4 * 7;   // block 7's code, after the magic and blocks 0 to 6
        f.erase(f.begin() + at, f.begin() + at + 4);
        f.insert(f.begin() + at, blockCode.begin(), blockCode.end());
        return f;
    };
    writeFileBytes(path("static.sav"), file(0x0F10));
    EXPECT_FALSE(restore(path("static.sav")));
    writeFileBytes(path("dynamic.sav"), file(0x0E10));
    EXPECT_TRUE(restore(path("dynamic.sav")));
}

TEST_F(PersistSaveFile, RejectedFilesLeaveTheGameUntouched) {
    StoryBuilder story(5);
    load(story);
    const uint16_t block = resultAt / 512, offset = resultAt % 512;
    // A sound file of this story: one frame over the outermost level, its identity.
    std::vector<uint16_t> frame = frameWords();
    // An empty list stands for the standard frame, so a case names just what it changes. The depth
    // is taken from the words, and the frame depth stays 7.
    auto sound = [&](std::vector<uint16_t> words = {}, uint16_t pcOffset = resultAt % 512) {
        if (words.empty()) words = frame;
        return craft(static_cast<uint16_t>(words.size()), 7, words, block, pcOffset, identityTrailer());
    };
    auto header = [](std::vector<uint8_t> firstBlockCode) {
        std::vector<uint8_t> file = {'I', 'D', 'F', 'Z', 0};
        file.insert(file.end(), firstBlockCode.begin(), firstBlockCode.end());
        return file;
    };
    auto withRest = [&](std::vector<uint8_t> start) {
        // Completes a file whose first block code is in start with a sound remainder.
        std::vector<uint8_t> good = sound();
        // Skips the five bytes of magic and the four of block 0's unchanged code, both of which
        // start already supplies.
        start.insert(start.end(), good.begin() + 9, good.end());
        return start;
    };
    // Block 0 differing from the story file in one byte.
    auto changedHeader = [&](uint32_t at) {
        std::vector<uint8_t> difference(blockSize, 0);
        difference[at] = 0x01;
        return withRest(header(code(difference)));
    };
    auto frameWith = [&](int index, uint16_t value) {
        std::vector<uint16_t> words = frame;
        words[static_cast<size_t>(index)] = value;
        return sound(words);
    };
    std::string otherIdentity = identityTrailer();
    // sizeof counts the closing zero, so the index is 10 - 1 + 1 = 10: past the nine characters of
    // text and the release's high byte, to its low byte.
    otherIdentity[sizeof "GAME:STRY" - 1 + 1] ^= 1;   // another release
    std::string cutIdentity = identityTrailer().substr(0, 14);
    const uint16_t info = static_cast<uint16_t>(0x100 | frameLocalsField(1));
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    // In the case of a run passing the block end, 00 FF covers 256 bytes, 01 one more, and the
    // next 00 FF reaches 513, one byte too far. In the link cases 0xFFF9 is -7, the frame's own
    // depth, 0xFFFD is -3, a depth where no frame lies, and 0 leads past the stack.
    const Case cases[] = {
        {"wrong magic", [&] { auto f = sound(); f[3] = 'Y'; return f; }()},
        {"IDFZ followed by a non-zero byte", [&] { auto f = sound(); f[4] = 1; return f; }()},
        {"only part of the magic", {'I', 'D', 'F'}},
        {"ends after a zero, before its count", header({0, 0xFF, 0})},
        {"ends inside a block", header({0, 0xFF, 1, 2, 3})},
        {"a zero run passes the block end", withRest(header({0, 0xFF, 1, 0, 0xFF, 0, 0}))},
        {"another version byte", changedHeader(header::version)},
        {"another static base", changedHeader(header::staticMemory + 1)},
        {"another release in memory", changedHeader(0x03)},
        {"another serial in memory", changedHeader(0x12)},
        {"another checksum in memory", changedHeader(header::checksum)},
        {"another dictionary address", changedHeader(header::dictionary)},
        {"another story's identity", craft(9, 7, frame, block, offset, otherIdentity)},
        {"the identity cut short", craft(9, 7, frame, block, offset, cutIdentity)},
        {"stack depth above 1024", craft(1025, 1, std::vector<uint16_t>(1025), block, offset)},
        {"frame depth above 1024", craft(1024, 1025, std::vector<uint16_t>(1024), block, offset)},
        {"frame depth above stack depth", craft(2, 3, {0, 0}, block, offset)},
        {"frame depth zero", craft(2, 0, {0, 0}, block, offset)},
        {"a frame linked inwards", frameWith(2, 0xFFF9)},
        {"a frame linked to itself, its locals unknown", [&] {
             // The same link as in the case before, but with the locals field cleared, so that the
             // locals can't be the reason for the refusal.
             std::vector<uint16_t> words = frame;
             words[2] = 0xFFF9;
             words[3] = 0x100;
             return sound(words);
         }()},
        {"a frame linked past the stack", frameWith(2, 0x0000)},
        {"a frame linked to no frame", frameWith(2, 0xFFFD)},
        {"a frame returning outside the story", frameWith(5, 0x7FFF)},
        {"a frame's return offset past its block", frameWith(4, 600)},
        {"a frame's locals reach into the next", frameWith(3, static_cast<uint16_t>(0x100 | frameLocalsField(3)))},
        {"a frame with 8 arguments", frameWith(3, static_cast<uint16_t>(info | 8))},
        {"a frame word with stray bits", frameWith(3, static_cast<uint16_t>(info | 0x8000))},
        {"ends inside the stack words", craft(3, 1, {0}, block, offset)},
        {"ends inside the PC", [&] { auto f = craft(1, 1, {0}, block, offset); f.pop_back(); return f; }()},
        {"PC not at the result of a save", sound({}, offset + 1)},
        {"PC after a save that the file itself puts in dynamic memory", [&] {
             const uint8_t save[] = {0xBE, 0x00, 0xFF};
             std::vector<uint8_t> difference(blockSize, 0);
             // The bytes are XORed with the story's so that, once restored, memory at 0x1F0 reads
             // as a save instruction with its result byte at 0x1F3. That code would exist just
             // because the file put it there, so it can't vouch for the file's PC.
             for (uint32_t i = 0; i < 3; ++i) difference[0x1F0 + i] = save[i] ^ story.image[0x1F0 + i];
             std::vector<uint8_t> forged = header(code(difference));
             std::vector<uint8_t> rest = craft(static_cast<uint16_t>(frame.size()), 7, frame, 0, 0x1F3, identityTrailer());
             forged.insert(forged.end(), rest.begin() + 9, rest.end());
             return forged;
         }()},
        {"PC at the end of the story", craft(1, 1, {0}, 0x4000 / 512, 0)},
        {"PC before the story", craft(1, 1, {0}, 0, 0xFFFF)},
        {"PC block far outside", craft(1, 1, {0}, 0xFFFF, 0)},
        {"one trailing byte", craft(1, 1, {0}, block, offset, "G")},
        {"four trailing bytes", craft(1, 1, {0}, block, offset, "GAME")},
        {"five other bytes", craft(1, 1, {0}, block, offset, "GAME;")},
        {"five other bytes, first differs", craft(1, 1, {0}, block, offset, "gAME:more")},
    };
    // Gives the game a recognisable state before each case, so one case can't hide a change made
    // by an earlier one. The echoed text is cleared as well, or an old message would satisfy the
    // search.
    auto prepare = [] {
        for (uint32_t a = 0x40; a < staticAt; ++a) writeByte(a, static_cast<uint8_t>(a));
        setStackDepth(4);
        setFrameDepth(1);
        for (int i = 0; i < 4; ++i) valueStack[stackWords - 1 - i] = static_cast<uint16_t>(0x100 + i);
        writeWord(global16At, 0xBEEF);
        testfe::echoed.clear();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(path("bad.sav"), c.file);
        prepare();
        Snapshot before = capture();
        EXPECT_FALSE(restore(path("bad.sav")));
        Snapshot after = capture();
        // The refused restore properly stored 0 in global 16. The marker is put back in the
        // snapshot, not in the game, so that the rest of memory can be compared in one step.
        after.memory[global16At] = 0xBE;
        after.memory[global16At + 1] = 0xEF;
        EXPECT_TRUE(after.memory == before.memory);
        EXPECT_EQ(after.depth, 4);
        EXPECT_EQ(after.frames, 1);
        EXPECT_TRUE(after.stack == before.stack);
        EXPECT_FALSE(machine.haltRequested);
        EXPECT_NE(testfe::echoed.find("Wrong Game or Version ...\n"), std::string::npos);
    }
    // What the damages were made from restores: each case fails for its damage alone.
    writeFileBytes(path("good.sav"), sound());
    prepare();
    EXPECT_TRUE(restore(path("good.sav")));
    EXPECT_EQ(frameDepth(), 7);

    // A save storing to the stack cannot have been made with the stack full.
    loaded.storyImage[resultAt] = 0x00;   // the code, in static memory
    noteCodeRange(resultAt, 1);
    writeFileBytes(path("full.sav"), craft(1024, 1, std::vector<uint16_t>(1024, 0x4444), block, offset));
    prepare();
    testfe::echoed.clear();
    typeName(path("full.sav"));
    atResultByte();
    // Called directly because restore() looks for the result in global 16, and here it goes to the
    // stack.
    restoreGame();
    EXPECT_NE(testfe::echoed.find("Wrong Game or Version ...\n"), std::string::npos);
    EXPECT_EQ(stackDepth(), 5);   // the four words and the failure's 0
    EXPECT_EQ(valueStack[machine.stackTop], 0);
}

// Every damage to a checked file is refused before anything changes: each bit flipped,
// each length cut short, the stack's counts changed (with the rest of the file whole).
TEST_F(PersistSaveFile, DamagedCheckedFilesAreAllRefusedWithTheGameUnchanged) {
    StoryBuilder story(5);
    load(story);
    makeChanges();
    ASSERT_TRUE(save(path("good.sav")));
    const std::vector<uint8_t> good = readFileBytes(path("good.sav"));
    // The fifth byte, 1, marks the form that ends in a checksum, which is what lets a change in
    // any byte be noticed.
    ASSERT_EQ(good[4], 1);
    // Counted back from the end: 8 for CSUM and its sum, 5 for ARGS and its count, 18 for STRY and
    // the identity, 5 for GAME:, 4 for the PC, 18 for the nine stack words and 4 for the two
    // counts, 62 bytes in all. A change to the trailer or to the frame has to be matched here.
    const size_t countsAt = good.size() - 8 - 5 - 18 - 5 - 4 - 2 * 9 - 4;   // before stack, PC, trailer, checksum
    ASSERT_EQ(good[countsAt + 1], 9) << "the stack depth word";
    std::vector<std::pair<std::string, std::vector<uint8_t>>> damaged;
    // Flips bits 0, 3 and 6 of each byte in turn, one to a file.
    for (size_t at = 0; at < good.size(); ++at)
        for (int bit = 0; bit < 8; bit += 3) {
            std::vector<uint8_t> f = good;
            f[at] ^= static_cast<uint8_t>(1 << bit);
            damaged.emplace_back("bit " + std::to_string(bit) + " of byte " + std::to_string(at), f);
        }
    for (size_t length = 0; length < good.size(); ++length)
        damaged.emplace_back("cut to " + std::to_string(length),
                             std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(length)));
    // The true counts are 9 and 7. These values include neighbours of 9 and the smallest depth,
    // and the sum is left as it was, so it no longer fits the contents.
    for (uint16_t count : {8, 10, 1}) {
        std::vector<uint8_t> depth = good, frames = good;
        depth[countsAt + 1] = static_cast<uint8_t>(count);
        frames[countsAt + 3] = static_cast<uint8_t>(count);
        damaged.emplace_back("stack depth " + std::to_string(count), depth);
        damaged.emplace_back("frame depth " + std::to_string(count), frames);
    }
    scramble();
    Snapshot before = capture();
    for (const auto& [name, file] : damaged) {
        SCOPED_TRACE(name);
        writeFileBytes(path("bad.sav"), file);
        writeWord(global16At, 0xBEEF);
        EXPECT_FALSE(restore(path("bad.sav")));
        // The refusal wrote 0 to global 16, so the earlier word is put back, high byte first,
        // before the two states are compared.
        writeWord(global16At, before.memory[global16At] << 8 | before.memory[global16At + 1]);
        Snapshot after = capture();
        ASSERT_TRUE(after.memory == before.memory);
        ASSERT_EQ(after.depth, before.depth);
        ASSERT_TRUE(after.stack == before.stack);
        ASSERT_FALSE(machine.haltRequested);
    }
    // The file they were made from restores; one of the unchecked format still does.
    EXPECT_TRUE(restore(path("good.sav")));
    EXPECT_EQ(stackDepth(), 9);
    // Drops CSUM and its four-byte sum, and the next line sets the fifth byte to 0 to match. The
    // identity and argument count stay, which makes a valid file of the unchecked form.
    std::vector<uint8_t> unchecked(good.begin(), good.end() - 8);
    unchecked[4] = 0;
    writeFileBytes(path("old.sav"), unchecked);
    scramble();
    EXPECT_TRUE(restore(path("old.sav")));
    EXPECT_EQ(stackDepth(), 9);
}

// An existing file is asked about at the prompt: "n" (or anything but yes) leaves it as it
// was; a story file, the one being played or another, is never written.
TEST_F(PersistSaveFile, AnExistingFileIsAskedAboutAndAStoryFileIsNeverWritten) {
    StoryBuilder story(5);
    load(story);
    const std::string slot = path("slot.sav");
    writeFileBytes(slot, {'o', 'l', 'd'});
    StoryBuilder other(3);
    other.writeFile(path("other.z3"));
    const std::vector<uint8_t> otherBytes = readFileBytes(path("other.z3"));
    const std::vector<uint8_t> storyBytes = readFileBytes(storyPath);
    struct Case {
        std::string name;
        const char* answer;   // null: nothing is asked
        bool saved;
        const char* said;
    };
    // The accepted overwrite comes last, because the refused cases check that the slot still holds
    // its three old bytes.
    const Case cases[] = {
        {slot, "n", false, nullptr},
        {slot, "no", false, nullptr},
        {slot, "", false, nullptr},
        {storyPath, nullptr, false, "That is a story file"},
        {path("other.z3"), nullptr, false, "That is a story file"},
        {slot, "Y", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + (c.answer ? c.answer : "(not asked)"));
        testfe::echoed.clear();
        // Clears the prompt left by the case before, which would otherwise be found below and
        // count as asked.
        clearRows(0, grid.gridRows);
        typeName(c.name);
        if (c.answer) typeName(c.answer);
        // Six keys that nobody should read. If a question is put where none is expected, or more
        // than the answer is read, fewer than six remain.
        testfe::queueKeys("spare\r");
        atResultByte();
        writeWord(global16At, 0xBEEF);
        saveGame();
        EXPECT_EQ(readWord(global16At), c.saved ? 1 : 0);
        EXPECT_EQ(testfe::keys.size(), 6u) << "the answer was not read, or more was";
        testfe::keys.clear();
        bool asked = false;
        for (int row = 0; row < grid.gridRows; ++row)
            asked = asked || testfe::rowText(row).find("Overwrite " + c.name + "? (y/n)") != std::string::npos;
        EXPECT_EQ(asked, c.answer != nullptr);
        if (c.said) {
            EXPECT_NE(testfe::echoed.find("[Cannot save to \"" + c.name + "\": " + c.said + ".]"), std::string::npos)
                << testfe::echoed;
        }
        EXPECT_EQ(testfe::echoed.find("Nothing saved"), std::string::npos);
        if (!c.saved) {
            EXPECT_EQ(readFileBytes(slot), (std::vector<uint8_t>{'o', 'l', 'd'}));
        }
    }
    EXPECT_GT(readFileBytes(slot).size(), 3u);
    EXPECT_EQ(readFileBytes(storyPath), storyBytes);
    EXPECT_EQ(readFileBytes(path("other.z3")), otherBytes);
    // Restoring from a file asks nothing.
    typeName(slot);
    atResultByte();
    restoreGame();
    EXPECT_TRUE(testfe::keys.empty());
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
        writeFileBytes(path("good.sav"), craft(3, 1, {9, 8, 7}, codeBlock, codeOffset, trailer));
        // The crafted file says that memory equals the story file, so this byte must return to the
        // story's 0x21.
        writeByte(0x0300, 0);
        setScreenSize(24, 80);
        machine.argumentCount = 5;
        EXPECT_TRUE(restore(path("good.sav")));
        EXPECT_EQ(machine.argumentCount, argumentCount);
        EXPECT_EQ(readByte(0x0300), 0x21);   // memory is the story file's again
        EXPECT_EQ(stackDepth(), 3);
        EXPECT_EQ(frameDepth(), 1);
        EXPECT_EQ(valueStack[stackWords - 3], 9);
        EXPECT_EQ(valueStack[stackWords - 1], 7);
        EXPECT_FALSE(machine.haltRequested);
    }
}

// Typed at the file-name prompt: Ctrl-U erases the offered name, so Return then gives none.
const std::string noName(1, static_cast<char>(keyErase));

TEST_F(PersistSaveFile, UnopenableRestoreSaysWhyAndChangesNothingInVersion3) {
    StoryBuilder story(3);
    load(story);
    writeByte(0x0500, 0x12);
    Snapshot before = capture();
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {path("missing.sav"), "[Cannot restore from \"" + path("missing.sav") + "\": No such file or directory.]\n"},
        {noName, "[Nothing restored: no file name was given.]\n"},
    };
    for (const auto& c : cases) {
        testfe::echoed.clear();
        EXPECT_FALSE(restore(c.name));
        EXPECT_NE(testfe::echoed.find(c.message), std::string::npos) << testfe::echoed;
        EXPECT_EQ(testfe::echoed.find("Wrong Game"), std::string::npos);
        Snapshot after = capture();
        EXPECT_TRUE(after.memory == before.memory);
    }
    // A bad file also gives the branch-false result in version 3.
    writeFileBytes(path("bad.sav"), {'I', 'D', 'F', 'Z', 1});
    EXPECT_FALSE(restore(path("bad.sav")));
    EXPECT_FALSE(machine.haltRequested);
}

TEST_F(PersistSaveFile, FailedSavesGiveFailureAndKeepTheEarlierFile) {
    StoryBuilder story(3);
    load(story);
    // Measures the length of a complete save, from which the limits below are worked out. The file
    // is then removed so that the folder listings stay exact.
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
        const char* reason;   // the message's ending
    };
    // A limit on file size stands in for a full device, which is why the expected reason is the
    // system's text for a file that is too large.
    const Case cases[] = {
        {"device full before the first byte", slot, 0, ": File too large.]\n"},
        {"device full part-way", slot, -3, ": File too large.]\n"},
        {"device full at the last byte", slot, -2, ": File too large.]\n"},
        {"empty name", noName, -1, "[Nothing saved: no file name was given.]\n"},
        {"missing folder", path("nowhere/slot.sav"), -1, ": No such file or directory.]\n"},
        {"a folder of that name", path("folder"), -1, ": Is a directory.]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testfe::echoed.clear();
        {
            // -2: room for all but the last byte of the file; -3: for half of it.
            FileSizeLimit full(c.writeLimit == -2 ? fullLength - 1 : c.writeLimit == -3 ? fullLength / 2 : c.writeLimit);
            EXPECT_FALSE(save(c.fileName));
        }
        if (c.fileName != noName) {
            EXPECT_NE(testfe::echoed.find("[Cannot save to \"" + c.fileName + "\""), std::string::npos);
        }
        EXPECT_NE(testfe::echoed.find(c.reason), std::string::npos) << testfe::echoed;
        EXPECT_EQ(readFileBytes(slot), (std::vector<uint8_t>{'o', 'l', 'd'}));
        // The exact listing also shows that a failed save leaves no temporary file behind.
        EXPECT_EQ(folderEntries(), (std::vector<std::string>{"folder", "slot.sav", "story.z3"}));
    }
    // The same save goes through once the device has room again.
    EXPECT_TRUE(save(slot));
    EXPECT_EQ(static_cast<long>(readFileBytes(slot).size()), fullLength);
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"folder", "slot.sav", "story.z3"}));
}

TEST_F(PersistSaveFile, PipesDevicesAndFoldersAreRefusedAtOnceWithAMessage) {
    StoryBuilder story(5);
    load(story);
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    mkdir(path("folder").c_str(), 0755);
    // A pipe with no writer would block an open for reading, one with no reader an open
    // for writing: either would hang the game.
    const struct {
        std::string name;
        const char* reason;
    } cases[] = {
        {path("pipe"), "Not a regular file"},
        {"/dev/null", "Not a regular file"},
        {path("folder"), "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testfe::echoed.clear();
        EXPECT_FALSE(save(c.name));
        EXPECT_NE(testfe::echoed.find("[Cannot save to \"" + c.name + "\": " + c.reason + ".]"), std::string::npos)
            << testfe::echoed;
        testfe::echoed.clear();
        EXPECT_FALSE(restore(c.name));
        EXPECT_NE(testfe::echoed.find("[Cannot restore from \"" + c.name + "\": " + c.reason + ".]"), std::string::npos)
            << testfe::echoed;
        EXPECT_EQ(testfe::echoed.find("Wrong Game"), std::string::npos);
    }
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"folder", "pipe", "story.z5"}));
}

TEST_F(PersistSaveFile, TemporaryFileHasAFixedNameAndAStaleOneIsReplaced) {
    StoryBuilder story(5);
    load(story);
    // What a save killed mid-write leaves behind.
    writeFileBytes(path("game.sav.velbrin-saving"), {'h', 'a', 'l', 'f'});
    ASSERT_TRUE(save(path("game.sav")));
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"game.sav", "story.z5"}));
    // The save was made at depth 1, so finding 1 again after this change shows that the state came
    // from the file.
    setStackDepth(3);
    ASSERT_TRUE(restore(path("game.sav")));
    EXPECT_EQ(stackDepth(), 1);
}

TEST_F(PersistSaveFile, NamesUpToTheSystemLimitSaveAndRestoreAndLongerOnesAreRefusedWhole) {
    StoryBuilder story(5);
    load(story);
    // The longest a folder entry may be.
    const std::string longest(NAME_MAX, 's');
    // The suffix has 15 characters, so the name in front of it is cut to 240 to fit the 255 that a
    // folder entry may have. The listing below shows that the save used this same name and left
    // nothing of it.
    writeFileBytes(path(longest.substr(0, 240) + ".velbrin-saving"), {1});   // a stale one, shortened alike
    EXPECT_TRUE(save(path(longest)));
    EXPECT_TRUE(restore(path(longest)));
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{longest, "story.z5"}));
    // One more is said, not cut to fit, by save and restore alike.
    const std::string tooLong = path(longest + "s");
    testfe::echoed.clear();
    EXPECT_FALSE(save(tooLong));
    EXPECT_NE(testfe::echoed.find("[Cannot save to \"" + tooLong + "\": File name too long.]"), std::string::npos)
        << testfe::echoed;
    testfe::echoed.clear();
    EXPECT_FALSE(restore(tooLong));
    EXPECT_NE(testfe::echoed.find("[Cannot restore from \"" + tooLong + "\": File name too long.]"), std::string::npos)
        << testfe::echoed;
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{longest, "story.z5"}));
}

TEST_F(PersistSaveFile, SaveKeepsSensibleFileModes) {
    StoryBuilder story(5);
    load(story);
    // With this mask a new file asked for as 0666 ends up 0640. The private file has 0600, so the
    // two modes can be told apart: keeping it shows that the mode was taken from the replaced file
    // and not from the mask.
    mode_t oldMask = umask(027);
    EXPECT_TRUE(save(path("new.sav")));
    writeFileBytes(path("private.sav"), {1});
    chmod(path("private.sav").c_str(), 0600);
    EXPECT_TRUE(save(path("private.sav")));
    // The mask belongs to the whole process, so it is put back before the assertions, which can
    // leave the test early.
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
    // The target is relative and so is looked up in the link's own folder, not in the working
    // directory.
    ASSERT_EQ(symlink("real.sav", path("link.sav").c_str()), 0);
    EXPECT_TRUE(save(path("link.sav")));
    EXPECT_TRUE(std::filesystem::is_symlink(path("link.sav")));
    EXPECT_GT(readFileBytes(path("real.sav")).size(), 1u);
}

TEST_F(PersistSaveFile, UnreadableStoryFileStopsWithoutWritingOrLoading) {
    StoryBuilder story(5);
    load(story);
    ASSERT_TRUE(save(path("good.sav")));
    // Both operations need the story file's blocks, since a save holds differences from them. With
    // the file closed, neither can work.
    closeStoryFile();
    testfe::echoed.clear();
    EXPECT_FALSE(save(path("other.sav")));
    EXPECT_FALSE(std::filesystem::exists(path("other.sav")));
    EXPECT_TRUE(machine.haltRequested);
    EXPECT_NE(testfe::echoed.find("Failed to Seek required Blocks"), std::string::npos);

    // Clears the stop left by the failed save, so that the check at the end shows the restore's
    // own.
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
    // The tests are ordered so that mount is tried just for root. Where it can't be done, the test
    // is skipped and not failed.
    if (geteuid() != 0 || mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=32k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here; the file-size-limit cases cover this";
    StoryBuilder story(5);
    load(story);
    // Setting the lowest bit leaves no byte zero, so wherever the story has zeros the difference
    // has no runs to shorten and the save needs more room.
    for (uint32_t a = 0x40; a < staticAt; ++a) writeByte(a, static_cast<uint8_t>(a | 1));
    const std::string slot = mountPoint + "/slot.sav";
    writeFileBytes(slot, {'o', 'l', 'd'});
    {
        // Fill the device to the last byte.
        std::FILE* filler = std::fopen((mountPoint + "/filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        // Without a buffer, each write reaches the device at once and its failure shows in the
        // return value. With one, the last bytes could fail unnoticed at the close.
        std::setvbuf(filler, nullptr, _IONBF, 0);
        static const char chunk[512] = {};
        while (std::fwrite(chunk, 1, sizeof chunk, filler) == sizeof chunk) {}
        // The loop above stops when a whole chunk no longer fits. Single bytes then take up what
        // is left, so that the save finds no room at all.
        while (std::fputc(0, filler) != EOF) {}
        std::fclose(filler);
    }
    EXPECT_FALSE(save(slot));
    EXPECT_EQ(readFileBytes(slot), (std::vector<uint8_t>{'o', 'l', 'd'}));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(mountPoint)) names.push_back(entry.path().filename());
    // A directory is listed in no set order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"filler", "slot.sav"}));
    umount(mountPoint.c_str());
}

}  // namespace
}  // namespace velbrin::test
