// Decoded instructions: each instruction is decoded into a record the first time it runs,
// and later runs dispatch on the record. The records are found through a table indexed
// by PC; every write that can reach decoded code drops the records it touches.
#pragma once
#include <cstdint>

#include "loop/opcodes.h"

namespace velbrin {

// The name of a family's handler: prefix, opcode, Back for the backward branches, then the
// kinds of its operands (None for an operand it does not fetch).
#define VELBRIN_KINDNAME_C C
#define VELBRIN_KINDNAME_G G
#define VELBRIN_KINDNAME_L L
#define VELBRIN_KINDNAME_S S
#define VELBRIN_KINDNAME_None
#define VELBRIN_KINDNAME_Set
#define VELBRIN_BACKNAME_false
#define VELBRIN_BACKNAME_true Back
#define VELBRIN_PASTE5_(a, b, c, d, e) a##b##c##d##e
#define VELBRIN_PASTE5(a, b, c, d, e) VELBRIN_PASTE5_(a, b, c, d, e)
#define VELBRIN_HANDLER_NAME(prefix, op, back, first, second) \
    VELBRIN_PASTE5(prefix, op, VELBRIN_BACKNAME_##back, VELBRIN_KINDNAME_##first, VELBRIN_KINDNAME_##second)

// Handlers that the decoder chooses for particular instructions, beyond the families:
//   JumpConstant, JumpForward: a jump to a constant, its target decoded (forwards inside
//     the story: without the PC check);
//   CallConstant...: from version 5, a call to a constant routine, its address decoded;
//     with one to four operands (the routine and up to three arguments) in straight lines,
//     each count storing, then not storing; CallConstantEarly: the same in versions 1 to 4
//     (any count, its arguments marked in localMask; the routine's header gives the
//     first values of the locals past them);
//   IncLocal, DecLocal, StoreLocal...: inc and dec of a local named by a constant, and
//     store into one of a value of each kind (in the order of the kinds);
//   StorewThree, StorebThree: storew and storeb with their three operands, fetched in
//     the handler rather than through the operand set (a local's held as its offset from
//     the frame, marked in localMask, as the arguments of CallConstant1 to 4 are);
//   ReturnFalse, ReturnTrue: what the slots of the two return PCs hold.
#define VELBRIN_CALL_CONSTANT_FORMS(D, n) D(CallConstant##n) D(CallConstant##n##NoStore)
#define VELBRIN_STORE_LOCAL_FORM(D, kind) D(StoreLocal##kind)
#define VELBRIN_DECODED_FORMS(D)                                                           \
    D(JumpConstant) D(JumpForward) D(CallConstant) D(CallConstantNoStore)                  \
    VELBRIN_CALL_CONSTANT_FORMS(D, 1) VELBRIN_CALL_CONSTANT_FORMS(D, 2)                    \
    VELBRIN_CALL_CONSTANT_FORMS(D, 3) VELBRIN_CALL_CONSTANT_FORMS(D, 4) D(CallConstantEarly) \
    D(IncLocal) D(DecLocal) VELBRIN_KINDS_ONE(VELBRIN_STORE_LOCAL_FORM, D)                 \
    D(StorewThree) D(StorebThree) D(ReturnFalse) D(ReturnTrue)

// Handler numbers: the generic handler (operands fetched by kind, then the opcode's own
// body), the decoder, every handler of the families, then the decoded forms.
enum DecodedHandler : uint16_t {
    handlerGeneric,
    handlerDecode,
#define VELBRIN_HANDLER_NUMBER(op, work, back, first, second) VELBRIN_HANDLER_NAME(handler, op, back, first, second),
#define VELBRIN_FAMILY_NUMBERS(op, shape, work) VELBRIN_SHAPE_##shape(VELBRIN_HANDLER_NUMBER, op, work)
    VELBRIN_SPECIALISED(VELBRIN_FAMILY_NUMBERS)
#undef VELBRIN_FAMILY_NUMBERS
#undef VELBRIN_HANDLER_NUMBER
#define VELBRIN_FORM_NUMBER(name) handler##name,
    VELBRIN_DECODED_FORMS(VELBRIN_FORM_NUMBER)
#undef VELBRIN_FORM_NUMBER
    handlerCount
};

// The decoder picks a handler of a family or a form by counting from its first one.
static_assert(handlerStoreLocalS - handlerStoreLocalC == handlerStoreCS - handlerStoreCC);
static_assert(handlerCallConstant4NoStore == handlerCallConstant1 + 2 * 3 + 1);

// The longest instruction: an eight-operand call with a store and a long branch.
constexpr uint32_t longestInstruction = 1 + 1 + 2 + 8 * 2 + 1 + 2;

// A branch that returns false or true (offset 0 or 1) goes to these PCs, past every story
// and past the slots of PCs a longest instruction past the story: their own slots hold
// records that return, and the loop's PC check catches them too. A branch or jump before
// the first byte goes to outsidePC instead, which has no slot.
constexpr uint32_t returnFalsePC = (1u << 20) + longestInstruction + 1;   // the address space's size + ...
constexpr uint32_t returnTruePC = returnFalsePC + 1;
constexpr uint32_t outsidePC = 0xFFFFFF00u;

struct DecodedOp {
    const void* handler;      // the loop's code for it
    uint32_t pc;              // where the instruction starts
    uint32_t next;            // the PC after the whole instruction
    uint32_t ifTrue;          // where a branch goes when its condition holds; a jump's target
    uint32_t ifFalse;         // and when it does not
    uint32_t operandsEnd;     // where the store, branch or text bytes begin
    // Constants, or variable numbers where variableMask says so; the specialised handlers
    // for a local variable hold its offset from the frame (minus the number) instead.
    uint16_t operand[8];
    uint16_t variableMask;    // bit i: operand i is a variable
    uint8_t count;            // operands present
    uint8_t row;              // the opcode's row in the opcode table for this version
    uint8_t store;            // the store variable, for opcodes that store
    uint8_t first;            // the first instruction byte
    uint8_t extended;         // the extended opcode byte, for the extended form
    int16_t storeLocal;       // a store into a local: its offset from the frame; else 0
    // The three-operand table writes, the calls to a constant with one to four operands
    // and those of versions 1 to 4: bit i, operand i is a local held as its offset from
    // the frame.
    uint8_t localMask;
};

// The loop that runs the records: its code addresses by handler number, and whether
// specialised handlers are wanted (the tracing loop takes the generic one throughout).
struct DecodedLoop {
    const void* const* handlers;
    bool specialise;
};

// Slot table by PC, valid after prepareDecoded for PCs up to a longest instruction past
// the story.
extern DecodedOp** decodedSlots;
// Makes the slot table ready for the loop `loop` and a story of `size` bytes: records
// made for another loop are dropped, every slot without a record leads to the decoder.
void prepareDecoded(const DecodedLoop& loop, uint32_t size);
// Decodes the instruction at pc (inside the story) and installs its record.
DecodedOp* decodeAt(uint32_t pc);

}  // namespace velbrin
