// Quetzal saved games: a round trip through Velbrin, a file made by hand from a known state,
// and damaged or foreign files refused with the game going on.
#include <cstring>

#include "loop/loop.h"
#include "tests/support/assembler.h"
#include "tests/unit/persist_fixture.h"

namespace velbrin::test {
namespace {

// The pieces of a Quetzal file, each chunk's bytes as the format lays them out.
struct QuetzalFile {
    std::vector<uint8_t> identity;   // IFhd
    std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> body = {'I', 'F', 'Z', 'S'};
        auto chunk = [&](const std::string& id, const std::vector<uint8_t>& data) {
            body.insert(body.end(), id.begin(), id.end());
            appendNumber(body, static_cast<uint32_t>(data.size()), 4);
            body.insert(body.end(), data.begin(), data.end());
            if (data.size() % 2) body.push_back(0);
        };
        chunk("IFhd", identity);
        for (const auto& [id, data] : chunks) chunk(id, data);
        std::vector<uint8_t> file = {'F', 'O', 'R', 'M'};
        appendNumber(file, static_cast<uint32_t>(body.size()), 4);
        file.insert(file.end(), body.begin(), body.end());
        return file;
    }

    static void appendNumber(std::vector<uint8_t>& out, uint32_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
};

// The data of the first chunk with the id, or nothing.
std::vector<uint8_t> chunkOf(const std::vector<uint8_t>& file, const std::string& id) {
    for (size_t at = 12; at + 8 <= file.size();) {
        size_t length = static_cast<size_t>(file[at + 4]) << 24 | file[at + 5] << 16 | file[at + 6] << 8 | file[at + 7];
        if (std::string(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 4) == id)
            return std::vector<uint8_t>(file.begin() + static_cast<long>(at) + 8,
                                        file.begin() + static_cast<long>(std::min(file.size(), at + 8 + length)));
        at += 8 + length + (length & 1);
    }
    return {};
}

struct QuetzalFrame {
    uint32_t returnPc;
    uint8_t flags;
    uint8_t variable;
    uint8_t arguments;
    std::vector<uint16_t> locals;
    std::vector<uint16_t> evaluation;
};

std::vector<uint8_t> stacksChunk(const std::vector<QuetzalFrame>& frames) {
    std::vector<uint8_t> out;
    for (const QuetzalFrame& f : frames) {
        QuetzalFile::appendNumber(out, f.returnPc, 3);
        out.insert(out.end(), {f.flags, f.variable, f.arguments});
        QuetzalFile::appendNumber(out, static_cast<uint32_t>(f.evaluation.size()), 2);
        for (uint16_t w : f.locals) QuetzalFile::appendNumber(out, w, 2);
        for (uint16_t w : f.evaluation) QuetzalFile::appendNumber(out, w, 2);
    }
    return out;
}

// The story: main calls R 7 and prints what it returns, then g19 (and in version 5 the
// save's result, g18). R sets its second local to 40, pushes 99 and saves; after the save
// (or a restore of it) it pulls the 99 into g19 and returns the sum of its locals. With
// g20 set, main restores instead, printing "restore failed" if that fails.
class PersistQuetzal : public PersistTest, public ::testing::WithParamInterface<int> {
protected:
    void build() {
        int version = GetParam();
        StoryBuilder& s = story;
        s.byte(0x02, 0).byte(0x03, 12).word(header::checksum, 0xC0DE);
        for (int i = 0; i < 6; ++i) s.byte(0x12 + i, static_cast<uint8_t>("261219"[i]));
        Asm a(s);
        a.op("je", {g(20), 1}, branch("restore"));
        a.op(version <= 3 ? "call" : "call_vs", {fn("R"), 7}, store(g(17)));
        returnAt = a.op("print_num", {g(17)});
        a.op("new_line");
        a.op("print_num", {g(19)});
        if (version >= 4) {
            a.op("new_line");
            a.op("print_num", {g(18)});
        }
        a.op("quit");
        a.label("restore");
        if (version <= 3) a.op("restore", {}, branch("failed", false));
        else a.op("restore", {}, store(g(21)));
        a.label("failed");
        a.op("print", {}, text("restore failed"));
        a.op("quit");
        a.routine("R", 2);
        a.op("store", {2, 40});
        a.op("push", {99});
        // The result byte: after the opcode, or in version 5 after the extended form's three bytes.
        if (version <= 3) saveResultAt = a.op("save", {}, branch("saved")) + 1;
        else saveResultAt = a.op("save", {}, store(g(18))) + 3;
        a.label("saved");
        a.op("pull", {19});
        a.op("add", {local(1), local(2)}, store(sp));
        a.op("ret_popped");
        a.link();
        loadAsIs(s);
    }

