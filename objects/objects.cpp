// The object tree, attributes and property lists of both layouts. Everything lives in the
// story image; nothing is cached, so the table address is read from the header each time.
// Each operation reads the layout (the version byte) once and runs the code for that layout.
#include "objects/objects.h"

#include "machine/message.h"
#include "machine/state.h"
#include "machine/story.h"

namespace velbrin {

namespace {

// Bounds for walks over story data that a damaged story could make endless.
constexpr int maxSiblingSteps = 65535;
constexpr int maxPropertySteps = 64;

inline uint32_t tableAddress() { return objectTableAddress(); }

// `wide` is the layout of version 4 and later: 48 attributes, 16-bit links, 63 properties.
template <bool wide> constexpr int maxAttribute = wide ? 47 : 31;
template <bool wide> constexpr uint16_t maxPropertyNumber = wide ? 63 : 31;
template <bool wide> inline bool propertyInRange(uint16_t p) { return p >= 1 && p <= maxPropertyNumber<wide>; }

template <bool wide> inline uint16_t numberAt(uint32_t a) { return readByte(a) & (wide ? 0x3F : 0x1F); }

// The data length in the second byte of a two-byte size field. Compilers store a 64-byte
// property with 0 there, so 0 means 64; read as 0, every property after such a one is lost.
inline uint32_t longLength(uint8_t second) {
    uint32_t n = second & 0x3Fu;
    return n ? n : 64u;
}

// Distance from a size field to the next one.
template <bool wide> uint32_t propertyStep(uint32_t a) {
    uint8_t b = readByte(a);
    if (!wide) return b / 32u + 2u;
    if (b & 0x80) return 2u + longLength(readByte(a + 1));
    return (b & 0x40) ? 3u : 2u;
}

template <bool wide> inline bool twoByteField(uint32_t a) { return wide && (readByte(a) & 0x80); }

template <bool wide> inline uint32_t entryAddress(uint16_t object) {
    if (wide) return tableAddress() + 112u + 14u * object;
    return tableAddress() + 53u + 9u * object;
}

// Link fields: parent, sibling, child (0, 1, 2).
template <bool wide> [[gnu::always_inline]] inline uint16_t link(uint16_t object, int which) {
    if (object == 0) return 0;
    uint32_t e = entryAddress<wide>(object);
    return wide ? readWord(e + 6 + 2 * which) : readByte(e + 4 + which);
}

// The narrow layout's links are written without the write's own look when all 255 entries
// lie below the write floor (in dynamic memory, below every decoded instruction), which
// insertObject and removeObject look at once; else each link is a write of its own, which
// looks closer only at its byte, so that a table next to decoded code costs no more.
template <bool wide, bool everyLink = false> inline void setLink(uint16_t object, int which, uint16_t value) {
    if (object == 0) return;
    uint32_t e = entryAddress<wide>(object);
    if (wide) return writeWord(e + 6 + 2 * which, value);
    if (everyLink) return writeByte(e + 4 + which, value & 0xFF);
    putByte((e + 4 + which) & addressMask, value);
}

inline bool narrowEntriesBelowFloor() { return entryAddress<false>(255) + 9 <= writeFloor; }

constexpr int parentLink = 0, siblingLink = 1, childLink = 2;

template <bool wide> inline uint32_t propertyTable(uint16_t object) {
    return readWord(entryAddress<wide>(object) + (wide ? 12 : 7));
}

template <bool wide> inline uint32_t firstPropertyField(uint16_t object) {
    uint32_t a = propertyTable<wide>(object);
    return a + 1u + 2u * readByte(a);
}

// The result of a walk: `number` is the number at `address`, or 0 when the walk left the
// story or ran past a property list's worth of fields (treated as the end of the list).
struct PropertySlot {
    uint32_t address;
    uint16_t number;
};

template <bool wide> [[gnu::always_inline]] inline PropertySlot locateProperty(uint16_t object, uint16_t property) {
    uint32_t a = firstPropertyField<wide>(object);
    for (int step = 0; step <= maxPropertySteps; ++step) {
        if (!insideStory(a)) break;
        uint16_t n = numberAt<wide>(a);
        if (n <= property) return {a, n};
        a += propertyStep<wide>(a);
    }
    return {a, 0};
}

template <bool wide> inline bool attributeUsable(uint16_t object, uint16_t attribute) {
    return object != 0 && attribute <= maxAttribute<wide>;
}

inline uint8_t attributeMask(uint16_t attribute) { return static_cast<uint8_t>(0x80u >> (attribute % 8)); }

template <bool wide, bool everyLink = false> [[gnu::always_inline]] inline void removeFromParent(uint16_t object) {
    uint16_t parent = link<wide>(object, parentLink);
    if (parent == 0) return;
    uint16_t next = link<wide>(object, siblingLink);
    uint16_t child = link<wide>(parent, childLink);
    if (child == object) {
        setLink<wide, everyLink>(parent, childLink, next);
    } else {
        // A damaged chain may miss the object or loop: stop at its end or after a bound.
        uint16_t x = child;
        for (int step = 0; x != 0 && step < maxSiblingSteps; ++step) {
            uint16_t s = link<wide>(x, siblingLink);
            if (s == object) {
                setLink<wide, everyLink>(x, siblingLink, next);
                break;
            }
            x = s;
        }
    }
    setLink<wide, everyLink>(object, parentLink, 0);
    setLink<wide, everyLink>(object, siblingLink, 0);
}

template <bool wide, bool everyLink = false> [[gnu::always_inline]] inline void insertInto(uint16_t object, uint16_t destination) {
    if (object == 0) return;
    removeFromParent<wide, everyLink>(object);
    if (destination == 0) return;   // into nothing: the object is just detached
    setLink<wide, everyLink>(object, siblingLink, link<wide>(destination, childLink));
    setLink<wide, everyLink>(object, parentLink, destination);
    setLink<wide, everyLink>(destination, childLink, object);
}

template <bool wide> [[gnu::always_inline]] inline bool hasAttribute(uint16_t object, uint16_t attribute) {
    return attributeUsable<wide>(object, attribute) &&
           (readByte(entryAddress<wide>(object) + attribute / 8u) & attributeMask(attribute));
}

template <bool wide> void changeAttribute(uint16_t object, uint16_t attribute, bool set) {
    if (!attributeUsable<wide>(object, attribute)) return;
    uint32_t a = entryAddress<wide>(object) + attribute / 8u;
    uint8_t mask = attributeMask(attribute);
    writeByte(a, set ? readByte(a) | mask : readByte(a) & static_cast<uint8_t>(~mask));
}

template <bool wide> [[gnu::always_inline]] inline uint16_t getProperty(uint16_t object, uint16_t property) {
    if (!propertyInRange<wide>(property)) return 0;   // its default would lie outside the defaults table
    uint16_t defaultValue = readWord(tableAddress() + 2u * property - 2u);
    if (object == 0) return defaultValue;
    PropertySlot slot = locateProperty<wide>(object, property);
    if (slot.number < property) return defaultValue;
    uint32_t a = slot.address;
    if (twoByteField<wide>(a)) {
        // Data follows the second size byte; read it there rather than the size byte.
        uint32_t length = longLength(readByte(a + 1));
        return length == 1 ? readByte(a + 2) : readWord(a + 2);
    }
    uint8_t wordBit = wide ? 0x40 : 0x20;
    return (readByte(a) & wordBit) ? readWord(a + 1) : readByte(a + 1);
}

template <bool wide> void putProperty(uint16_t object, uint16_t property, uint16_t value) {
    if (object == 0) return;
    PropertySlot slot = propertyInRange<wide>(property) ? locateProperty<wide>(object, property) : PropertySlot{0, 0};
    if (slot.number != property || property == 0) {
        printMessage("Bad property number");
        return;
    }
    uint32_t a = slot.address;
    if (twoByteField<wide>(a)) {
        // Write into the data, never over the size byte or past a short property.
        if (longLength(readByte(a + 1)) == 1) writeByte(a + 2, value & 0xFF);
        else writeWord(a + 2, value);
        return;
    }
    uint8_t wordBit = wide ? 0x40 : 0x20;
    if (readByte(a) & wordBit) writeWord(a + 1, value);
    else writeByte(a + 1, value & 0xFF);
}

template <bool wide> [[gnu::always_inline]] inline uint16_t propertyAddress(uint16_t object, uint16_t property) {
    if (object == 0 || !propertyInRange<wide>(property)) return 0;
    PropertySlot slot = locateProperty<wide>(object, property);
    if (slot.number < property) return 0;
    return static_cast<uint16_t>(slot.address + (twoByteField<wide>(slot.address) ? 2u : 1u));
}

template <bool wide> uint16_t nextProperty(uint16_t object, uint16_t property) {
    if (object == 0) return 0;
    if (property == 0) {
        uint32_t a = firstPropertyField<wide>(object);
        return insideStory(a) ? numberAt<wide>(a) : 0;
    }
    PropertySlot slot = locateProperty<wide>(object, property);
    if (slot.number < property) {
        printMessage("Bad property number");
        return slot.number;
    }
    uint32_t next = slot.address + propertyStep<wide>(slot.address);
    return insideStory(next) ? numberAt<wide>(next) : 0;
}

template <bool wide> uint16_t lengthBefore(uint16_t address) {
    if (address == 0) return 0;
    uint8_t b = readByte(address - 1u);
    if (!wide) return static_cast<uint16_t>(b / 32u + 1u);
    if (b & 0x80) return static_cast<uint16_t>(longLength(b));
    return (b & 0x40) ? 2 : 1;
}

}  // namespace

// The public forms read the layout once and call the code for it.
#define BY_LAYOUT(call, ...) (isVersion4Plus() ? call<true>(__VA_ARGS__) : call<false>(__VA_ARGS__))

// Object 0 means "none": its links read as 0 and writes to them are dropped, so the
// defaults table under its would-be entry is never touched.
uint16_t objectParent(uint16_t object) { return BY_LAYOUT(link, object, parentLink); }
uint16_t objectSibling(uint16_t object) { return BY_LAYOUT(link, object, siblingLink); }
uint16_t objectChild(uint16_t object) { return BY_LAYOUT(link, object, childLink); }

uint32_t propertyTableAddress(uint16_t object) { return BY_LAYOUT(propertyTable, object); }

void removeObject(uint16_t object) {
    if (isVersion4Plus()) return removeFromParent<true>(object);
    if (narrowEntriesBelowFloor()) [[likely]] removeFromParent<false>(object);
    else removeFromParent<false, true>(object);
}
void insertObject(uint16_t object, uint16_t destination) {
    if (isVersion4Plus()) return insertInto<true>(object, destination);
    if (narrowEntriesBelowFloor()) [[likely]] insertInto<false>(object, destination);
    else insertInto<false, true>(object, destination);
}

bool objectHasAttribute(uint16_t object, uint16_t attribute) { return BY_LAYOUT(hasAttribute, object, attribute); }
uint16_t propertyValue(uint16_t object, uint16_t property) { return BY_LAYOUT(getProperty, object, property); }
uint16_t propertyDataAddress(uint16_t object, uint16_t property) {
    return BY_LAYOUT(propertyAddress, object, property);
}
uint16_t nextPropertyNumber(uint16_t object, uint16_t property) { return BY_LAYOUT(nextProperty, object, property); }
uint16_t propertyLength(uint16_t address) { return BY_LAYOUT(lengthBefore, address); }

void opSetAttr(uint16_t object, uint16_t attribute) { BY_LAYOUT(changeAttribute, object, attribute, true); }
void opClearAttr(uint16_t object, uint16_t attribute) { BY_LAYOUT(changeAttribute, object, attribute, false); }
void opPutProp(uint16_t object, uint16_t property, uint16_t value) { BY_LAYOUT(putProperty, object, property, value); }

}  // namespace velbrin
