// Decoded instructions: each instruction is decoded into a record the first time it runs,
// and later runs dispatch on the record. The records are found through a table indexed
// by PC; every write that can reach decoded code drops the records it touches.
#pragma once
#include <cstdint>

namespace velbrin {

// The kinds of operand that specialised handlers are made for: a constant (C), a global
// variable (G), a local variable (L) and the stack (S), in the order of their handlers.
#define VELBRIN_KINDS_ONE(M, op) M(op, C) M(op, G) M(op, L) M(op, S)
#define VELBRIN_KINDS_TWO(M, op)                                                            \
    M(op, C, C) M(op, C, G) M(op, C, L) M(op, C, S) M(op, G, C) M(op, G, G) M(op, G, L) M(op, G, S) \
    M(op, L, C) M(op, L, G) M(op, L, L) M(op, L, S) M(op, S, C) M(op, S, G) M(op, S, L) M(op, S, S)

// The opcodes with handlers of their own for each kind of each of their two operands.
// Named by their handlers in the opcode table. These have their whole work in each handler.
#define VELBRIN_FAST_TWO_WHOLE(X) X(Or) X(And) X(Add) X(Sub) X(Mul) X(Loadw) X(Loadb) X(GetProp) X(GetPropAddr)
// Branches with their whole work in each handler; each has a second set of handlers
// (suffix Back) for a branch that may go backwards or outside the story.
#define VELBRIN_FAST_TWO_BRANCH(X) X(JeLong) X(Jl) X(Jg) X(Test) X(Jin) X(TestAttr)
#define VELBRIN_FAST_ONE_BRANCH(X) X(Jz) X(GetSibling) X(GetChild)
#define VELBRIN_FAST_ONE_WHOLE(X) X(GetParent) X(GetPropLen) X(Push)
// The same kinds, for opcodes whose handlers fetch the operands and hand over to the
// opcode's own handler.
#define VELBRIN_FAST_TWO(X) \
    X(DecChk) X(IncChk) X(Store) X(InsertObj) X(Div) X(Mod) X(Call2sLong) X(Call2nLong)
// One operand of each kind.
#define VELBRIN_FAST_ONE(X) X(Inc) X(Dec) X(Ret) X(Jump) X(Load) X(Call1s) X(Call1n)
// No operands, or operands that their handlers read from the record themselves.
#define VELBRIN_FAST_PLAIN(X) \
    X(Rtrue) X(Rfalse) X(RetPopped) X(Call) X(CallVn) X(Call2s) X(Call2n) X(Storew) X(Storeb) X(Pull) X(Je)

// Handler numbers: the generic handler (operands fetched by kind, then the opcode's own
// handler), the decoder, and the specialised handlers.
enum DecodedHandler : uint16_t {
    handlerGeneric,
    handlerDecode,
#define VELBRIN_HANDLER_TWO(op, first, second) handler##op##first##second,
#define VELBRIN_FAST_TWO_ENUM(op) VELBRIN_KINDS_TWO(VELBRIN_HANDLER_TWO, op)
#define VELBRIN_FAST_TWO_BRANCH_ENUM(op) VELBRIN_FAST_TWO_ENUM(op) VELBRIN_FAST_TWO_ENUM(op##Back)
    VELBRIN_FAST_TWO_WHOLE(VELBRIN_FAST_TWO_ENUM)
    VELBRIN_FAST_TWO_BRANCH(VELBRIN_FAST_TWO_BRANCH_ENUM)
    VELBRIN_FAST_TWO(VELBRIN_FAST_TWO_ENUM)
#undef VELBRIN_FAST_TWO_BRANCH_ENUM
#undef VELBRIN_FAST_TWO_ENUM
#undef VELBRIN_HANDLER_TWO
#define VELBRIN_HANDLER_ONE(op, kind) handler##op##kind,
#define VELBRIN_FAST_ONE_ENUM(op) VELBRIN_KINDS_ONE(VELBRIN_HANDLER_ONE, op)
#define VELBRIN_FAST_ONE_BRANCH_ENUM(op) VELBRIN_FAST_ONE_ENUM(op) VELBRIN_FAST_ONE_ENUM(op##Back)
    VELBRIN_FAST_ONE_BRANCH(VELBRIN_FAST_ONE_BRANCH_ENUM)
    VELBRIN_FAST_ONE_WHOLE(VELBRIN_FAST_ONE_ENUM)
    VELBRIN_FAST_ONE(VELBRIN_FAST_ONE_ENUM)
#undef VELBRIN_FAST_ONE_BRANCH_ENUM
#undef VELBRIN_FAST_ONE_ENUM
#undef VELBRIN_HANDLER_ONE
#define VELBRIN_FAST_PLAIN_ENUM(op) handler##op,
    VELBRIN_FAST_PLAIN(VELBRIN_FAST_PLAIN_ENUM)
#undef VELBRIN_FAST_PLAIN_ENUM
    handlerJumpConstant,   // a jump to a constant: its target decoded
    handlerJumpForward,    // the same, forwards inside the story
    handlerCallConstant,   // from version 5, a call to a constant routine: its address decoded
    handlerCallConstantNoStore,
    // the same with one to four operands (the routine and up to three arguments): each
    // count storing, then not storing
    handlerCallConstant1,
    handlerCallConstant1NoStore,
    handlerCallConstant2,
    handlerCallConstant2NoStore,
    handlerCallConstant3,
    handlerCallConstant3NoStore,
    handlerCallConstant4,
    handlerCallConstant4NoStore,
    // inc and dec of a local named by a constant, and store into one of a value of each kind
    handlerIncLocal,
    handlerDecLocal,
    handlerStoreLocalC,
    handlerStoreLocalG,
    handlerStoreLocalL,
    handlerStoreLocalS,
    // what the slots of the two return PCs hold
    handlerReturnFalse,
    handlerReturnTrue,
    handlerCount
};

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
// Drops every record (the story's memory was replaced: restart, restore, undo, loading).
void dropDecoded();

}  // namespace velbrin