    // Runs from the start; with restoring, g20 makes main restore first.
    std::string play(const std::string& file, bool restoring) {
        story.install();
        if (restoring) writeWord(globalsAt + 2 * (20 - 16), 1);
        testfe::echoed.clear();
        typeName(file);
        runInstructionLoop({100000});
        flushAllOutput();
        EXPECT_FALSE(machine.fatalStop) << fatalText();
        // What the story printed, after the echo of the typed name.
        std::string out = testfe::echoed;
        size_t named = out.find(file + "\n");
        return named == std::string::npos ? out : out.substr(named + file.size() + 1);
    }

    std::vector<uint8_t> identityWithPc(uint32_t pc) const {
        std::vector<uint8_t> id = {0, 12, '2', '6', '1', '2', '1', '9', 0xC0, 0xDE};
        QuetzalFile::appendNumber(id, pc, 3);
        return id;
    }

    // A game saved in R with locals 30 and 12, 55 on its stack and g22 at 0x0777.
    QuetzalFile handMade() const {
        QuetzalFile q;
        q.identity = identityWithPc(saveResultAt);
        // g22 is the 13th byte of globals: 0x100 + 12 bytes of no change, then 07 77.
        q.chunks.push_back({"CMem", {0x00, 0xFF, 0x00, 0x0B, 0x07, 0x77}});
        bool stores = true;
        uint8_t arguments = GetParam() <= 3 ? 0 : 0x01;
        q.chunks.push_back({"Stks", stacksChunk({{0, 0, 0, 0, {}, {}},
                                                 {returnAt, 2, static_cast<uint8_t>(stores ? 17 : 0), arguments,
                                                  {30, 12}, {55}}})});
        return q;
    }

    StoryBuilder story{GetParam()};
    uint32_t returnAt = 0;
    uint32_t saveResultAt = 0;
};

TEST_P(PersistQuetzal, RoundTripContinuesExactly) {
    build();
    setSaveFormat(SaveFormat::quetzal);
    std::string saved = play(path("q.sav"), false);
    setSaveFormat(SaveFormat::native);
    std::vector<uint8_t> file = readFileBytes(path("q.sav"));
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "FORM");
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "IFZS");
    // As the format lays the state out: the save's result byte as the PC, R's frame
    // returning past the call's store byte into g17, R given one argument (none recorded
    // before version 5), its locals and its stack word.
    EXPECT_EQ(chunkOf(file, "IFhd"), identityWithPc(saveResultAt));
    EXPECT_EQ(chunkOf(file, "Stks"),
              stacksChunk({{0, 0, 0, 0, {}, {}},
                           {returnAt, 2, 17, static_cast<uint8_t>(GetParam() <= 3 ? 0 : 1), {7, 40}, {99}}}));
    std::string restored = play(path("q.sav"), true);
    std::string moves = GetParam() <= 3 ? "47\n99" : "47\n99\n1";
    EXPECT_EQ(saved, moves);
    // The same moves from the restored game; only the save's result tells them apart.
    EXPECT_EQ(restored, GetParam() <= 3 ? moves : "47\n99\n2");
}

TEST_P(PersistQuetzal, HandMadeFileFromAKnownStateContinuesExactly) {
    build();
    writeFileBytes(path("hand.sav"), handMade().bytes());
    std::string out = play(path("hand.sav"), true);
    EXPECT_EQ(out, GetParam() <= 3 ? "42\n55" : "42\n55\n2");
    EXPECT_EQ(globalValue(22), 0x0777);
    EXPECT_EQ(globalValue(17), 42);
    // The same file in plain memory.
    QuetzalFile plain = handMade();
    std::vector<uint8_t> memory(story.image.begin(), story.image.begin() + staticAt);
    memory[0x100 + 12] = 0x07;
    memory[0x100 + 13] = 0x77;
    plain.chunks[0] = {"UMem", memory};
    writeFileBytes(path("plain.sav"), plain.bytes());
    EXPECT_EQ(play(path("plain.sav"), true), out);
}

// A frame may hold as many as fifteen locals, all four bits of its count: files from other
// programs keep every local a routine has. The stack word after them must still be 55.
TEST_P(PersistQuetzal, AFrameOfFifteenLocalsRestores) {
    build();
    QuetzalFile q = handMade();
    std::vector<uint16_t> locals = {30, 12};
    for (uint16_t i = 3; i <= 15; ++i) locals.push_back(i);
    q.chunks[1].second = stacksChunk({{0, 0, 0, 0, {}, {}},
                                      {returnAt, 15, 17, static_cast<uint8_t>(GetParam() <= 3 ? 0 : 1), locals, {55}}});
    writeFileBytes(path("fifteen.sav"), q.bytes());
    EXPECT_EQ(play(path("fifteen.sav"), true), GetParam() <= 3 ? "42\n55" : "42\n55\n2");
    EXPECT_EQ(globalValue(22), 0x0777);
}

