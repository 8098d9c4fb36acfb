// Decoding instructions into records, the slot table that finds them by PC, and dropping
// them when the code they came from is written.
#include "loop/decoded.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "loop/opcodes.h"
#include "machine/story.h"

namespace velbrin {

DecodedOp** decodedSlots = nullptr;

namespace {

// Records come from a fixed pool; when it is used up every record is dropped and decoding
// starts afresh, so memory stays bounded however much code a story runs.
constexpr uint32_t poolRecords = 1u << 16;
DecodedOp* pool = nullptr;
uint32_t poolUsed = 0;
DecodedOp decoderRecord{};        // what an empty slot holds: its handler is the decoder
DecodedOp returnRecords[2]{};     // what the slots of returnFalsePC and returnTruePC hold
DecodedLoop currentLoop{nullptr, false};
uint32_t slotsReady = 0;          // slots below this hold a record or the decoder record

// Slots run a longest instruction past the address space, so that the PC after any
// decoded instruction has one: the loop goes on to it unchecked, and the decoder stops
// there. The two return PCs come last.
constexpr uint32_t slotCount = returnTruePC + 1;

// The slot table starts with every slot leading to the decoder, without filling it: its
// pages are mapped copy-on-write from one small file of such slots, so that a slot read
// costs nothing and a page of the table becomes the process's own only when a record is
// installed in it. Start-up does not grow with the story, and the table's memory grows
// with the code run. Null where the system has no such mappings.
DecodedOp** mapSlots() {
#if defined(__linux__)
    constexpr size_t chunkBytes = 64 * 1024;
    constexpr size_t tableBytes = (sizeof(DecodedOp*) * slotCount + chunkBytes - 1) / chunkBytes * chunkBytes;
    int fd = memfd_create("velbrin-slots", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    std::vector<DecodedOp*> chunk(chunkBytes / sizeof(DecodedOp*), &decoderRecord);
    bool written = write(fd, chunk.data(), chunkBytes) == static_cast<ssize_t>(chunkBytes);
    void* table = written ? mmap(nullptr, tableBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
    for (size_t at = 0; table != MAP_FAILED && at < tableBytes; at += chunkBytes) {
        void* piece = static_cast<char*>(table) + at;
        if (mmap(piece, chunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
            munmap(table, tableBytes);
            table = MAP_FAILED;
        }
    }
    close(fd);
    return table == MAP_FAILED ? nullptr : static_cast<DecodedOp**>(table);
#else
    return nullptr;
#endif
}

static_assert(returnFalsePC == addressSpace + longestInstruction + 1, "the return PCs follow the slots past the story");

uint8_t codeByte(uint32_t& p) { return loaded.storyImage[p++]; }
uint16_t codeWord(uint32_t& p) {
    uint16_t high = codeByte(p);
    return static_cast<uint16_t>(high << 8 | codeByte(p));
}

// Operand kinds as the instruction codes them: 0 large constant, 1 small constant,
// 2 variable, 3 omitted.
void readOperand(DecodedOp& op, uint32_t& p, int kind) {
    int i = op.count++;
    if (kind == 0) op.operand[i] = codeWord(p);
    else op.operand[i] = codeByte(p);
    if (kind == 2) op.variableMask = static_cast<uint16_t>(op.variableMask | 1u << i);
}

void readTypes(DecodedOp& op, uint32_t& p, uint16_t types, int slots) {
    for (int i = 0; i < slots; ++i) {
        int kind = types >> (2 * (slots - 1 - i)) & 3;
        if (kind == 3) break;
        readOperand(op, p, kind);
    }
}

// The row index of the handler named `name` in the opcode table (any row using it).
constexpr const char* rowHandlerNames[] = {
    "Illegal",
#define VELBRIN_ROW_HANDLER_NAME(form, number, name, first, last, flags, handler) #handler,
    VELBRIN_OPCODES(VELBRIN_ROW_HANDLER_NAME)
#undef VELBRIN_ROW_HANDLER_NAME
};
constexpr bool sameName(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Which specialised family, if any, runs the row: its first handler number, how many
// operands it fetches for itself (2, 1, or 0 for Set and Bare), and whether it is a
// branch with a second set of handlers for branches that may go backwards.
struct Family {
    uint16_t first = handlerGeneric;
    int operands = -1;
    bool branches = false;
};

// The families as the list gives them.
struct FamilyEntry {
    const char* handler;
    Family family;
    bool bare;   // takes no operands at all
    bool inlineWork;
};
// By shape: the first handler, the operands fetched, whether it branches, whether bare.
#define VELBRIN_SHAPE_INFO_Two(op) {handler##op##CC, 2, false}, false
#define VELBRIN_SHAPE_INFO_TwoBranch(op) {handler##op##CC, 2, true}, false
#define VELBRIN_SHAPE_INFO_One(op) {handler##op##C, 1, false}, false
#define VELBRIN_SHAPE_INFO_OneBranch(op) {handler##op##C, 1, true}, false
#define VELBRIN_SHAPE_INFO_Set(op) {handler##op, 0, false}, false
#define VELBRIN_SHAPE_INFO_Bare(op) {handler##op, 0, false}, true
#define VELBRIN_INLINE_Inline true
#define VELBRIN_INLINE_Handover false
#define VELBRIN_FAMILY_ENTRY(op, shape, work) {#op, VELBRIN_SHAPE_INFO_##shape(op), VELBRIN_INLINE_##work},
constexpr FamilyEntry familyList[] = {VELBRIN_SPECIALISED(VELBRIN_FAMILY_ENTRY)};
#undef VELBRIN_FAMILY_ENTRY
#undef VELBRIN_INLINE_Handover
#undef VELBRIN_INLINE_Inline
#undef VELBRIN_SHAPE_INFO_Bare
#undef VELBRIN_SHAPE_INFO_Set
#undef VELBRIN_SHAPE_INFO_OneBranch
#undef VELBRIN_SHAPE_INFO_One
#undef VELBRIN_SHAPE_INFO_TwoBranch
#undef VELBRIN_SHAPE_INFO_Two

constexpr std::array<Family, opcodeRows> buildFamilies() {
    std::array<Family, opcodeRows> families{};
    for (int row = 0; row < opcodeRows; ++row)
        for (const FamilyEntry& e : familyList)
            if (sameName(rowHandlerNames[row], e.handler)) families[row] = e.family;
    return families;
}
constexpr std::array<Family, opcodeRows> families = buildFamilies();

// Every family names a handler of the opcode table, once; a family that works inline
// branches exactly when its rows do, since only the branching shapes have the checked
// handlers for branches that go backwards (and a store has no targets to tell apart); a
// bare family's rows have no operands (0OP), since it fills no operand set.
constexpr bool familyMatchesItsRows(const FamilyEntry& e) {
    int rows = 0;
    for (const FamilyEntry& other : familyList)
        if (&other != &e && sameName(other.handler, e.handler)) return false;
    for (int row = 1; row < opcodeRows; ++row) {
        if (!sameName(rowHandlerNames[row], e.handler)) continue;
        ++rows;
        const OpcodeInfo& o = opcodeTable[row];
        if (e.inlineWork && e.family.branches != takesBranch(o)) return false;
        if (e.bare && o.form != OpcodeForm::Zero) return false;
        if (e.family.branches && !takesBranch(o)) return false;
    }
    return rows > 0;
}
constexpr bool everyFamilyMatchesItsRows() {
    for (const FamilyEntry& e : familyList)
        if (!familyMatchesItsRows(e)) return false;
    return true;
}
static_assert(everyFamilyMatchesItsRows(), "a specialised family does not fit the opcode table's rows of its handler");

// The handlers of a family are numbered by the kinds in this order, Back after them.
static_assert(handlerAddCG - handlerAddCC == 1 && handlerAddCL - handlerAddCC == 2 && handlerAddCS - handlerAddCC == 3 &&
              handlerAddGC - handlerAddCC == 4 && handlerAddSS - handlerAddCC == 15, "kinds in the order C, G, L, S");
static_assert(handlerJlBackCC - handlerJlCC == 16 && handlerJzBackC - handlerJzC == 4 && handlerJzS - handlerJzC == 3,
              "the backward branches after the forward ones");

// An operand's kind for the specialised handlers, in their order: 0 constant, 1 global,
// 2 local, 3 the stack.
constexpr int kindCount = 4;
int operandKind(const DecodedOp& op, int i) {
    if (!(op.variableMask >> i & 1)) return 0;
    if (op.operand[i] == 0) return 3;
    return op.operand[i] <= 15 ? 2 : 1;
}

// The story's size for the loop being prepared: the PCs that records may lead to.
uint32_t storySize = 0;

// Whether the loop may go to `target` without its PC check: a PC forwards from the
// instruction at `pc` inside the story (every loop has a backward branch or jump, or a
// call, which keep the check). A return PC takes the check, whose slow path returns with
// the branch's record still current, so that a return that fails names the branch.
bool forwardTarget(uint32_t pc, uint32_t target) { return target > pc && target <= storySize; }

// The family of the long form of je, which the variable form with two operands shares:
// both fill the operand set alike.
constexpr Family jeLongFamily = {handlerJeLongCC, 2, true};

uint16_t chooseHandler(DecodedOp& op) {
    const Family& f = families[op.row].first == handlerJe && op.count == 2 ? jeLongFamily : families[op.row];
    if (!currentLoop.specialise || f.operands < 0) return handlerGeneric;
    if (f.operands == 0) {
        // Pull needs its operand; without it, it takes the generic way.
        bool missing = op.count == 0 && f.first == handlerPull;
        return missing ? static_cast<uint16_t>(handlerGeneric) : f.first;
    }
    // A family's handlers are for exactly its operand count; anything else (a missing
    // operand) takes the generic way.
    if (op.count != f.operands) return handlerGeneric;
    int kinds[2] = {operandKind(op, 0), f.operands == 2 ? operandKind(op, 1) : 0};
    for (int i = 0; i < f.operands; ++i)
        if (kinds[i] == 2) op.operand[i] = static_cast<uint16_t>(-op.operand[i]);
    // In the order of the handler numbers: C, G, L, S for one operand; CC, CG ... SS for
    // two; then the same for the branches that may go backwards.
    int variant = f.operands == 1 ? kinds[0] : kinds[0] * kindCount + kinds[1];
    if (f.branches && !(forwardTarget(op.pc, op.ifTrue) && forwardTarget(op.pc, op.ifFalse)))
        variant += f.operands == 1 ? kindCount : kindCount * kindCount;
    return static_cast<uint16_t>(f.first + variant);
}

// inc, dec and store name their variable by a constant; a local named so has handlers
// of its own, which hold its offset from the frame.
uint16_t chooseLocalTarget(DecodedOp& op, uint16_t h) {
    bool local = op.operand[0] >= 1 && op.operand[0] <= 15;
    if (!local || (h != handlerIncC && h != handlerDecC && (h < handlerStoreCC || h > handlerStoreCS))) return h;
    op.operand[0] = static_cast<uint16_t>(-op.operand[0]);
    if (h == handlerIncC) return handlerIncLocal;
    if (h == handlerDecC) return handlerDecLocal;
    return static_cast<uint16_t>(handlerStoreLocalC + (h - handlerStoreCC));
}

// The handlers that read a local operand as its offset from the frame (localMask): the
// operands from `from` on.
void markLocals(DecodedOp& op, int from) {
    for (int i = from; i < op.count; ++i) {
        if (operandKind(op, i) != 2) continue;
        op.operand[i] = static_cast<uint16_t>(-op.operand[i]);
        op.localMask = static_cast<uint8_t>(op.localMask | 1u << i);
    }
}

// A PC computed before the story's first byte stays outside it.
uint32_t codeAddress(int64_t address) { return address < 0 ? outsidePC : static_cast<uint32_t>(address); }

void decode(DecodedOp& op, uint32_t pc) {
    op = DecodedOp{};
    op.pc = pc;
    uint32_t p = pc;
    uint8_t first = codeByte(p);
    op.first = first;
    int version = storyVersion();
    if (first < 0x80) {
        // Long form: bit 6 the first operand's kind, bit 5 the second's (0 small, 1 variable).
        readOperand(op, p, first & 0x40 ? 2 : 1);
        readOperand(op, p, first & 0x20 ? 2 : 1);
    } else if (first < 0xC0) {
        int kind = first >> 4 & 3;
        // Before version 5 the extended form is illegal, but its operands are read all the same.
        if (first == 0xBE) {
            op.extended = codeByte(p);
            readTypes(op, p, codeByte(p), 4);
        } else if (kind != 3) {
            readOperand(op, p, kind);
        }
    } else if (first == 0xEC || first == 0xFA) {
        readTypes(op, p, codeWord(p), 8);
    } else {
        readTypes(op, p, codeByte(p), 4);
    }
    const OpcodeInfo& info = opcodeAt(version, first, op.extended);
    op.row = static_cast<uint8_t>(&info - opcodeTable);
    op.operandsEnd = p;
    if (storesResult(info)) {
        op.store = codeByte(p);
        if (op.store >= 1 && op.store <= 15) op.storeLocal = static_cast<int16_t>(-op.store);
    }
    if (takesBranch(info)) {
        uint8_t b = codeByte(p);
        int offset;
        if (b & 0x40) {
            offset = b & 0x3F;
        } else {
            offset = (b & 0x3F) << 8 | codeByte(p);
            if (offset >= 0x2000) offset -= 0x4000;
        }
        uint32_t taken = offset == 0 ? returnFalsePC : offset == 1 ? returnTruePC : codeAddress(int64_t{p} + offset - 2);
        op.ifTrue = b & 0x80 ? taken : p;
        op.ifFalse = b & 0x80 ? p : taken;
    }
    op.next = p;
    // The handlers go on to the addresses above; the bodies of the opcodes outside the
    // inline families read their store and branch bytes at the PC instead.
    uint16_t h = chooseLocalTarget(op, chooseHandler(op));
    // A jump's target is its own: the offset sum wraps at 16 bits within the PC's block.
    // A call to a constant routine (but not in versions 6 and 7, whose routine offset the
    // story may change) has the routine's address decoded.
    bool constantCall = (h == handlerCall || h == handlerCallVn || h == handlerCall2s || h == handlerCall2n) &&
                        !(op.variableMask & 1) && op.operand[0] != 0 && !hasRoutineOffsets();
    if (constantCall) {
        op.ifTrue = unpackRoutineAddress(op.operand[0]);
        bool stores = storesResult(info);
        if (version <= 4) h = handlerCallConstantEarly;   // every call of theirs stores
        else if (op.count <= 4) h = static_cast<uint16_t>(handlerCallConstant1 + 2 * (op.count - 1) + (stores ? 0 : 1));
        else h = stores ? handlerCallConstant : handlerCallConstantNoStore;
    }
    if ((h == handlerStorew || h == handlerStoreb) && op.count == 3) {
        h = h == handlerStorew ? handlerStorewThree : handlerStorebThree;
        markLocals(op, 0);
    }
    if ((h >= handlerCallConstant1 && h <= handlerCallConstant4NoStore) || h == handlerCallConstantEarly) markLocals(op, 1);
    if (h == handlerJumpC) {
        int16_t sum = static_cast<int16_t>(static_cast<uint16_t>((p & 511) + op.operand[0] - 2));
        op.ifTrue = codeAddress(int64_t{p >> 9} * blockSize + sum);
        bool forward = op.ifTrue > pc && op.ifTrue <= storySize;
        h = forward ? handlerJumpForward : handlerJumpConstant;
    }
    op.handler = currentLoop.handlers[h];
}

void fillSlots(uint32_t from, uint32_t to) {
    std::fill(decodedSlots + from, decodedSlots + to, &decoderRecord);
}

}  // namespace

void dropDecoded() {
    if (!decodedSlots) return;
    for (uint32_t i = 0; i < poolUsed; ++i) decodedSlots[pool[i].pc] = &decoderRecord;
    poolUsed = 0;
    setDecodedFloor(UINT32_MAX);
}

void prepareDecoded(const DecodedLoop& loop, uint32_t size) {
    if (!decodedSlots) {
        decodedSlots = mapSlots();
        // Without the mapping the slots are filled as far as the story goes.
        if (decodedSlots) slotsReady = slotCount - 2;
        else decodedSlots = static_cast<DecodedOp**>(std::malloc(sizeof(DecodedOp*) * slotCount));
        pool = static_cast<DecodedOp*>(std::malloc(sizeof(DecodedOp) * poolRecords));
        if (!decodedSlots || !pool) exitOutOfMemory();
        decodedSlots[returnFalsePC] = &returnRecords[0];
        decodedSlots[returnTruePC] = &returnRecords[1];
    }
    if (size > addressSpace) size = addressSpace;
    if (loop.handlers != currentLoop.handlers || loop.specialise != currentLoop.specialise || size != storySize) {
        dropDecoded();
        currentLoop = loop;
        storySize = size;
        decoderRecord.handler = loop.handlers[handlerDecode];
        for (int i = 0; i < 2; ++i) {
            returnRecords[i].handler = loop.handlers[handlerReturnFalse + i];
            returnRecords[i].pc = returnFalsePC + static_cast<uint32_t>(i);
        }
    }
    uint32_t wanted = size + longestInstruction + 1;
    if (wanted > slotsReady) {
        fillSlots(slotsReady, wanted);
        slotsReady = wanted;
    }
}

DecodedOp* decodeAt(uint32_t pc) {
    if (poolUsed == poolRecords) dropDecoded();
    DecodedOp& op = pool[poolUsed++];
    decode(op, pc);
    decodedSlots[pc] = &op;
    if (pc < decodedFloor) setDecodedFloor(pc);
    return &op;
}

void noteCodeRange(uint32_t start, uint32_t length) {
    if (!decodedSlots || poolUsed == 0) return;
    // A record covering any of the bytes starts at most one instruction's length before.
    uint32_t from = start > longestInstruction ? start - longestInstruction : 0;
    uint32_t to = std::min(start + length, slotsReady);
    for (uint32_t a = from; a < to; ++a) {
        DecodedOp* op = decodedSlots[a];
        if (op != &decoderRecord && op->next > start) decodedSlots[a] = &decoderRecord;
    }
}

}  // namespace velbrin
