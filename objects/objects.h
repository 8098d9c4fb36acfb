// The object tree, attributes and property lists of both layouts.
#pragma once
#include <cstdint>

namespace velbrin {

uint32_t objectEntryAddress(uint16_t object);
uint16_t objectParent(uint16_t object);
uint16_t objectSibling(uint16_t object);
uint16_t objectChild(uint16_t object);
void setObjectParent(uint16_t object, uint16_t value);
void setObjectSibling(uint16_t object, uint16_t value);
void setObjectChild(uint16_t object, uint16_t value);
uint32_t attributeByteAddress(uint16_t object, uint16_t attribute);
uint32_t propertyTableAddress(uint16_t object);
uint32_t findProperty(uint16_t object, uint16_t property);
void removeObject(uint16_t object);
void insertObject(uint16_t object, uint16_t destination);

// Results as values, for the instruction loop: these touch neither the PC nor the stack.
bool objectHasAttribute(uint16_t object, uint16_t attribute);
uint16_t propertyValue(uint16_t object, uint16_t property);
uint16_t propertyDataAddress(uint16_t object, uint16_t property);
uint16_t nextPropertyNumber(uint16_t object, uint16_t property);   // may print a warning
uint16_t propertyLength(uint16_t address);

// Opcode handlers: results through storeResult, branches through branchOn.
void opGetParent(uint16_t object);
void opGetSibling(uint16_t object);
void opGetChild(uint16_t object);
void opJin(uint16_t a, uint16_t b);
void opTestAttr(uint16_t object, uint16_t attribute);
void opSetAttr(uint16_t object, uint16_t attribute);
void opClearAttr(uint16_t object, uint16_t attribute);
void opRemoveObj(uint16_t object);
void opInsertObj(uint16_t object, uint16_t destination);
void opGetProp(uint16_t object, uint16_t property);
void opPutProp(uint16_t object, uint16_t property, uint16_t value);
void opGetPropAddr(uint16_t object, uint16_t property);
void opGetNextProp(uint16_t object, uint16_t property);
void opGetPropLen(uint16_t address);

}  // namespace velbrin
