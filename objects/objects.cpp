// Placeholder until the object table lands.
#include "objects/objects.h"
namespace velbrin {
uint32_t objectEntryAddress(uint16_t) { return 0; }
uint16_t objectParent(uint16_t) { return 0; }
uint16_t objectSibling(uint16_t) { return 0; }
uint16_t objectChild(uint16_t) { return 0; }
void setObjectParent(uint16_t, uint16_t) {}
void setObjectSibling(uint16_t, uint16_t) {}
void setObjectChild(uint16_t, uint16_t) {}
uint32_t attributeByteAddress(uint16_t, uint16_t) { return 0; }
uint32_t propertyTableAddress(uint16_t) { return 0; }
uint32_t findProperty(uint16_t, uint16_t) { return 0; }
void removeObject(uint16_t) {}
void insertObject(uint16_t, uint16_t) {}
void opGetParent(uint16_t) {}
void opGetSibling(uint16_t) {}
void opGetChild(uint16_t) {}
void opJin(uint16_t, uint16_t) {}
void opTestAttr(uint16_t, uint16_t) {}
void opSetAttr(uint16_t, uint16_t) {}
void opClearAttr(uint16_t, uint16_t) {}
void opRemoveObj(uint16_t) {}
void opInsertObj(uint16_t, uint16_t) {}
void opGetProp(uint16_t, uint16_t) {}
void opPutProp(uint16_t, uint16_t, uint16_t) {}
void opGetPropAddr(uint16_t, uint16_t) {}
void opGetNextProp(uint16_t, uint16_t) {}
void opGetPropLen(uint16_t) {}
}  // namespace velbrin
