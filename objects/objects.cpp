// The object tree, attributes and property lists of both layouts. Everything lives in the
// story image; nothing is cached, so the table address is read from the header each time.
#include "objects/objects.h"

#include "core/machine.h"
#include "core/story.h"
#include "screen/output.h"

namespace velbrin {

namespace {

// Bounds for walks over story data that a damaged story could make endless.
constexpr int maxSiblingSteps = 65535;
constexpr int maxPropertySteps = 64;

inline uint32_t tableAddress() { return objectTableAddress(); }
inline int maxAttribute() { return isVersion4Plus() ? 47 : 31; }
inline uint16_t maxPropertyNumber() { return isVersion4Plus() ? 63 : 31; }
inline bool propertyInRange(uint16_t p) { return p >= 1 && p <= maxPropertyNumber(); }

inline uint16_t numberAt(uint32_t a) { return readByte(a) & (isVersion4Plus() ? 0x3F : 0x1F); }

// The data length in the second byte of a two-byte size field. Compilers store a 64-byte
// property with 0 there, so 0 means 64; read as 0, every property after such a one is lost.
inline uint32_t longLength(uint8_t second) {
    uint32_t n = second & 0x3Fu;
    return n ? n : 64u;
}

// Distance from a size field to the next one.
uint32_t propertyStep(uint32_t a) {
    uint8_t b = readByte(a);
    if (!isVersion4Plus()) return b / 32u + 2u;
    if (b & 0x80) return 2u + longLength(readByte(a + 1));
    return (b & 0x40) ? 3u : 2u;
}

inline bool twoByteField(uint32_t a) { return isVersion4Plus() && (readByte(a) & 0x80); }

uint32_t firstPropertyField(uint16_t object) {
    uint32_t a = propertyTableAddress(object);
    return a + 1u + 2u * readByte(a);
}

// The result of a walk: `number` is the number at `address`, or 0 when the walk left the
// story or ran past a property list's worth of fields (treated as the end of the list).
struct PropertySlot {
    uint32_t address;
    uint16_t number;
};

PropertySlot locateProperty(uint16_t object, uint16_t property) {
    uint32_t a = firstPropertyField(object);
    for (int step = 0; step <= maxPropertySteps; ++step) {
        if (!insideStory(a)) break;
        uint16_t n = numberAt(a);
        if (n <= property) return {a, n};
        a += propertyStep(a);
    }
    return {a, 0};
}

inline bool attributeUsable(uint16_t object, uint16_t attribute) {
    return object != 0 && attribute <= maxAttribute();
}

inline uint8_t attributeMask(uint16_t attribute) { return static_cast<uint8_t>(0x80u >> (attribute % 8)); }

}  // namespace

uint32_t objectEntryAddress(uint16_t object) {
    if (isVersion4Plus()) return tableAddress() + 112u + 14u * object;
    return tableAddress() + 53u + 9u * object;
}

// Object 0 means "none": its links read as 0 and writes to them are dropped, so the
// defaults table under its would-be entry is never touched.
uint16_t objectParent(uint16_t object) {
    if (object == 0) return 0;
    uint32_t e = objectEntryAddress(object);
    return isVersion4Plus() ? readWord(e + 6) : readByte(e + 4);
}

uint16_t objectSibling(uint16_t object) {
    if (object == 0) return 0;
    uint32_t e = objectEntryAddress(object);
    return isVersion4Plus() ? readWord(e + 8) : readByte(e + 5);
}

uint16_t objectChild(uint16_t object) {
    if (object == 0) return 0;
    uint32_t e = objectEntryAddress(object);
    return isVersion4Plus() ? readWord(e + 10) : readByte(e + 6);
}

void setObjectParent(uint16_t object, uint16_t value) {
    if (object == 0) return;
    uint32_t e = objectEntryAddress(object);
    if (isVersion4Plus()) writeWord(e + 6, value);
    else writeByte(e + 4, value & 0xFF);
}

void setObjectSibling(uint16_t object, uint16_t value) {
    if (object == 0) return;
    uint32_t e = objectEntryAddress(object);
    if (isVersion4Plus()) writeWord(e + 8, value);
    else writeByte(e + 5, value & 0xFF);
}

void setObjectChild(uint16_t object, uint16_t value) {
    if (object == 0) return;
    uint32_t e = objectEntryAddress(object);
    if (isVersion4Plus()) writeWord(e + 10, value);
    else writeByte(e + 6, value & 0xFF);
}

uint32_t attributeByteAddress(uint16_t object, uint16_t attribute) {
    return objectEntryAddress(object) + attribute / 8u;
}

uint32_t propertyTableAddress(uint16_t object) {
    return readWord(objectEntryAddress(object) + (isVersion4Plus() ? 12 : 7));
}

uint32_t findProperty(uint16_t object, uint16_t property) {
    return locateProperty(object, property).address;
}

void removeObject(uint16_t object) {
    uint16_t parent = objectParent(object);
    if (parent == 0) return;
    uint16_t next = objectSibling(object);
    uint16_t child = objectChild(parent);
    if (child == object) {
        setObjectChild(parent, next);
    } else {
        // A damaged chain may miss the object or loop: stop at its end or after a bound.
        uint16_t x = child;
        for (int step = 0; x != 0 && step < maxSiblingSteps; ++step) {
            uint16_t s = objectSibling(x);
            if (s == object) {
                setObjectSibling(x, next);
                break;
            }
            x = s;
        }
    }
    setObjectParent(object, 0);
    setObjectSibling(object, 0);
}

void insertObject(uint16_t object, uint16_t destination) {
    if (object == 0) return;
    removeObject(object);
    if (destination == 0) return;   // into nothing: the object is just detached
    setObjectSibling(object, objectChild(destination));
    setObjectParent(object, destination);
    setObjectChild(destination, object);
}

void opGetParent(uint16_t object) { storeResult(objectParent(object)); }

void opGetSibling(uint16_t object) {
    uint16_t s = objectSibling(object);
    storeResult(s);
    branchOn(s != 0);
}

void opGetChild(uint16_t object) {
    uint16_t c = objectChild(object);
    storeResult(c);
    branchOn(c != 0);
}

void opJin(uint16_t a, uint16_t b) { branchOn(objectParent(a) == b); }

void opTestAttr(uint16_t object, uint16_t attribute) {
    bool set = attributeUsable(object, attribute) &&
               (readByte(attributeByteAddress(object, attribute)) & attributeMask(attribute));
    branchOn(set);
}

void opSetAttr(uint16_t object, uint16_t attribute) {
    if (!attributeUsable(object, attribute)) return;
    uint32_t a = attributeByteAddress(object, attribute);
    writeByte(a, readByte(a) | attributeMask(attribute));
}

void opClearAttr(uint16_t object, uint16_t attribute) {
    if (!attributeUsable(object, attribute)) return;
    uint32_t a = attributeByteAddress(object, attribute);
    writeByte(a, readByte(a) & static_cast<uint8_t>(~attributeMask(attribute)));
}

void opRemoveObj(uint16_t object) { removeObject(object); }

void opInsertObj(uint16_t object, uint16_t destination) { insertObject(object, destination); }

void opGetProp(uint16_t object, uint16_t property) {
    if (!propertyInRange(property)) {
        storeResult(0);   // its default would lie outside the defaults table
        return;
    }
    uint16_t defaultValue = readWord(tableAddress() + 2u * property - 2u);
    if (object == 0) {
        storeResult(defaultValue);
        return;
    }
    PropertySlot slot = locateProperty(object, property);
    if (slot.number < property) {
        storeResult(defaultValue);
        return;
    }
    uint32_t a = slot.address;
    if (twoByteField(a)) {
        // Data follows the second size byte; read it there rather than the size byte.
        uint32_t length = longLength(readByte(a + 1));
        storeResult(length == 1 ? readByte(a + 2) : readWord(a + 2));
        return;
    }
    uint8_t wordBit = isVersion4Plus() ? 0x40 : 0x20;
    storeResult((readByte(a) & wordBit) ? readWord(a + 1) : readByte(a + 1));
}

void opPutProp(uint16_t object, uint16_t property, uint16_t value) {
    if (object == 0) return;
    PropertySlot slot = propertyInRange(property) ? locateProperty(object, property) : PropertySlot{0, 0};
    if (slot.number != property || property == 0) {
        printMessage("Bad property number");
        return;
    }
    uint32_t a = slot.address;
    if (twoByteField(a)) {
        // Write into the data, never over the size byte or past a short property.
        if (longLength(readByte(a + 1)) == 1) writeByte(a + 2, value & 0xFF);
        else writeWord(a + 2, value);
        return;
    }
    uint8_t wordBit = isVersion4Plus() ? 0x40 : 0x20;
    if (readByte(a) & wordBit) writeWord(a + 1, value);
    else writeByte(a + 1, value & 0xFF);
}

void opGetPropAddr(uint16_t object, uint16_t property) {
    if (object == 0 || !propertyInRange(property)) {
        storeResult(0);
        return;
    }
    PropertySlot slot = locateProperty(object, property);
    if (slot.number < property) {
        storeResult(0);
        return;
    }
    storeResult(static_cast<uint16_t>(slot.address + (twoByteField(slot.address) ? 2u : 1u)));
}

void opGetNextProp(uint16_t object, uint16_t property) {
    if (object == 0) {
        storeResult(0);
        return;
    }
    if (property == 0) {
        uint32_t a = firstPropertyField(object);
        storeResult(insideStory(a) ? numberAt(a) : 0);
        return;
    }
    PropertySlot slot = locateProperty(object, property);
    if (slot.number < property) {
        printMessage("Bad property number");
        storeResult(slot.number);
        return;
    }
    uint32_t next = slot.address + propertyStep(slot.address);
    storeResult(insideStory(next) ? numberAt(next) : 0);
}

void opGetPropLen(uint16_t address) {
    if (address == 0) {
        storeResult(0);
        return;
    }
    uint8_t b = readByte(address - 1u);
    if (!isVersion4Plus()) storeResult(b / 32u + 1u);
    else if (b & 0x80) storeResult(static_cast<uint16_t>(longLength(b)));
    else storeResult((b & 0x40) ? 2 : 1);
}

}  // namespace velbrin
