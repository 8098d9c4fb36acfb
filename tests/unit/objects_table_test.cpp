// Object tree, attributes and property lists of both layouts, on small built tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/story.h"
#include "objects/objects.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

namespace velbrin {
namespace {

using test::StoryBuilder;
using test::objectsAt;

// Store and branch bytes for the opcode handlers: global 16, then "branch on true, +5".
constexpr uint32_t scratchAt = test::codeAt;
constexpr uint32_t resultGlobal = test::globalsAt;

struct Outcome {
    uint16_t stored;
    bool branched;
};

template <typename F>
Outcome storeAndBranch(F op) {
    writeByte(scratchAt, 0x10);
    writeByte(scratchAt + 1, 0xC5);
    writeWord(resultGlobal, 0xDEAD);
    machine.pc = scratchAt;
    op();
    return {readWord(resultGlobal), machine.pc == scratchAt + 5};
}

template <typename F>
uint16_t stored(F op) {
    writeByte(scratchAt, 0x10);
    writeWord(resultGlobal, 0xDEAD);
    machine.pc = scratchAt;
    op();
    EXPECT_EQ(machine.pc, scratchAt + 1) << "exactly one store byte is read";
    return readWord(resultGlobal);
}

template <typename F>
bool branches(F op) {
    writeByte(scratchAt, 0xC5);
    machine.pc = scratchAt;
    op();
    return machine.pc == scratchAt + 4;
}

// Tree used by both layouts:
//   1: children 2, 3, 4 (in that order); 3 has child 6
//   5: no parent, but a stale sibling field of 4
struct Links {
    uint16_t parent, sibling, child;
};
constexpr Links treeLinks[] = {
    {0, 0, 2}, {1, 3, 0}, {1, 4, 6}, {1, 0, 0}, {0, 4, 0}, {3, 0, 0},
};
constexpr int treeObjects = 6;

// v3 property list of object 1 at v3Props: short name of one word, then
// 20 (len 2), 12 (len 1), 7 (len 3), 3 (len 4), end.
constexpr uint32_t v3Props = 0x0500;
// v5 property list of object 1 at v5Props: 40 (one-byte field, len 2), 30 (two-byte, len 6),
// 20 (two-byte, stored length 0 meaning 64), 10 (len 1), 5 (two-byte, len 1), end.
constexpr uint32_t v5Props = 0x0500;
constexpr uint32_t emptyProps = 0x0600;   // objects 2..6: no name, no properties

StoryBuilder tableStory(int version) {
    StoryBuilder s(version);
    bool wide = version >= 4;
    uint32_t first = objectsAt + (wide ? 126 : 62);
    uint32_t size = wide ? 14 : 9;
    for (int p = 1; p <= (wide ? 63 : 31); ++p) s.word(objectsAt + 2 * p - 2, static_cast<uint16_t>(0x1000 + p));
    for (int n = 1; n <= treeObjects; ++n) {
        uint32_t e = first + size * (n - 1);
        const Links& l = treeLinks[n - 1];
        if (wide) {
            s.word(e + 6, l.parent).word(e + 8, l.sibling).word(e + 10, l.child);
            s.word(e + 12, static_cast<uint16_t>(n == 1 ? v5Props : emptyProps));
        } else {
            s.byte(e + 4, static_cast<uint8_t>(l.parent)).byte(e + 5, static_cast<uint8_t>(l.sibling));
            s.byte(e + 6, static_cast<uint8_t>(l.child));
            s.word(e + 7, static_cast<uint16_t>(n == 1 ? v3Props : emptyProps));
        }
    }
    if (wide) {
        s.bytes(v5Props, {1, 0x94, 0xA5,
                          0x40 | 40, 0xBE, 0xEF,
                          0x80 | 30, 0x80 | 6, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                          0x80 | 20, 0x80});
        for (uint32_t i = 0; i < 64; ++i) s.byte(v5Props + 16 + i, static_cast<uint8_t>(0xC0 + i));
        s.bytes(v5Props + 80, {10, 0x77,
                               0x80 | 5, 0x80 | 1, 0x99,
                               0});
    } else {
        s.bytes(v3Props, {1, 0x94, 0xA5,
                          1 * 32 + 20, 0x12, 0x34,
                          0 * 32 + 12, 0x56,
                          2 * 32 + 7, 0xAB, 0xCD, 0xEF,
                          3 * 32 + 3, 0x01, 0x02, 0x03, 0x04,
                          0});
    }
    s.bytes(emptyProps, {0, 0});
    return s;
}

class ObjectTable : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        testfe::reset();
        tableStory(GetParam()).install();
    }
    bool wide() const { return GetParam() >= 4; }
    uint32_t entry(uint16_t n) const { return objectsAt + (wide() ? 112 + 14 * n : 53 + 9 * n); }
    void expectLinks(uint16_t n, Links want) {
        EXPECT_EQ(objectParent(n), want.parent) << "parent of " << n;
        EXPECT_EQ(objectSibling(n), want.sibling) << "sibling of " << n;
        EXPECT_EQ(objectChild(n), want.child) << "child of " << n;
    }
};

