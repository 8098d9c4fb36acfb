// Object tree, attributes and property lists of both layouts, on small built tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/state.h"
#include "machine/story.h"
#include "objects/objects.h"
#include "tests/support/assembler.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

namespace velbrin {
namespace {

using test::StoryBuilder;
using test::objectsAt;

using test::Asm;
using test::Operand;
using test::branch;
using test::g;
using test::store;

// Runs object and property opcodes one at a time against a small hand-built table, then checks the
// value stored, the branch taken and the bytes left in story memory. tableStory lays out the same
// six-object tree in the version 3 or version 5 format, and each fixture installs a fresh one
// before a test, so a test may damage it freely. The helpers share two globals as result marks:
// clearResults resets them, the instruction runs, and the marks are read back. Tests that need a
// malformed table write the bad bytes straight into memory first.
constexpr uint32_t resultGlobal = test::globalsAt;   // global 16
// A variable number, where resultGlobal is an address; clearResults converts it before writing.
constexpr uint8_t takenGlobal = test::branchMark;

// The version comes from the installed story, so one must be installed first. The tail carries the
// store target and the branch, in that order, for opcodes that have them. Both checks are
// non-fatal: a failure is reported under the opcode's name and the caller still reads its marks.
template <typename... Tail>
void runOne(std::string_view name, std::initializer_list<Operand> ops, Tail... tail) {
    EXPECT_TRUE(test::runInstruction(storyVersion(), name, ops, std::move(tail)...)) << name;
    EXPECT_FALSE(machine.fatalStop) << name;
}

// The mark has to be reset before the run, or a branch taken by an earlier instruction would still
// count.
bool branchTaken() { return test::globalValue(takenGlobal) == 1; }

struct Outcome {
    uint16_t stored;
    bool branched;
};

// The marks the instruction may overwrite.
void clearResults() {
    // No test here expects 0xDEAD, so a stored 0 can be told from an instruction that stored
    // nothing.
    writeWord(resultGlobal, 0xDEAD);
    // Globals are words numbered from 16, so variable v lies 2 * (v - 16) bytes into their table.
    writeWord(test::globalsAt + 2u * (takenGlobal - 16), 0);
}

// One run yields both results, so a test can see that the stored value and the branch agree.
Outcome storeAndBranch(std::string_view name, std::initializer_list<Operand> ops) {
    clearResults();
    runOne(name, ops, store(g(16)), branch("yes"));
    return {readWord(resultGlobal), branchTaken()};
}

// For opcodes that store without branching; branch bytes after them would be run as the next
// instruction.
uint16_t stored(std::string_view name, std::initializer_list<Operand> ops) {
    clearResults();
    runOne(name, ops, store(g(16)));
    return readWord(resultGlobal);
}

bool branches(std::string_view name, std::initializer_list<Operand> ops) {
    clearResults();
    runOne(name, ops, branch("yes"));
    return branchTaken();
}

// The marks are not cleared here, so they still hold the results of the instruction before.
void exec(std::string_view name, std::initializer_list<Operand> ops) { runOne(name, ops); }

// Tree used by both layouts:
//   1: children 2, 3, 4 (in that order); 3 has child 6
//   5: no parent, but a stale sibling field of 4
struct Links {
    // The order matches the fields of an object entry; 0 means no object.
    uint16_t parent, sibling, child;
};
// Row n - 1 belongs to object n: {1, 3, 0} is object 2, with parent 1, next sibling 3 and no
// child.
constexpr Links treeLinks[] = {
    {0, 0, 2}, {1, 3, 0}, {1, 4, 6}, {1, 0, 0}, {0, 4, 0}, {3, 0, 0},
};
// Has to equal the number of rows in treeLinks, which the loops index with n - 1.
constexpr int treeObjects = 6;

// v3 property list of object 1 at v3Props: short name of one word, then
// 20 (len 2), 12 (len 1), 7 (len 3), 3 (len 4), end.
constexpr uint32_t v3Props = 0x0500;
// v5 property list of object 1 at v5Props: 40 (one-byte field, len 2), 30 (two-byte, len 6),
// 20 (two-byte, stored length 0 meaning 64), 10 (len 1), 5 (two-byte, len 1), end.
constexpr uint32_t v5Props = 0x0500;
constexpr uint32_t emptyProps = 0x0600;   // objects 2..6: no name, no properties

// Narrow tables have 31 default words and 9-byte entries, wide ones 63 words and 14-byte entries,
// so object 1 starts 62 or 126 bytes in. The attribute bytes are not written here, and the
// attribute tests count on them starting as zero.
StoryBuilder tableStory(int version) {
    StoryBuilder s(version);
    bool wide = version >= 4;
    uint32_t first = objectsAt + (wide ? 126 : 62);
    uint32_t size = wide ? 14 : 9;
    // The default of property p is 0x1000 + p, so a default seen in a result names its property:
    // 0x100F belongs to 15.
    for (int p = 1; p <= (wide ? 63 : 31); ++p) s.word(objectsAt + 2 * p - 2, static_cast<uint16_t>(0x1000 + p));
    for (int n = 1; n <= treeObjects; ++n) {
        uint32_t e = first + size * (n - 1);
        const Links& l = treeLinks[n - 1];
        if (wide) {
            // Six attribute bytes come before the links here, four in the narrow layout below.
            s.word(e + 6, l.parent).word(e + 8, l.sibling).word(e + 10, l.child);
            s.word(e + 12, static_cast<uint16_t>(n == 1 ? v5Props : emptyProps));
        } else {
            s.byte(e + 4, static_cast<uint8_t>(l.parent)).byte(e + 5, static_cast<uint8_t>(l.sibling));
            s.byte(e + 6, static_cast<uint8_t>(l.child));
            s.word(e + 7, static_cast<uint16_t>(n == 1 ? v3Props : emptyProps));
        }
    }
    if (wide) {
        // In a one-byte field, bit 0x40 means two data bytes and a clear bit means one, as for
        // property 10. Bit 0x80 announces a second size byte with the length. That byte has 0x80
        // set as well, so the byte just before the data is enough to tell the length.
        s.bytes(v5Props, {1, 0x94, 0xA5,
                          0x40 | 40, 0xBE, 0xEF,
                          0x80 | 30, 0x80 | 6, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                          0x80 | 20, 0x80});
        // Each byte differs from its neighbours, so a read at a wrong offset shows. The data fills
        // offsets 16 to 79, which puts the next size byte at 80.
        for (uint32_t i = 0; i < 64; ++i) s.byte(v5Props + 16 + i, static_cast<uint8_t>(0xC0 + i));
        s.bytes(v5Props + 80, {10, 0x77,
                               0x80 | 5, 0x80 | 1, 0x99,
                               0});
    } else {
        // A size byte is 32 * (length - 1) + number: 2 * 32 + 7 = 71 is property 7 with three data
        // bytes. The data of 20, 12, 7 and 3 starts at offsets 4, 7, 9 and 13.
        s.bytes(v3Props, {1, 0x94, 0xA5,
                          1 * 32 + 20, 0x12, 0x34,
                          0 * 32 + 12, 0x56,
                          2 * 32 + 7, 0xAB, 0xCD, 0xEF,
                          3 * 32 + 3, 0x01, 0x02, 0x03, 0x04,
                          0});
    }
    // A name length of zero, then the end of the list.
    s.bytes(emptyProps, {0, 0});
    return s;
}

// Object entries: attributes, then parent, sibling and child (bytes in versions 1 to 3,
// words later), then the property table address.
uint32_t entryOf(uint16_t n) { return objectsAt + (storyVersion() >= 4 ? 112 + 14 * n : 53 + 9 * n); }

// The values double as field positions: childLink is 2, giving offset 6 + 2 * 2 = 10 in a wide
// entry and 4 + 2 = 6 in a narrow one.
enum Link { parentLink, siblingLink, childLink };
// Writes a link field directly, as a damaged or hand-made table would hold it.
void pokeLink(uint16_t n, Link which, uint16_t value) {
    // No other link is adjusted, so the tree may contradict itself afterwards.
    if (storyVersion() >= 4) writeWord(entryOf(n) + 6 + 2 * which, value);
    else writeByte(entryOf(n) + 4 + which, value);
}

// Runs its tests once on version 3 and once on version 5, one for each entry layout. Expected
// values that depend on the layout are chosen with wide().
class ObjectTable : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        testfe::reset();
        tableStory(GetParam()).install();
    }
    bool wide() const { return GetParam() >= 4; }
    uint32_t entry(uint16_t n) const { return entryOf(n); }
    // Reads through the object functions rather than the bytes, so one expectation serves both
    // layouts.
    void expectLinks(uint16_t n, Links want) {
        EXPECT_EQ(objectParent(n), want.parent) << "parent of " << n;
        EXPECT_EQ(objectSibling(n), want.sibling) << "sibling of " << n;
        EXPECT_EQ(objectChild(n), want.child) << "child of " << n;
    }
};

