// The object tree, attributes and property lists of both layouts.
#pragma once
#include <cstdint>

namespace velbrin {

uint16_t objectParent(uint16_t object);
uint16_t objectSibling(uint16_t object);
uint16_t objectChild(uint16_t object);
uint32_t propertyTableAddress(uint16_t object);
void removeObject(uint16_t object);
void insertObject(uint16_t object, uint16_t destination);

// Results as values, for the instruction loop: these touch neither the PC nor the stack.
bool objectHasAttribute(uint16_t object, uint16_t attribute);
uint16_t propertyValue(uint16_t object, uint16_t property);
uint16_t propertyDataAddress(uint16_t object, uint16_t property);
uint16_t nextPropertyNumber(uint16_t object, uint16_t property);   // may print a warning
uint16_t propertyLength(uint16_t address);

// Opcode handlers that change the table.
void opSetAttr(uint16_t object, uint16_t attribute);
void opClearAttr(uint16_t object, uint16_t attribute);
void opPutProp(uint16_t object, uint16_t property, uint16_t value);

}  // namespace velbrin