TEST_P(PersistQuetzal, DamagedOrForeignFilesAreRefusedAndTheGameGoesOn) {
    build();
    const QuetzalFile good = handMade();
    auto changed = [&](auto change) {
        QuetzalFile q = good;
        change(q);
        return q.bytes();
    };
    auto withFrames = [&](std::vector<QuetzalFrame> frames) {
        return changed([&](QuetzalFile& q) { q.chunks[1].second = stacksChunk(frames); });
    };
    const QuetzalFrame outer{0, 0, 0, 0, {}, {}};
    const uint8_t arguments = GetParam() <= 3 ? 0 : 1;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases = {
        {"another release", changed([](QuetzalFile& q) { q.identity[1] ^= 1; })},
        {"another serial", changed([](QuetzalFile& q) { q.identity[7] ^= 1; })},
        {"another checksum", changed([](QuetzalFile& q) { q.identity[9] ^= 1; })},
        {"identity cut short", changed([](QuetzalFile& q) { q.identity.resize(12); })},
        {"PC not at the result of a save", changed([&](QuetzalFile& q) { q.identity = identityWithPc(saveResultAt + 1); })},
        {"memory runs past dynamic memory", changed([](QuetzalFile& q) { q.chunks[0].second = {0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 1}; })},
        {"a zero run passes the end of dynamic memory", changed([](QuetzalFile& q) { q.chunks[0].second.clear(); for (int i = 0; i < 17; ++i) q.chunks[0].second.insert(q.chunks[0].second.end(), {0, 0xFF}); })},
        {"plain memory one byte short", changed([&](QuetzalFile& q) { q.chunks[0] = {"UMem", std::vector<uint8_t>(story.image.begin(), story.image.begin() + staticAt - 1)}; })},
        {"memory ends inside a run", changed([](QuetzalFile& q) { q.chunks[0].second = {5, 0}; })},
        {"plain memory of the wrong size", changed([](QuetzalFile& q) { q.chunks[0] = {"UMem", std::vector<uint8_t>(100)}; })},
        {"memory changes the release", changed([](QuetzalFile& q) { q.chunks[0].second = {0, 0x02, 0x01}; })},
        {"no memory", changed([](QuetzalFile& q) { q.chunks.erase(q.chunks.begin()); })},
        {"no stacks", changed([](QuetzalFile& q) { q.chunks.pop_back(); })},
        {"two memory chunks", changed([](QuetzalFile& q) { q.chunks.push_back(q.chunks[0]); })},
        {"FORM longer than the file", [&] { auto f = good.bytes(); f[7] += 2; return f; }()},
        {"a chunk longer than the FORM", [&] { auto f = good.bytes(); f[12 + 4 + 3] += 100; return f; }()},
        {"a frame cut short", [&] { auto q = good; q.chunks[1].second.pop_back(); q.chunks[1].second.pop_back(); return q.bytes(); }()},
        {"a result variable the call does not store to", withFrames({outer, {returnAt, 2, 18, arguments, {30, 12}, {55}}})},
        {"a return PC outside the story", withFrames({outer, {0x7FFFFF, 2, 17, arguments, {30, 12}, {55}}})},
        {"stray flag bits", withFrames({outer, {returnAt, 0x22, 17, arguments, {30, 12}, {55}}})},
        {"an eighth argument", withFrames({outer, {returnAt, 2, 17, 0xFF, {30, 12}, {55}}})},
        {"a gap among the arguments", withFrames({outer, {returnAt, 2, 17, 0x05, {30, 12}, {55}}})},
        {"locals at the outermost level", withFrames({{0, 1, 0, 0, {5}, {}}, {returnAt, 2, 17, arguments, {30, 12}, {55}}})},
        {"no frame at all", withFrames({})},
        {"more words than the stack holds", withFrames({{0, 0, 0, 0, {}, std::vector<uint16_t>(1100)}})},
        {"one word more than the stack holds",
         withFrames({{0, 0, 0, 0, {}, std::vector<uint16_t>(GetParam() <= 3 ? 1018 : 1017)},
                     {returnAt, 2, 17, arguments, {30, 12}, {55}}})},
    };
    // Version 3 calls always store: a discarded result cannot come from one of its games.
    if (GetParam() <= 3) cases.push_back({"a discarded result", withFrames({outer, {returnAt, 0x12, 0, 0, {30, 12}, {55}}})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(path("bad.sav"), c.file);
        std::string out = play(path("bad.sav"), true);
        EXPECT_EQ(out, "Wrong Game or Version ...\nrestore failed");
        EXPECT_EQ(globalValue(22), 0);
    }
    // What the damages were made from restores.
    writeFileBytes(path("good.sav"), good.bytes());
    EXPECT_EQ(play(path("good.sav"), true).substr(0, 5), "42\n55");
}

INSTANTIATE_TEST_SUITE_P(Versions, PersistQuetzal, ::testing::Values(3, 5, 8));

}  // namespace
}  // namespace velbrin::test