INSTANTIATE_TEST_SUITE_P(Layouts, ObjectTable, ::testing::Values(3, 5),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

TEST_P(ObjectTable, EntriesFollowTheDefaultsTable) {
    // Object 1's entry right after the defaults, its properties where its entry says,
    // attribute 17 of object 2 in the third byte of 2's entry.
    EXPECT_EQ(entry(1), objectsAt + (wide() ? 126u : 62u));
    // Object 6 is five entries past object 1, so a wrong entry size would miss its parent field.
    EXPECT_EQ(stored("get_parent", {6}), 3);
    // A length byte, one word of name and one size byte come first, so the first property's data
    // is at offset 4.
    EXPECT_EQ(stored("get_prop_addr", {1, wide() ? 40 : 20}), (wide() ? v5Props : v3Props) + 4);
    exec("set_attr", {2, 17});
    // 17 = 2 * 8 + 1, so the bit is 0x80 >> 1 = 0x40 in byte 2.
    EXPECT_EQ(readByte(entry(2) + 2), 0x40);
}

TEST_P(ObjectTable, LinkOpcodesStoreThenBranchOnNonZero) {
    Outcome sib = storeAndBranch("get_sibling", {2});
    EXPECT_EQ(sib.stored, 3);
    EXPECT_TRUE(sib.branched);
    // Object 4 ends the chain: the 0 is still stored, and the branch is not taken.
    Outcome lastSib = storeAndBranch("get_sibling", {4});
    EXPECT_EQ(lastSib.stored, 0);
    EXPECT_FALSE(lastSib.branched);
    Outcome child = storeAndBranch("get_child", {3});
    EXPECT_EQ(child.stored, 6);
    EXPECT_TRUE(child.branched);
    Outcome noChild = storeAndBranch("get_child", {2});
    EXPECT_EQ(noChild.stored, 0);
    EXPECT_FALSE(noChild.branched);
    EXPECT_EQ(stored("get_parent", {6}), 3);
    EXPECT_TRUE(branches("jin", {6, 3}));
    EXPECT_FALSE(branches("jin", {6, 1}));
    // Object 1 has no parent, which reads as 0 and so equals the operand.
    EXPECT_TRUE(branches("jin", {1, 0}));
}

TEST_P(ObjectTable, RemoveFirstChildPromotesItsSibling) {
    exec("remove_obj", {2});
    expectLinks(1, {0, 0, 3});
    // Its sibling 3 is cleared along with its parent; a leftover would still lead into 1's chain.
    expectLinks(2, {0, 0, 0});
    expectLinks(3, {1, 4, 6});
}

TEST_P(ObjectTable, RemoveLaterChildLinksAroundItAndKeepsItsChildren) {
    exec("remove_obj", {3});
    expectLinks(1, {0, 0, 2});
    expectLinks(2, {1, 4, 0});
    // Only the links to parent and sibling go, so 6 stays below the detached 3.
    expectLinks(3, {0, 0, 6});
    expectLinks(6, {3, 0, 0});
    // The object before 4 is now 2, so this also proves that the first removal left a chain that
    // can be walked.
    exec("remove_obj", {4});
    expectLinks(2, {1, 0, 0});
}

TEST_P(ObjectTable, RemoveWithoutParentChangesNothing) {
    // With parent 0 there is no chain to unlink from, and even the stale sibling 4 stays.
    exec("remove_obj", {5});
    expectLinks(5, {0, 4, 0});
    expectLinks(4, {1, 0, 0});
}

TEST_P(ObjectTable, InsertMakesTheObjectTheFirstChild) {
    exec("insert_obj", {5, 1});
    expectLinks(1, {0, 0, 5});
    // The stale sibling 4 gives way to 2, the former first child.
    expectLinks(5, {1, 2, 0});
    exec("insert_obj", {4, 6});   // from the end of 1's chain into 6
    // The chain was 5, 2, 3, 4, so taking out 4 makes 3 its end.
    expectLinks(3, {1, 0, 6});
    expectLinks(6, {3, 0, 4});
    expectLinks(4, {6, 0, 0});
}

TEST_P(ObjectTable, InsertOfTheFirstChildLeavesTheTreeAsItWas) {
    // Detaching 2 makes 3 the first child, and 2 then goes back in front of it. If 1's child were
    // read before the detach, 2 would become its own sibling.
    exec("insert_obj", {2, 1});
    for (int n = 1; n <= treeObjects; ++n) expectLinks(static_cast<uint16_t>(n), treeLinks[n - 1]);
}

TEST_P(ObjectTable, AttributeBitsRunFromTheTopBitOfTheFirstByte) {
    // Six attribute bytes hold 0 to 47, four hold 0 to 31.
    uint16_t last = wide() ? 47 : 31;
    uint32_t lastByte = entry(2) + (wide() ? 5 : 3);
    exec("set_attr", {2, 0});
    EXPECT_EQ(readByte(entry(2)), 0x80);
    exec("set_attr", {2, last});
    EXPECT_EQ(readByte(lastByte), 0x01);
    // 9 = 1 * 8 + 1, so the second byte gets 0x40.
    exec("set_attr", {2, 9});
    EXPECT_EQ(readByte(entry(2) + 1), 0x40);
    EXPECT_TRUE(branches("test_attr", {2, 0}));
    EXPECT_TRUE(branches("test_attr", {2, last}));
    EXPECT_FALSE(branches("test_attr", {2, 1}));
    exec("clear_attr", {2, 0});
    EXPECT_EQ(readByte(entry(2)), 0x00);
    EXPECT_FALSE(branches("test_attr", {2, 0}));
    EXPECT_EQ(readByte(entry(2) + 1), 0x40) << "clear touches only its own bit";
}

TEST_P(ObjectTable, AttributesPastTheAttributeBytesAreIgnored) {
    // The byte after the attributes is a link field; it must survive.
    uint16_t past = wide() ? 48 : 32;
    // In version 3, attribute 32 would be the top bit of byte 4 and turn the parent 1 into 0x81.
    // In version 5, attribute 48 would hit byte 6, the high byte of the parent word.
    exec("set_attr", {2, past});
    exec("set_attr", {2, 0xFFFF});
    expectLinks(2, treeLinks[1]);
    EXPECT_FALSE(branches("test_attr", {2, past}));
    exec("clear_attr", {3, past});
    expectLinks(3, treeLinks[2]);
}

TEST_P(ObjectTable, ObjectZeroHasNoLinksAttributesOrProperties) {
    // Entry 0 would start at offset 53 or 112, inside the defaults, so a write through it would
    // change default values.
    std::vector<uint8_t> defaults(loaded.storyImage + objectsAt, loaded.storyImage + objectsAt + 126);
    Outcome child = storeAndBranch("get_child", {0});
    EXPECT_EQ(child.stored, 0);
    EXPECT_FALSE(child.branched);
    EXPECT_EQ(stored("get_parent", {0}), 0);
    EXPECT_FALSE(branches("test_attr", {0, 0}));
    exec("set_attr", {0, 0});
    exec("clear_attr", {0, 3});
    exec("remove_obj", {0});
    exec("insert_obj", {0, 1});
    exec("put_prop", {0, 1, 0x5555});
    EXPECT_EQ(stored("get_prop", {0, 4}), 0x1004) << "the default";
    EXPECT_EQ(stored("get_prop_addr", {0, 4}), 0);
    EXPECT_EQ(stored("get_next_prop", {0, 0}), 0);
    EXPECT_EQ(0, std::memcmp(defaults.data(), loaded.storyImage + objectsAt, defaults.size()))
        << "the defaults table under object 0's entry is untouched";
    expectLinks(1, treeLinks[0]);
}

TEST_P(ObjectTable, InsertIntoObjectZeroJustDetaches) {
    // Object 3 is unlinked just as by a removal, and keeps its child 6.
    exec("insert_obj", {3, 0});
    expectLinks(3, {0, 0, 6});
    expectLinks(2, {1, 4, 0});
}

TEST_P(ObjectTable, RemoveFromADamagedChainStops) {
    // Object 5 claims parent 1 but is not in 1's chain; then a sibling cycle 2 -> 3 -> 2.
    pokeLink(5, parentLink, 1);
    // The walk over 2, 3 and 4 ends without meeting 5. The links of 5 are cleared all the same,
    // and the chain stays as it was.
    exec("remove_obj", {5});
    expectLinks(5, {0, 0, 0});
    for (int n = 1; n <= 4; ++n) expectLinks(static_cast<uint16_t>(n), treeLinks[n - 1]);
    pokeLink(3, siblingLink, 2);
    // The first removal cleared this parent. Without it the next one would return before walking
    // the cycle.
    pokeLink(5, parentLink, 1);
    exec("remove_obj", {5});   // must return
    expectLinks(5, {0, 0, 0});
    EXPECT_EQ(objectSibling(2), 3);
}

TEST_P(ObjectTable, TableAddressIsReadFromTheHeaderEachTime) {
    uint32_t moved = 0x0800;
    // 0x100 bytes cover the defaults and all six entries, at most 126 + 6 * 14 = 210. The property
    // lists can stay put, since entries hold their addresses in the story.
    std::memcpy(loaded.storyImage + moved, loaded.storyImage + objectsAt, 0x100);
    writeWord(header::objectTable, static_cast<uint16_t>(moved));
    // Object 1's child in the moved copy only.
    uint32_t movedEntry = entry(1) - objectsAt + moved;
    if (wide()) writeWord(movedEntry + 10, 4);
    else writeByte(movedEntry + 6, 4);
    EXPECT_EQ(storeAndBranch("get_child", {1}).stored, 4);
    writeWord(header::objectTable, objectsAt);
    // An address remembered from the call before would give 4 again.
    EXPECT_EQ(storeAndBranch("get_child", {1}).stored, 2);
}

TEST_P(ObjectTable, PropertyNumbersOutsideTheTableAreRefused) {
    uint16_t above = wide() ? 64 : 32;
    // Property 0 has no default: 2 * p - 2 would point to the word before the table.
    EXPECT_EQ(stored("get_prop", {1, 0}), 0);
    EXPECT_EQ(stored("get_prop", {1, above}), 0);
    EXPECT_EQ(stored("get_prop_addr", {1, 0}), 0);
    EXPECT_EQ(stored("get_prop_addr", {1, above}), 0);
    // The range takes in the property lists at 0x0500 and 0x0600, where a stray write would be
    // most likely to land.
    std::vector<uint8_t> before(loaded.storyImage, loaded.storyImage + 0x1000);
    // Leaves just the message of put_prop to compare.
    testfe::echoed.clear();
    exec("put_prop", {1, 0, 0x7777});
    EXPECT_EQ(testfe::echoed, "Bad property number");
    EXPECT_EQ(0, std::memcmp(before.data(), loaded.storyImage, before.size()));
}

TEST_P(ObjectTable, UnterminatedPropertyListEndsAtTheStoryEnd) {
    // Object 2's list: fields that never drop to a lower number, up to the last byte.
    uint32_t list = 0x2100;
    // The property address is the last field of an entry, at offset 12 or 7.
    writeWord(entry(2) + (wide() ? 12 : 7), static_cast<uint16_t>(list));
    // Static memory, which only the interpreter writes.
    loaded.storyImage[list] = 0;
    // 0x1F reads as property 31 with one data byte, 0x3F as property 63 with one. The data bytes
    // look the same, so the walk takes two bytes at a time and meets neither a lower number nor a
    // terminator.
    for (uint32_t a = list + 1; a < loaded.imageSize; ++a) loaded.storyImage[a] = wide() ? 0x3F : 0x1F;
    EXPECT_EQ(stored("get_prop_addr", {2, 5}), 0);
    EXPECT_EQ(stored("get_prop", {2, 5}), 0x1005);
    EXPECT_EQ(stored("get_next_prop", {2, 0}), wide() ? 63 : 31);
    testfe::echoed.clear();
    // Property 5 is absent, hence the message, and nothing lower turns up before the story ends,
    // hence 0.
    EXPECT_EQ(stored("get_next_prop", {2, 5}), 0);
    EXPECT_EQ(testfe::echoed, "Bad property number");
}

// Version 3 property lists: lengths 1..8 in the size byte, word bit 0x20.
class PropertiesV3 : public ::testing::Test {
protected:
    void SetUp() override {
        testfe::reset();
        tableStory(3).install();
    }
};

TEST_F(PropertiesV3, GetPropReadsByteOrWordByLength) {
    struct Case {
        uint16_t property, value;
    } cases[] = {
        {20, 0x1234},   // length 2: word
        {12, 0x0056},   // length 1: byte
        {7, 0x00AB},    // length 3: first byte
        {3, 0x0102},    // length 4: first word
        {15, 0x100F},   // absent: default
        {1, 0x1001},
    };
    for (const Case& c : cases) EXPECT_EQ(stored("get_prop", {1, c.property}), c.value) << c.property;
}

TEST_F(PropertiesV3, AddressesAndLengths) {
    struct Case {
        uint16_t property;
        uint32_t address;
        uint16_t length;
    } cases[] = {{20, v3Props + 4, 2}, {12, v3Props + 7, 1}, {7, v3Props + 9, 3}, {3, v3Props + 13, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(stored("get_prop_addr", {1, c.property}), c.address) << c.property;
        // The opcode gets the data address alone and takes the length from the byte before it: for
        // v3Props + 9 that byte is 71, and 71 / 32 + 1 = 3.
        EXPECT_EQ(stored("get_prop_len", {static_cast<uint16_t>(c.address)}), c.length) << c.property;
    }
    // Numbers fall along the list, so meeting 7 after 12 shows that 8 is absent.
    EXPECT_EQ(stored("get_prop_addr", {1, 8}), 0);
    // 0 is what get_prop_addr gives for an absent property, so its result can be passed straight
    // on.
    EXPECT_EQ(stored("get_prop_len", {0}), 0);
}

TEST_F(PropertiesV3, GetNextPropWalksDownTheList) {
    struct Case {
        uint16_t from, next;
    } cases[] = {{0, 20}, {20, 12}, {12, 7}, {7, 3}, {3, 0}};
    // Starting from 0 asks for the first property, and the last one, 3, leads to 0.
    for (const Case& c : cases) EXPECT_EQ(stored("get_next_prop", {1, c.from}), c.next) << c.from;
    EXPECT_EQ(testfe::echoed, "");
    EXPECT_EQ(stored("get_next_prop", {2, 0}), 0) << "empty list";
}

TEST_F(PropertiesV3, GetNextPropOfAnAbsentPropertyWarnsAndGivesTheNextLower) {
    EXPECT_EQ(stored("get_next_prop", {1, 15}), 12);
    EXPECT_EQ(testfe::echoed, "Bad property number");
    EXPECT_FALSE(machine.fatalStop) << "a warning only";
    testfe::echoed.clear();
    // 2 is below the last property, so there is a warning but nothing to follow it.
    EXPECT_EQ(stored("get_next_prop", {1, 2}), 0);
    EXPECT_EQ(testfe::echoed, "Bad property number");
}

TEST_F(PropertiesV3, PutPropWritesWordOrByteAndRefusesAbsent) {
    exec("put_prop", {1, 20, 0xA1B2});
    exec("put_prop", {1, 12, 0xC3D4});
    EXPECT_EQ(readWord(v3Props + 4), 0xA1B2);
    // A one-byte property takes the low byte of 0xC3D4.
    EXPECT_EQ(readByte(v3Props + 7), 0xD4);
    // A word written at offset 7 would spill into this byte and break the walk to property 7.
    EXPECT_EQ(readByte(v3Props + 8), 2 * 32 + 7) << "next size byte intact";
    EXPECT_EQ(stored("get_prop", {1, 12}), 0xD4);
    std::vector<uint8_t> before(loaded.storyImage, loaded.storyImage + 0x1000);
    exec("put_prop", {1, 15, 0xFFFF});
    EXPECT_EQ(testfe::echoed, "Bad property number");
    EXPECT_FALSE(machine.fatalStop) << "a warning only";
    EXPECT_EQ(0, std::memcmp(before.data(), loaded.storyImage, before.size()));
}

// Versions 4 to 8: one- and two-byte size fields.
class PropertiesV5 : public ::testing::Test {
protected:
    void SetUp() override {
        testfe::reset();
        tableStory(5).install();
    }
};

TEST_F(PropertiesV5, AddressesAndLengthsOfBothFieldForms) {
    struct Case {
        uint16_t property;
        uint32_t address;
        uint16_t length;
    } cases[] = {
        {40, v5Props + 4, 2},
        {30, v5Props + 8, 6},    // two-byte field: data after both size bytes
        {20, v5Props + 16, 64},  // stored length 0 is 64
        {10, v5Props + 81, 1},
        {5, v5Props + 84, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stored("get_prop_addr", {1, c.property}), c.address) << c.property;
        // For property 20 the byte before the data is 0x80: its low six bits are 0, which counts
        // as 64.
        EXPECT_EQ(stored("get_prop_len", {static_cast<uint16_t>(c.address)}), c.length) << c.property;
    }
}

TEST_F(PropertiesV5, GetNextPropStepsOverTwoByteFields) {
    struct Case {
        uint16_t from, next;
    } cases[] = {{0, 40}, {40, 30}, {30, 20}, {20, 10}, {10, 5}, {5, 0}};
    // From 20 the walk must skip 64 bytes; a length of 0 taken literally would read the data byte
    // 0xC0 as a size field.
    for (const Case& c : cases) EXPECT_EQ(stored("get_next_prop", {1, c.from}), c.next) << c.from;
    EXPECT_EQ(testfe::echoed, "");
}

TEST_F(PropertiesV5, GetPropReadsTheData) {
    struct Case {
        uint16_t property, value;
    } cases[] = {
        {40, 0xBEEF}, {10, 0x0077},
        {30, 0x1122},   // two-byte field: first data word, not the size byte
        {5, 0x0099},    // two-byte field of length 1: its byte
        {20, 0xC0C1},   // 64-byte property: its first word
        {35, 0x1023},   // absent: default
        {63, 0x103F},
    };
    for (const Case& c : cases) EXPECT_EQ(stored("get_prop", {1, c.property}), c.value) << c.property;
}

TEST_F(PropertiesV5, PutPropOnTwoByteFieldsWritesTheDataOnly) {
    exec("put_prop", {1, 30, 0xCAFE});
    // The data of 30 starts at offset 8, so this second size byte, 0x86, must survive.
    EXPECT_EQ(readByte(v5Props + 7), 0x80 | 6);
    EXPECT_EQ(readWord(v5Props + 8), 0xCAFE);
    exec("put_prop", {1, 5, 0x1234});
    EXPECT_EQ(readByte(v5Props + 83), 0x80 | 1);
    // A length of 1 takes the low byte of 0x1234.
    EXPECT_EQ(readByte(v5Props + 84), 0x34);
    EXPECT_EQ(readByte(v5Props + 85), 0) << "terminator intact";
    exec("put_prop", {1, 20, 0xFFFF});
    EXPECT_EQ(readWord(v5Props + 16), 0xFFFF) << "64-byte property: its first word";
    // From the third byte on, the 0xC0 + i pattern remains.
    EXPECT_EQ(readByte(v5Props + 18), 0xC2);
    exec("put_prop", {1, 40, 0x0102});
    EXPECT_EQ(stored("get_prop", {1, 40}), 0x0102);
    // The data of 40 ends just before the size bytes of 30, so this shows that the second write
    // did not spill over.
    EXPECT_EQ(stored("get_prop", {1, 30}), 0xCAFE);
    EXPECT_EQ(testfe::echoed, "");
}

TEST_F(PropertiesV5, LinksAreWordsAndHoldLargeObjectNumbers) {
    // 300 is 0x012C, which does not fit in one byte.
    pokeLink(2, parentLink, 300);
    pokeLink(2, siblingLink, 0x1234);
    EXPECT_EQ(objectParent(2), 300);
    EXPECT_EQ(objectSibling(2), 0x1234);
    EXPECT_TRUE(branches("jin", {2, 300}));
    // The low byte of 300 is 44, which a comparison of single bytes would accept.
    EXPECT_FALSE(branches("jin", {2, 300 & 0xFF}));
}

TEST(ObjectsV3, LinksKeepOnlyTheLowByte) {
    tableStory(3).install();
    // Object 0x105's entry lies past the tree, in zeroes; 2 becomes its child.
    exec("insert_obj", {2, 0x0105});
    // The parent field of 2 is one byte, and 0x0105 & 0xFF is 5.
    EXPECT_EQ(stored("get_parent", {2}), 5);
    EXPECT_EQ(readByte(entryOf(0x105) + 6), 2) << "the destination's entry is that of the whole number";
    EXPECT_EQ(objectChild(5), 0) << "object 5 is untouched";
    // This is the stale sibling the tree gave it, so the insertion did not go through the
    // shortened number.
    EXPECT_EQ(objectSibling(5), 4);
}

}  // namespace
}  // namespace velbrin