INSTANTIATE_TEST_SUITE_P(Layouts, ObjectTable, ::testing::Values(3, 5),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

TEST_P(ObjectTable, EntriesFollowTheDefaultsTable) {
    EXPECT_EQ(objectEntryAddress(1), objectsAt + (wide() ? 126u : 62u));
    EXPECT_EQ(propertyTableAddress(1), wide() ? v5Props : v3Props);
    EXPECT_EQ(attributeByteAddress(2, 17), entry(2) + 2);
}

TEST_P(ObjectTable, LinkOpcodesStoreThenBranchOnNonZero) {
    Outcome sib = storeAndBranch([] { opGetSibling(2); });
    EXPECT_EQ(sib.stored, 3);
    EXPECT_TRUE(sib.branched);
    Outcome lastSib = storeAndBranch([] { opGetSibling(4); });
    EXPECT_EQ(lastSib.stored, 0);
    EXPECT_FALSE(lastSib.branched);
    Outcome child = storeAndBranch([] { opGetChild(3); });
    EXPECT_EQ(child.stored, 6);
    EXPECT_TRUE(child.branched);
    Outcome noChild = storeAndBranch([] { opGetChild(2); });
    EXPECT_EQ(noChild.stored, 0);
    EXPECT_FALSE(noChild.branched);
    EXPECT_EQ(stored([] { opGetParent(6); }), 3);
    EXPECT_TRUE(branches([] { opJin(6, 3); }));
    EXPECT_FALSE(branches([] { opJin(6, 1); }));
    EXPECT_TRUE(branches([] { opJin(1, 0); }));
}

TEST_P(ObjectTable, RemoveFirstChildPromotesItsSibling) {
    opRemoveObj(2);
    expectLinks(1, {0, 0, 3});
    expectLinks(2, {0, 0, 0});
    expectLinks(3, {1, 4, 6});
}

TEST_P(ObjectTable, RemoveLaterChildLinksAroundItAndKeepsItsChildren) {
    opRemoveObj(3);
    expectLinks(1, {0, 0, 2});
    expectLinks(2, {1, 4, 0});
    expectLinks(3, {0, 0, 6});
    expectLinks(6, {3, 0, 0});
    opRemoveObj(4);
    expectLinks(2, {1, 0, 0});
}

TEST_P(ObjectTable, RemoveWithoutParentChangesNothing) {
    opRemoveObj(5);
    expectLinks(5, {0, 4, 0});
    expectLinks(4, {1, 0, 0});
}

TEST_P(ObjectTable, InsertMakesTheObjectTheFirstChild) {
    opInsertObj(5, 1);
    expectLinks(1, {0, 0, 5});
    expectLinks(5, {1, 2, 0});
    opInsertObj(4, 6);   // from the end of 1's chain into 6
    expectLinks(3, {1, 0, 6});
    expectLinks(6, {3, 0, 4});
    expectLinks(4, {6, 0, 0});
}

TEST_P(ObjectTable, InsertOfTheFirstChildLeavesTheTreeAsItWas) {
    opInsertObj(2, 1);
    for (int n = 1; n <= treeObjects; ++n) expectLinks(static_cast<uint16_t>(n), treeLinks[n - 1]);
}

TEST_P(ObjectTable, AttributeBitsRunFromTheTopBitOfTheFirstByte) {
    uint16_t last = wide() ? 47 : 31;
    uint32_t lastByte = entry(2) + (wide() ? 5 : 3);
    opSetAttr(2, 0);
    EXPECT_EQ(readByte(entry(2)), 0x80);
    opSetAttr(2, last);
    EXPECT_EQ(readByte(lastByte), 0x01);
    opSetAttr(2, 9);
    EXPECT_EQ(readByte(entry(2) + 1), 0x40);
    EXPECT_TRUE(branches([] { opTestAttr(2, 0); }));
    EXPECT_TRUE(branches([&] { opTestAttr(2, last); }));
    EXPECT_FALSE(branches([] { opTestAttr(2, 1); }));
    opClearAttr(2, 0);
    EXPECT_EQ(readByte(entry(2)), 0x00);
    EXPECT_FALSE(branches([] { opTestAttr(2, 0); }));
    EXPECT_EQ(readByte(entry(2) + 1), 0x40) << "clear touches only its own bit";
}

TEST_P(ObjectTable, AttributesPastTheAttributeBytesAreIgnored) {
    // The byte after the attributes is a link field; it must survive.
    uint16_t past = wide() ? 48 : 32;
    opSetAttr(2, past);
    opSetAttr(2, 0xFFFF);
    expectLinks(2, treeLinks[1]);
    EXPECT_FALSE(branches([&] { opTestAttr(2, past); }));
    opClearAttr(3, past);
    expectLinks(3, treeLinks[2]);
}

TEST_P(ObjectTable, ObjectZeroHasNoLinksAttributesOrProperties) {
    std::vector<uint8_t> defaults(loaded.storyImage + objectsAt, loaded.storyImage + objectsAt + 126);
    Outcome child = storeAndBranch([] { opGetChild(0); });
    EXPECT_EQ(child.stored, 0);
    EXPECT_FALSE(child.branched);
    EXPECT_EQ(stored([] { opGetParent(0); }), 0);
    EXPECT_FALSE(branches([] { opTestAttr(0, 0); }));
    opSetAttr(0, 0);
    opClearAttr(0, 3);
    opRemoveObj(0);
    opInsertObj(0, 1);
    opPutProp(0, 1, 0x5555);
    EXPECT_EQ(stored([] { opGetProp(0, 4); }), 0x1004) << "the default";
    EXPECT_EQ(stored([] { opGetPropAddr(0, 4); }), 0);
    EXPECT_EQ(stored([] { opGetNextProp(0, 0); }), 0);
    EXPECT_EQ(0, std::memcmp(defaults.data(), loaded.storyImage + objectsAt, defaults.size()))
        << "the defaults table under object 0's entry is untouched";
    expectLinks(1, treeLinks[0]);
}

TEST_P(ObjectTable, InsertIntoObjectZeroJustDetaches) {
    opInsertObj(3, 0);
    expectLinks(3, {0, 0, 6});
    expectLinks(2, {1, 4, 0});
}

TEST_P(ObjectTable, RemoveFromADamagedChainStops) {
    // Object 5 claims parent 1 but is not in 1's chain; then a sibling cycle 2 -> 3 -> 2.
    setObjectParent(5, 1);
    opRemoveObj(5);
    expectLinks(5, {0, 0, 0});
    for (int n = 1; n <= 4; ++n) expectLinks(static_cast<uint16_t>(n), treeLinks[n - 1]);
    setObjectSibling(3, 2);
    setObjectParent(5, 1);
    opRemoveObj(5);   // must return
    expectLinks(5, {0, 0, 0});
    EXPECT_EQ(objectSibling(2), 3);
}

TEST_P(ObjectTable, TableAddressIsReadFromTheHeaderEachTime) {
    uint32_t moved = 0x0800;
    std::memcpy(loaded.storyImage + moved, loaded.storyImage + objectsAt, 0x100);
    writeWord(0x0A, static_cast<uint16_t>(moved));
    setObjectChild(1, 4);
    EXPECT_EQ(objectChild(1), 4);
    writeWord(0x0A, objectsAt);
    EXPECT_EQ(objectChild(1), 2);
}

TEST_P(ObjectTable, PropertyNumbersOutsideTheTableAreRefused) {
    uint16_t above = wide() ? 64 : 32;
    EXPECT_EQ(stored([] { opGetProp(1, 0); }), 0);
    EXPECT_EQ(stored([&] { opGetProp(1, above); }), 0);
    EXPECT_EQ(stored([] { opGetPropAddr(1, 0); }), 0);
    EXPECT_EQ(stored([&] { opGetPropAddr(1, above); }), 0);
    std::vector<uint8_t> before(loaded.storyImage, loaded.storyImage + 0x1000);
    testfe::echoed.clear();
    opPutProp(1, 0, 0x7777);
    EXPECT_EQ(testfe::echoed, "Bad property number");
    EXPECT_EQ(0, std::memcmp(before.data(), loaded.storyImage, before.size()));
}

TEST_P(ObjectTable, UnterminatedPropertyListEndsAtTheStoryEnd) {
    // Object 2's list: fields that never drop to a lower number, up to the last byte.
    uint32_t list = 0x2100;
    writeWord(entry(2) + (wide() ? 12 : 7), static_cast<uint16_t>(list));
    writeByte(list, 0);
    for (uint32_t a = list + 1; a < loaded.imageSize; ++a) writeByte(a, wide() ? 0x3F : 0x1F);
    EXPECT_EQ(stored([] { opGetPropAddr(2, 5); }), 0);
    EXPECT_EQ(stored([] { opGetProp(2, 5); }), 0x1005);
    EXPECT_EQ(stored([] { opGetNextProp(2, 0); }), wide() ? 63 : 31);
    testfe::echoed.clear();
    EXPECT_EQ(stored([] { opGetNextProp(2, 5); }), 0);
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
    for (const Case& c : cases) EXPECT_EQ(stored([&] { opGetProp(1, c.property); }), c.value) << c.property;
}

TEST_F(PropertiesV3, AddressesAndLengths) {
    struct Case {
        uint16_t property;
        uint32_t address;
        uint16_t length;
    } cases[] = {{20, v3Props + 4, 2}, {12, v3Props + 7, 1}, {7, v3Props + 9, 3}, {3, v3Props + 13, 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(stored([&] { opGetPropAddr(1, c.property); }), c.address) << c.property;
        EXPECT_EQ(stored([&] { opGetPropLen(static_cast<uint16_t>(c.address)); }), c.length) << c.property;
    }
    EXPECT_EQ(stored([] { opGetPropAddr(1, 8); }), 0);
    EXPECT_EQ(stored([] { opGetPropLen(0); }), 0);
    EXPECT_EQ(findProperty(1, 8), v3Props + 8) << "the first lower property";
    EXPECT_EQ(findProperty(1, 2), v3Props + 17) << "the terminator";
}

TEST_F(PropertiesV3, GetNextPropWalksDownTheList) {
    struct Case {
        uint16_t from, next;
    } cases[] = {{0, 20}, {20, 12}, {12, 7}, {7, 3}, {3, 0}};
    for (const Case& c : cases) EXPECT_EQ(stored([&] { opGetNextProp(1, c.from); }), c.next) << c.from;
    EXPECT_EQ(testfe::echoed, "");
    EXPECT_EQ(stored([] { opGetNextProp(2, 0); }), 0) << "empty list";
}

TEST_F(PropertiesV3, GetNextPropOfAnAbsentPropertyWarnsAndGivesTheNextLower) {
    EXPECT_EQ(stored([] { opGetNextProp(1, 15); }), 12);
    EXPECT_EQ(testfe::echoed, "Bad property number");
    EXPECT_FALSE(machine.haltRequested);
    testfe::echoed.clear();
    EXPECT_EQ(stored([] { opGetNextProp(1, 2); }), 0);
    EXPECT_EQ(testfe::echoed, "Bad property number");
}

TEST_F(PropertiesV3, PutPropWritesWordOrByteAndRefusesAbsent) {
    opPutProp(1, 20, 0xA1B2);
    opPutProp(1, 12, 0xC3D4);
    EXPECT_EQ(readWord(v3Props + 4), 0xA1B2);
    EXPECT_EQ(readByte(v3Props + 7), 0xD4);
    EXPECT_EQ(readByte(v3Props + 8), 2 * 32 + 7) << "next size byte intact";
    EXPECT_EQ(stored([] { opGetProp(1, 12); }), 0xD4);
    std::vector<uint8_t> before(loaded.storyImage, loaded.storyImage + 0x1000);
    opPutProp(1, 15, 0xFFFF);
    EXPECT_EQ(testfe::echoed, "Bad property number");
    EXPECT_FALSE(machine.haltRequested);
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
        EXPECT_EQ(stored([&] { opGetPropAddr(1, c.property); }), c.address) << c.property;
        EXPECT_EQ(stored([&] { opGetPropLen(static_cast<uint16_t>(c.address)); }), c.length) << c.property;
    }
}

TEST_F(PropertiesV5, GetNextPropStepsOverTwoByteFields) {
    struct Case {
        uint16_t from, next;
    } cases[] = {{0, 40}, {40, 30}, {30, 20}, {20, 10}, {10, 5}, {5, 0}};
    for (const Case& c : cases) EXPECT_EQ(stored([&] { opGetNextProp(1, c.from); }), c.next) << c.from;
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
    for (const Case& c : cases) EXPECT_EQ(stored([&] { opGetProp(1, c.property); }), c.value) << c.property;
}

TEST_F(PropertiesV5, PutPropOnTwoByteFieldsWritesTheDataOnly) {
    opPutProp(1, 30, 0xCAFE);
    EXPECT_EQ(readByte(v5Props + 7), 0x80 | 6);
    EXPECT_EQ(readWord(v5Props + 8), 0xCAFE);
    opPutProp(1, 5, 0x1234);
    EXPECT_EQ(readByte(v5Props + 83), 0x80 | 1);
    EXPECT_EQ(readByte(v5Props + 84), 0x34);
    EXPECT_EQ(readByte(v5Props + 85), 0) << "terminator intact";
    opPutProp(1, 20, 0xFFFF);
    EXPECT_EQ(readWord(v5Props + 16), 0xFFFF) << "64-byte property: its first word";
    EXPECT_EQ(readByte(v5Props + 18), 0xC2);
    opPutProp(1, 40, 0x0102);
    EXPECT_EQ(stored([] { opGetProp(1, 40); }), 0x0102);
    EXPECT_EQ(stored([] { opGetProp(1, 30); }), 0xCAFE);
    EXPECT_EQ(testfe::echoed, "");
}

TEST_F(PropertiesV5, LinksAreWordsAndHoldLargeObjectNumbers) {
    setObjectParent(2, 300);
    setObjectSibling(2, 0x1234);
    EXPECT_EQ(objectParent(2), 300);
    EXPECT_EQ(objectSibling(2), 0x1234);
    EXPECT_TRUE(branches([] { opJin(2, 300); }));
    EXPECT_FALSE(branches([] { opJin(2, 300 & 0xFF); }));
}

TEST(ObjectsV3, LinksKeepOnlyTheLowByte) {
    tableStory(3).install();
    setObjectParent(2, 0x0105);
    EXPECT_EQ(objectParent(2), 5);
    EXPECT_EQ(objectSibling(2), 3) << "the neighbouring field is untouched";
}

}  // namespace
}  // namespace velbrin
