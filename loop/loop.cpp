// The instruction loop: decoding, dispatch by version, calls, and the arithmetic and table
// opcodes. Kept in one translation unit so that the small handlers inline into the loop.
#include "loop/loop.h"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>

#include "input/input.h"
#include "loop/decoded.h"
#include "loop/opcodes.h"
#include "loop/trace.h"
#include "machine/registers.h"
#include "machine/state.h"
#include "machine/story.h"
#include "objects/objects.h"
#include "persist/persist.h"
#include "screen/output.h"
#include "screen/windows.h"
#include "session/run.h"
#include "session/session.h"
#include "text/parse.h"
#include "text/status.h"
#include "text/text.h"

namespace velbrin {

static volatile std::sig_atomic_t attentionRequested = 0;
static void (*attendHook)() = nullptr;

void requestAttention() {
    attentionRequested = 1;
    pcLimit().store(0, std::memory_order_relaxed);
}

[[gnu::always_inline]] static inline void callVersion4(Registers& r, uint16_t packed) {
    if (packed == 0) {
        storeAt(r, 0);
        return;
    }
    uint32_t routine = unpackRoutineAddress(packed);
    push(r, static_cast<uint16_t>(r.p >> 9));
    push(r, static_cast<uint16_t>(r.p & 511));
    push(r, linkWord(r));
    r.fp = r.sp;
    r.p = routine;
    int locals = next8(r.p);
    r.fp[1] = static_cast<uint16_t>(r.fp[1] | frameLocalsField(locals));
    for (int i = 1; i <= locals; ++i) {
        uint16_t w = next16(r.p);
        if (i < machine.operands.count) w = machine.operands.values[i];
        push(r, w);
    }
}

[[gnu::noinline]] static Registers callVersion5Checked(Registers r, uint16_t packed, bool stores) {
    uint32_t routine = unpackRoutineAddress(packed);
    int args = machine.operands.count - 1;
    push(r, static_cast<uint16_t>(r.p >> 9));
    push(r, static_cast<uint16_t>(r.p & 511));
    push(r, static_cast<uint16_t>((stores ? 0x100 : 0) | machine.argumentCount));
    push(r, linkWord(r));
    r.fp = r.sp;
    r.p = routine;
    machine.argumentCount = static_cast<uint8_t>(args);
    int locals = next8(r.p);
    if (locals >= 16) {
        printMessage("Bad loc num");
        locals = 15;
    }
    r.fp[1] = static_cast<uint16_t>(r.fp[1] | frameLocalsField(locals));
    int given = args < locals ? args : locals;
    for (int i = 1; i <= given; ++i) push(r, machine.operands.values[i]);
    for (int i = given; i < locals; ++i) push(r, 0);
    return r;
}

// Arguments 1..given into the locals below the frame (at most seven: eight operands).
[[gnu::always_inline]] static inline void copyArguments(uint16_t* frame, int given) {
    const uint16_t* v = machine.operands.values;
    switch (given) {
        case 7: frame[-7] = v[7]; [[fallthrough]];
        case 6: frame[-6] = v[6]; [[fallthrough]];
        case 5: frame[-5] = v[5]; [[fallthrough]];
        case 4: frame[-4] = v[4]; [[fallthrough]];
        case 3: frame[-3] = v[3]; [[fallthrough]];
        case 2: frame[-2] = v[2]; [[fallthrough]];
        case 1: frame[-1] = v[1]; [[fallthrough]];
        default: break;
    }
}

// Enters a routine of version 5 or later whose header says `locals` (at most 15), with
// the operand set's arguments, where the stack has room for the frame and the locals.
// `knownArgs` is the argument count where the caller's code fixes it (at most three), so
// that the copy is straight-line; -1 takes it from the operand set.
template <int knownArgs = -1>
[[gnu::always_inline]] static inline void enterRoutine5(Registers& r, uint32_t routine, int locals, bool stores) {
    static_assert(knownArgs <= 3);
    const int args = knownArgs >= 0 ? knownArgs : machine.operands.count - 1;
    uint16_t* frame = r.sp - 4;
    frame[3] = static_cast<uint16_t>(r.p >> 9);
    frame[2] = static_cast<uint16_t>(r.p & 511);
    frame[1] = static_cast<uint16_t>((stores ? 0x100 : 0) | machine.argumentCount | frameLocalsField(locals));
    frame[0] = linkWord(r);
    r.fp = frame;
    machine.argumentCount = static_cast<uint8_t>(args);
    // Clearing all fifteen slots takes a few fixed-size stores, fewer instructions than a
    // clear of the exact length; the slots past the locals are free stack.
    for (int i = 1; i <= 15; ++i) frame[-i] = 0;
    if constexpr (knownArgs >= 0) {
        const uint16_t* v = machine.operands.values;
        if (knownArgs >= 1 && locals >= 1) frame[-1] = v[1];
        if (knownArgs >= 2 && locals >= 2) frame[-2] = v[2];
        if (knownArgs >= 3 && locals >= 3) frame[-3] = v[3];
    } else {
        copyArguments(frame, args < locals ? args : locals);
    }
    r.sp = frame - locals;
    r.p = routine + 1;
}

// The frame and fifteen locals fit above the bottom of the stack.
static inline bool roomForFrame(const Registers& r) { return r.sp >= valueStack + 4 + 15; }

[[gnu::always_inline]] static inline void callVersion5(Registers& r, uint16_t packed, bool stores) {
    if (packed == 0) {
        if (stores) storeAt(r, 0);
        return;
    }
    // Near the bottom of the stack, push word by word so that overflow is reported.
    if (!roomForFrame(r)) [[unlikely]] {
        r = callVersion5Checked(r, packed, stores);
        return;
    }
    uint32_t routine = unpackRoutineAddress(packed);
    int locals = readByte(routine);
    if (locals >= 16) [[unlikely]] {
        printMessage("Bad loc num");
        locals = 15;
    }
    enterRoutine5(r, routine, locals, stores);
}

[[gnu::always_inline]] static inline void callAt(Registers& r, bool stores) {
    // A call without operands has no routine: treat it as a call to address 0.
    uint16_t packed = machine.operands.count ? machine.operands.values[0] : 0;
    if (isVersion5Plus()) callVersion5(r, packed, stores);
    else callVersion4(r, packed);
}

[[gnu::noinline]] static Registers throwAt(Registers r, uint16_t value, uint16_t frameWord) {
    int target = stackWords + static_cast<int16_t>(frameWord);
    // Walk the chain of active frames: links strictly increase, so this ends.
    int f = static_cast<int>(r.fp - valueStack);
    while (f < stackWords - 1 && f != target) {
        int next = stackWords + static_cast<int16_t>(valueStack[f]);
        if (next <= f) break;
        f = next;
    }
    if (f != target || target >= stackWords - 1) {
        fatalError("Fatal: throw to a routine frame that is not active");
        return r;
    }
    r.fp = valueStack + target;
    returnAt(r, value);
    return r;
}

// ---------------------------------------------------------------------------------------
// Arithmetic and tables

static inline int16_t asSigned(uint16_t v) { return static_cast<int16_t>(v); }

[[gnu::always_inline]] static inline void opDiv(Registers& r, uint16_t a, uint16_t b) {
    if (b == 0) {
        fatalError("Fatal: division by zero");
        return;
    }
    // Promoted to int, so -32768 / -1 is 32768, whose low 16 bits are -32768.
    storeAt(r, static_cast<uint16_t>(asSigned(a) / asSigned(b)));
}

[[gnu::always_inline]] static inline void opMod(Registers& r, uint16_t a, uint16_t b) {
    if (b == 0) {
        fatalError("Fatal: remainder of a division by zero");
        return;
    }
    storeAt(r, static_cast<uint16_t>(asSigned(a) % asSigned(b)));
}

static uint16_t logShift(uint16_t a, uint16_t count) {
    int n = asSigned(count);
    if (n >= 0) {
        n %= 32;
        return n >= 16 ? 0 : static_cast<uint16_t>(a << n);
    }
    n = -n % 32;
    return n >= 16 ? 0 : static_cast<uint16_t>(a >> n);
}

static uint16_t artShift(uint16_t a, uint16_t count) {
    int n = asSigned(count);
    if (n >= 0) return logShift(a, count);
    n = -n % 32;
    if (n >= 16) return (a & 0x8000) ? 0xFFFF : 0;
    return static_cast<uint16_t>(asSigned(a) >> n);
}

[[gnu::cold, gnu::noinline]] static void tableOutside() {
    fatalError("Fatal: a table access left the story");
}

// True when count bytes from start (each address taken modulo 65536) lie in the story.
static bool rangeInStory(uint32_t start, uint32_t count) {
    if (count == 0) return true;
    if (start + count <= 0x10000) return start + count <= loaded.imageSize;
    return loaded.imageSize >= 0x10000;
}

// Table addresses wrap at 16 bits, so a negative index reaches the bytes before the table.
[[gnu::always_inline]] static inline void opLoadw(Registers& r, uint16_t a, uint16_t i) {
    uint16_t address = static_cast<uint16_t>(a + 2u * i);
    if (address >= loaded.imageSize) [[unlikely]] return tableOutside();
    storeAt(r, readWord(address));
}

[[gnu::always_inline]] static inline void opLoadb(Registers& r, uint16_t a, uint16_t i) {
    uint16_t address = static_cast<uint16_t>(a + i);
    if (address >= loaded.imageSize) [[unlikely]] return tableOutside();
    storeAt(r, readByte(address));
}

static void opStorew() {
    uint16_t address = static_cast<uint16_t>(machine.operands.values[0] + 2u * machine.operands.values[1]);
    if (address >= loaded.imageSize) [[unlikely]] return tableOutside();
    writeWord(address, machine.operands.values[2]);
}

static void opStoreb() {
    uint16_t address = static_cast<uint16_t>(machine.operands.values[0] + machine.operands.values[1]);
    if (address >= loaded.imageSize) [[unlikely]] return tableOutside();
    writeByte(address, machine.operands.values[2] & 0xFF);
}

static Registers opScanTable4(Registers r) {
    uint16_t x = machine.operands.values[0];
    uint32_t table = machine.operands.values[1];
    uint16_t length = machine.operands.values[2];
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t address = table + 2 * i;
        if (address >= loaded.imageSize) {
            tableOutside();
            return r;
        }
        if (readWord(address) == x) {
            storeAt(r, static_cast<uint16_t>(address));
            branchAt(r, true);
            return r;
        }
    }
    storeAt(r, 0);
    branchAt(r, false);
    return r;
}

static Registers opScanTable5(Registers r) {
    uint16_t x = machine.operands.values[0];
    uint16_t address = machine.operands.values[1];
    uint16_t length = machine.operands.values[2];
    uint16_t form = machine.operands.count >= 4 ? machine.operands.values[3] : 0x82;
    uint16_t entry = form & 0x7F;
    bool words = form & 0x80;
    for (uint32_t i = 0; i < length; ++i) {
        if (address >= loaded.imageSize) {
            tableOutside();
            return r;
        }
        // A byte never equals an x above 255.
        bool match = words ? readWord(address) == x : readByte(address) == x;
        if (match) {
            storeAt(r, address);
            branchAt(r, true);
            return r;
        }
        address = static_cast<uint16_t>(address + entry);
    }
    storeAt(r, 0);
    branchAt(r, false);
    return r;
}

static void opCopyTable() {
    uint16_t first = machine.operands.values[0];
    uint16_t second = machine.operands.values[1];
    int size = asSigned(machine.operands.values[2]);
    if (first == second || size == 0) return;
    uint32_t count = static_cast<uint32_t>(size < 0 ? -size : size);
    if (second == 0) {
        if (!rangeInStory(first, count)) return tableOutside();
        for (uint32_t i = 0; i < count; ++i) writeByte((first + i) & 0xFFFF, 0);
        return;
    }
    if (!rangeInStory(first, count) || !rangeInStory(second, count)) return tableOutside();
    if (size > 0 && second > first) {
        for (uint32_t i = count; i-- > 0;) writeByte((second + i) & 0xFFFF, readByte((first + i) & 0xFFFF));
    } else {
        for (uint32_t i = 0; i < count; ++i) writeByte((second + i) & 0xFFFF, readByte((first + i) & 0xFFFF));
    }
}

// ---------------------------------------------------------------------------------------
// Random generator

[[gnu::cold, gnu::noinline]] static void illegalOpcode() { fatalError("Illegal opcode"); }

[[gnu::cold, gnu::noinline]] static void pcOutside() {
    fatalError("Fatal: the program counter left the story");
}

// Handlers of other modules work on the global PC.
#define EXTERNAL(call)       \
    do {                     \
        saveRegisters(r);    \
        call;                \
        r = loadRegisters(); \
    } while (0)

// A decoded operand: a constant, or the variable it names, read now.
#define OPERAND(i) ((op->variableMask >> (i) & 1) ? readVar(r, static_cast<uint8_t>(op->operand[i])) : op->operand[i])

// The operands of a variable-form instruction go to the operand set, as handlers outside
// the loop take them; the slots past the count keep what they held.
#define FILL_OPERANDS()                                                                   \
    do {                                                                                  \
        const int n_ = op->count;                                                         \
        uint16_t* values_ = machine.operands.values;                                      \
        _Pragma("GCC unroll 8") for (int i_ = 0; i_ < 8; ++i_) {                          \
            if (i_ == n_) break;                                                          \
            values_[i_] = OPERAND(i_);                                                    \
        }                                                                                 \
        machine.operands.count = static_cast<uint16_t>(n_);                               \
    } while (0)

// The next instruction's dispatch, copied into the hottest handlers so that each has an
// indirect jump of its own; anything unusual takes the loop's own start.
#define DISPATCH_NEXT()                                                                  \
    do {                                                                                 \
        if constexpr (limited || traced) goto start;                                     \
        if (r.p >= pcLimit().load(std::memory_order_relaxed)) [[unlikely]] goto start;   \
        ++count;                                                                         \
        op = slots[r.p];                                                                 \
        goto* op->handler;                                                               \
    } while (0)

// The next instruction of straight-line code, where nothing can have stopped the run:
// without the PC check, since the PC cannot leave the story (its slot past the end leads
// to the decoder, which goes to the check) and every loop has a branch, jump or call.
#define SEQUENTIAL_NEXT()                                \
    do {                                                 \
        if constexpr (limited || traced) goto start;     \
        ++count;                                         \
        op = slots[r.p];                                 \
        goto* op->handler;                               \
    } while (0)

// Results and branches whose bytes the decoder has read already. A handler whose operands
// could not fail (`unchecked`) goes on to the next instruction without the PC check,
// unless a push of its result may have failed.
#define GO_ON(sure)                                     \
    do {                                                \
        if constexpr (unchecked) {                      \
            if (sure) SEQUENTIAL_NEXT();                \
        }                                               \
        DISPATCH_NEXT();                                \
    } while (0)
// A result into its decoded variable, then on to `where`.
#define STORE_THEN(value, where)                                          \
    do {                                                                  \
        const uint16_t result_ = static_cast<uint16_t>(value);            \
        if (op->storeLocal) {                                             \
            r.fp[op->storeLocal] = result_;                               \
            r.p = where;                                                  \
            GO_ON(true);                                                  \
        }                                                                 \
        if (op->store == 0) {                                             \
            push(r, result_);                                             \
            r.p = where;                                                  \
            GO_ON(false);                                                 \
        }                                                                 \
        writeWord(globalAddress(op->store), result_);                     \
        r.p = where;                                                      \
        GO_ON(true);                                                      \
    } while (0)
#define STORE(value) STORE_THEN(value, op->next)
// A branch goes to one of two decoded PCs; a branch that returns goes to a return PC,
// which the loop's PC check takes care of.
#define BRANCH(condition)                                        \
    do {                                                         \
        r.p = (condition) ? op->ifTrue : op->ifFalse;            \
        GO_ON(true);                                             \
    } while (0)
// A result that is also a branch's condition (not 0).
#define STORE_AND_BRANCH(value)                                          \
    do {                                                                 \
        const uint16_t found_ = value;                                   \
        STORE_THEN(found_, found_ ? op->ifTrue : op->ifFalse);           \
    } while (0)

template <bool limited, bool traced>
static void runLoop(uint64_t limit) {
    if (machine.haltRequested) return;
    // Handler code addresses by opcode row.
    static const void* const rowLabels[opcodeRows] = {
        &&L_Illegal,
#define VELBRIN_OPCODE_LABEL(form, number, name, first, last, flags, handler) &&L_##handler,
        VELBRIN_OPCODES(VELBRIN_OPCODE_LABEL)
#undef VELBRIN_OPCODE_LABEL
    };
    // Code addresses by decoded handler number.
    static const void* const handlerLabels[handlerCount] = {
        &&L_Generic,
        &&L_Decode,
#define VELBRIN_LABEL_TWO(op, first, second) &&L_##op##first##second,
#define VELBRIN_FAST_TWO_WHOLE_LABEL(op) VELBRIN_KINDS_TWO(VELBRIN_LABEL_TWO, op)
#define VELBRIN_FAST_TWO_BRANCH_LABEL(op) VELBRIN_FAST_TWO_WHOLE_LABEL(op) VELBRIN_FAST_TWO_WHOLE_LABEL(op##Back)
        VELBRIN_FAST_TWO_WHOLE(VELBRIN_FAST_TWO_WHOLE_LABEL)
        VELBRIN_FAST_TWO_BRANCH(VELBRIN_FAST_TWO_BRANCH_LABEL)
        VELBRIN_FAST_TWO(VELBRIN_FAST_TWO_WHOLE_LABEL)
#undef VELBRIN_FAST_TWO_BRANCH_LABEL
#undef VELBRIN_FAST_TWO_WHOLE_LABEL
#undef VELBRIN_LABEL_TWO
#define VELBRIN_LABEL_ONE(op, kind) &&L_##op##kind,
#define VELBRIN_FAST_ONE_LABEL(op) VELBRIN_KINDS_ONE(VELBRIN_LABEL_ONE, op)
#define VELBRIN_FAST_ONE_BRANCH_LABEL(op) VELBRIN_FAST_ONE_LABEL(op) VELBRIN_FAST_ONE_LABEL(op##Back)
        VELBRIN_FAST_ONE_BRANCH(VELBRIN_FAST_ONE_BRANCH_LABEL)
        VELBRIN_FAST_ONE_WHOLE(VELBRIN_FAST_ONE_LABEL)
        VELBRIN_FAST_ONE(VELBRIN_FAST_ONE_LABEL)
#undef VELBRIN_FAST_ONE_BRANCH_LABEL
#undef VELBRIN_FAST_ONE_LABEL
#undef VELBRIN_LABEL_ONE
#define VELBRIN_FAST_PLAIN_LABEL(op) &&F_##op,
        VELBRIN_FAST_PLAIN(VELBRIN_FAST_PLAIN_LABEL)
#undef VELBRIN_FAST_PLAIN_LABEL
        &&F_JumpConstant,
        &&F_JumpForward,
        &&F_CallConstant,
        &&F_CallConstantNoStore,
        &&F_CallConstant1, &&F_CallConstant1NoStore, &&F_CallConstant2, &&F_CallConstant2NoStore,
        &&F_CallConstant3, &&F_CallConstant3NoStore, &&F_CallConstant4, &&F_CallConstant4NoStore,
        &&L_IncLocal,
        &&L_DecLocal,
        &&L_StoreLocalC,
        &&L_StoreLocalG,
        &&L_StoreLocalL,
        &&L_StoreLocalS,
        &&F_ReturnFalse,
        &&F_ReturnTrue,
    };
    const uint32_t size = loaded.imageSize < addressSpace ? loaded.imageSize : addressSpace;
    // The tracing loop takes the generic handler for everything, which reports each
    // instruction's operands as the trace shows them.
    prepareDecoded({handlerLabels, !traced}, size);
    DecodedOp* const* const slots = decodedSlots;
    pcLimit().store(size, std::memory_order_relaxed);
    Registers r = loadRegisters();
    uint64_t count = 0;
    const DecodedOp* op;
    uint16_t x = 0, y = 0;
    uint16_t value;   // the result of a return
    bool stores;      // whether a call stores its result
    // Outside the specialised handlers that say otherwise, every result and branch is
    // followed by the PC check.
    [[maybe_unused]] constexpr bool unchecked = false;
    goto start;

next:
    if (machine.haltRequested) goto done;
start:
    if constexpr (traced) {
        saveRegisters(r);
        traceExecuted();
    }
    if (r.p >= pcLimit().load(std::memory_order_relaxed)) [[unlikely]] {
        // A decoded branch that returns finishes its instruction here, unless the run
        // has stopped (a return that failed stops it, and leaves the PC as it was).
        if (r.p == returnFalsePC || r.p == returnTruePC) {
            if (machine.haltRequested) goto done;
            value = static_cast<uint16_t>(r.p - returnFalsePC);
            goto ret;
        }
        if constexpr (limited) {
            if (count >= limit) goto done;
        }
        if (machine.haltRequested || stopSignalCaught()) goto done;
        if (r.p == size + 1u && machine.interruptDepth > 0) goto done;   // an interrupt returned
        if (r.p >= size) {
            pcOutside();
            goto done;
        }
        // A halt was cleared again (a restart), or attention was asked for: carry on.
        // The limit goes back first, so that a request arriving meanwhile is not lost.
        pcLimit().store(size, std::memory_order_relaxed);
        // A stop signal that came since the test above must not be overwritten unseen.
        if (stopSignalCaught()) goto done;
        if (attentionRequested && attendHook) {
            attentionRequested = 0;
            saveRegisters(r);
            attendHook();
            r = loadRegisters();
            if (machine.haltRequested) goto done;
        }
    }
    if constexpr (limited) {
        if (count >= limit) goto done;
    }
    ++count;
    op = slots[r.p];
    goto* op->handler;

L_Decode:
    // The slot just past the story's end: the check stops the run there.
    if (r.p >= size) [[unlikely]] goto start;
    op = decodeAt(static_cast<uint32_t>(r.p));
    goto* op->handler;

    // Operands by kind, then the opcode's own handler, which reads its store and branch
    // bytes from where the operands end.
L_Generic: {
    int n = op->count;
    if (op->first >= 0xC0 || op->first == 0xBE) {
        FILL_OPERANDS();
        x = machine.operands.values[0];
        y = machine.operands.values[1];
    } else {
        x = n > 0 ? OPERAND(0) : 0;
        y = n > 1 ? OPERAND(1) : 0;
    }
    r.p = op->operandsEnd;
    if constexpr (traced) traceDecoded(op->pc, op->first, op->extended & 0x3F, r.p, static_cast<uint16_t>(n), x, y);
    goto* rowLabels[op->row];
}

    // Specialised handlers: operands fetched by their kind, then the opcode's work. The
    // two-operand families with bodies here have their whole work in each handler; the
    // others hand over to the opcode's own handler where its operands end.
#define LOCAL(i) r.fp[static_cast<int16_t>(op->operand[i])]
#define CONSTANT(i) op->operand[i]
    // An operand of each kind; only the stack's can fail (when it is empty).
#define FETCH_C(i) CONSTANT(i)
#define FETCH_G(i) readWord(globalAddress(op->operand[i]))
#define FETCH_L(i) LOCAL(i)
#define FETCH_S(i) pop(r)
#define POPS_C false
#define POPS_G false
#define POPS_L false
#define POPS_S true
    // A handler whose operands cannot fail may go on to the next instruction without the
    // loop's check, unless it is a branch that may go backwards (`back`). Operands are
    // fetched in order, so that two from the stack pop as the opcode's handler pops them.
#define VARIANT(name, suffix, back, first, second)                                              \
    L_##name##suffix##first##second : {                                                         \
        [[maybe_unused]] constexpr bool unchecked = !((back) || POPS_##first || POPS_##second); \
        const uint16_t a_ = FETCH_##first(0);                                                   \
        const uint16_t b_ = FETCH_##second(1);                                                  \
        BODY_##name(a_, b_);                                                                    \
    }
#define VARIANT_FORWARD(name, first, second) VARIANT(name, , false, first, second)
#define VARIANT_BACK(name, first, second) VARIANT(name, Back, true, first, second)
#define VELBRIN_FAST_TWO_VARIANTS(name) VELBRIN_KINDS_TWO(VARIANT_FORWARD, name)
#define VELBRIN_FAST_TWO_BRANCH_VARIANTS(name) \
    VELBRIN_KINDS_TWO(VARIANT_FORWARD, name) VELBRIN_KINDS_TWO(VARIANT_BACK, name)
    // As in the operand set of its variable form, for the handlers outside the loop.
#define BODY_JeLong(a, b)                 \
    machine.operands.count = 2;           \
    machine.operands.values[0] = a;       \
    machine.operands.values[1] = b;       \
    BRANCH(a == b)
#define BODY_Jl(a, b) BRANCH(asSigned(a) < asSigned(b))
#define BODY_Jg(a, b) BRANCH(asSigned(a) > asSigned(b))
#define BODY_Or(a, b) STORE(a | b)
#define BODY_And(a, b) STORE(a & b)
#define BODY_Add(a, b) STORE(a + b)
#define BODY_Sub(a, b) STORE(a - b)
#define BODY_Mul(a, b) STORE(static_cast<uint32_t>(a) * b)
#define BODY_Test(a, b) BRANCH((b & ~a) == 0)
#define BODY_GetProp(a, b) STORE(propertyValue(a, b))
#define BODY_GetPropAddr(a, b) STORE(propertyDataAddress(a, b))
#define BODY_Jin(a, b) BRANCH(objectParent(a) == b)
#define BODY_TestAttr(a, b) BRANCH(objectHasAttribute(a, b))
#define BODY_Loadw(a, b) LOAD_FROM(static_cast<uint16_t>(a + 2u * b), readWord)
#define BODY_Loadb(a, b) LOAD_FROM(static_cast<uint16_t>(a + b), readByte)
    // A table read inside the story, else the fatal error with the PC where it stood.
#define LOAD_FROM(address, reader)                     \
    do {                                               \
        const uint16_t at_ = address;                  \
        if (at_ >= loaded.imageSize) [[unlikely]] {    \
            r.p = op->operandsEnd;                     \
            tableOutside();                            \
            goto start;                                \
        }                                              \
        STORE(reader(at_));                            \
    } while (0)
    VELBRIN_FAST_TWO_WHOLE(VELBRIN_FAST_TWO_VARIANTS)
    VELBRIN_FAST_TWO_BRANCH(VELBRIN_FAST_TWO_BRANCH_VARIANTS)
#undef VELBRIN_FAST_TWO_BRANCH_VARIANTS
#undef VELBRIN_FAST_TWO_VARIANTS
#undef VARIANT_BACK
#undef VARIANT_FORWARD
#undef VARIANT
#define PROLOGUE(name, first, second) \
    L_##name##first##second : x = FETCH_##first(0); \
    y = FETCH_##second(1);                            \
    goto F_##name;
#define VELBRIN_FAST_TWO_PROLOGUES(name) VELBRIN_KINDS_TWO(PROLOGUE, name)
    VELBRIN_FAST_TWO(VELBRIN_FAST_TWO_PROLOGUES)
#undef VELBRIN_FAST_TWO_PROLOGUES
#undef PROLOGUE
    // One operand: jz has its work here, the others hand over.
#define VARIANT(name, suffix, back, kind)                                      \
    L_##name##suffix##kind : {                                                 \
        [[maybe_unused]] constexpr bool unchecked = !((back) || POPS_##kind);  \
        const uint16_t a_ = FETCH_##kind(0);                                   \
        BODY_##name(a_);                                                       \
    }
#define BODY_Jz(a) BRANCH(a == 0)
#define BODY_GetSibling(a) STORE_AND_BRANCH(objectSibling(a))
#define BODY_GetChild(a) STORE_AND_BRANCH(objectChild(a))
#define BODY_GetParent(a) STORE(objectParent(a))
#define BODY_GetPropLen(a) STORE(propertyLength(a))
    // As in the operand set of its variable form; a push may fail.
#define BODY_Push(a)                     \
    machine.operands.count = 1;          \
    machine.operands.values[0] = a;      \
    push(r, a);                          \
    r.p = op->next;                      \
    DISPATCH_NEXT()
#define VARIANT_FORWARD(name, kind) VARIANT(name, , false, kind)
#define VARIANT_BACK(name, kind) VARIANT(name, Back, true, kind)
#define VELBRIN_FAST_ONE_BRANCH_VARIANTS(name) \
    VELBRIN_KINDS_ONE(VARIANT_FORWARD, name) VELBRIN_KINDS_ONE(VARIANT_BACK, name)
    VELBRIN_FAST_ONE_BRANCH(VELBRIN_FAST_ONE_BRANCH_VARIANTS)
#define VELBRIN_FAST_ONE_VARIANTS(name) VELBRIN_KINDS_ONE(VARIANT_FORWARD, name)
    VELBRIN_FAST_ONE_WHOLE(VELBRIN_FAST_ONE_VARIANTS)
#undef VELBRIN_FAST_ONE_VARIANTS
#undef VELBRIN_FAST_ONE_BRANCH_VARIANTS
#undef VARIANT_BACK
#undef VARIANT_FORWARD
#undef VARIANT
#define PROLOGUE(name, kind) \
    L_##name##kind : x = FETCH_##kind(0); \
    goto F_##name;
#define VELBRIN_FAST_ONE_PROLOGUES(name) VELBRIN_KINDS_ONE(PROLOGUE, name)
    VELBRIN_FAST_ONE(VELBRIN_FAST_ONE_PROLOGUES)
#undef VELBRIN_FAST_ONE_PROLOGUES
#undef PROLOGUE
    // A local named by a constant: inc, dec, and store of each kind of value.
#define LOCAL_THEN_NEXT(label, assignment) \
    label:                                 \
    assignment;                            \
    r.p = op->next;                        \
    SEQUENTIAL_NEXT();
    LOCAL_THEN_NEXT(L_IncLocal, ++LOCAL(0))
    LOCAL_THEN_NEXT(L_DecLocal, --LOCAL(0))
    LOCAL_THEN_NEXT(L_StoreLocalC, LOCAL(0) = CONSTANT(1))
    LOCAL_THEN_NEXT(L_StoreLocalG, LOCAL(0) = FETCH_G(1))
    LOCAL_THEN_NEXT(L_StoreLocalL, LOCAL(0) = LOCAL(1))
#undef LOCAL_THEN_NEXT
L_StoreLocalS: {
    // The pop comes before the store, as in the opcode's handler.
    const uint16_t value_ = pop(r);
    LOCAL(0) = value_;
    r.p = op->next;
    DISPATCH_NEXT();
}
#undef FETCH_C
#undef FETCH_G
#undef FETCH_L
#undef FETCH_S
#undef POPS_C
#undef POPS_G
#undef POPS_L
#undef POPS_S
#undef LOCAL
#undef CONSTANT

    // Bodies that hand over to the opcode's handler where its operands end.
#define VELBRIN_HANDOVER(name) \
    F_##name : r.p = op->operandsEnd; \
    goto L_##name;
    VELBRIN_FAST_TWO(VELBRIN_HANDOVER)
    VELBRIN_HANDOVER(Inc) VELBRIN_HANDOVER(Dec) VELBRIN_HANDOVER(Load) VELBRIN_HANDOVER(Call1s) VELBRIN_HANDOVER(Call1n)
#undef VELBRIN_HANDOVER

    // Bodies with the store and branch already decoded.
F_Ret: value = x;
    goto ret;
F_Jump: r.p = op->operandsEnd;
    goto L_Jump;
F_JumpConstant: r.p = op->ifTrue;
    goto start;
F_JumpForward: r.p = op->ifTrue;
    SEQUENTIAL_NEXT();
    // The slots of the return PCs, reached from a branch that returns.
F_ReturnFalse: value = 0;
    goto ret;
F_ReturnTrue: value = 1;
    goto ret;
    // A call to a constant routine from version 5 on, whose address is decoded; anything
    // unusual (little stack left, a bad header) takes the call's usual way.
F_CallConstant: stores = true;
    goto callConstant;
F_CallConstantNoStore: stores = false;
callConstant: {
    FILL_OPERANDS();
    r.p = op->operandsEnd;
    uint32_t routine = op->ifTrue;
    int locals = readByte(routine);
    if (!roomForFrame(r) || locals >= 16) [[unlikely]] goto call;
    enterRoutine5(r, routine, locals, stores);
    DISPATCH_NEXT();
}
    // The same for one to four operands, in straight lines: the operands in order (each
    // stack operand popped), into the operand set as its handler has them, then the frame.
#define CALL_CONSTANT(n, suffix, storing)                                                              \
    F_CallConstant##n##suffix : {                                                                      \
        uint16_t* values_ = machine.operands.values;                                                   \
        values_[0] = op->operand[0];                                                                   \
        if constexpr (n > 1) values_[1] = OPERAND(1);                                                  \
        if constexpr (n > 2) values_[2] = OPERAND(2);                                                  \
        if constexpr (n > 3) values_[3] = OPERAND(3);                                                  \
        machine.operands.count = n;                                                                    \
        r.p = op->operandsEnd;                                                                         \
        const uint32_t routine_ = op->ifTrue;                                                          \
        const int locals_ = readByte(routine_);                                                        \
        if (!roomForFrame(r) || locals_ >= 16) [[unlikely]] {                                          \
            stores = storing;                                                                          \
            goto call;                                                                                 \
        }                                                                                              \
        enterRoutine5<n - 1>(r, routine_, locals_, storing);                                           \
        DISPATCH_NEXT();                                                                               \
    }
    CALL_CONSTANT(1, , true)
    CALL_CONSTANT(1, NoStore, false)
    CALL_CONSTANT(2, , true)
    CALL_CONSTANT(2, NoStore, false)
    CALL_CONSTANT(3, , true)
    CALL_CONSTANT(3, NoStore, false)
    CALL_CONSTANT(4, , true)
    CALL_CONSTANT(4, NoStore, false)
#undef CALL_CONSTANT
F_Rtrue: value = 1;
    goto ret;
F_Rfalse: value = 0;
    goto ret;
F_RetPopped: value = pop(r);
    goto ret;
F_Pull: FILL_OPERANDS();
    x = machine.operands.values[0];
    r.p = op->next;
    goto L_Pull;
F_Je: {
    FILL_OPERANDS();
    bool equal = false;
    for (int i = 1; i < machine.operands.count; ++i) equal |= machine.operands.values[i] == machine.operands.values[0];
    BRANCH(equal);
}
F_Call: FILL_OPERANDS();
    r.p = op->operandsEnd;
    goto L_Call;
F_CallVn: FILL_OPERANDS();
    r.p = op->operandsEnd;
    goto L_CallVn;
F_Call2s: FILL_OPERANDS();
    r.p = op->operandsEnd;
    goto L_Call2s;
F_Call2n: FILL_OPERANDS();
    r.p = op->operandsEnd;
    goto L_Call2n;
F_Storew: FILL_OPERANDS();
    r.p = op->next;
    goto L_Storew;
F_Storeb: FILL_OPERANDS();
    r.p = op->next;
    goto L_Storeb;

    {
        L_Illegal: illegalOpcode(); goto start;
        L_Nop: goto start;

        L_JeLong:
            machine.operands.count = 2;
            machine.operands.values[0] = x;
            machine.operands.values[1] = y;
            branchAt(r, x == y);
            goto start;
        L_Je: {
            bool equal = false;
            for (int i = 1; i < machine.operands.count; ++i) equal |= machine.operands.values[i] == machine.operands.values[0];
            branchAt(r, equal);
            goto start;
        }
        L_Jl: branchAt(r, asSigned(x) < asSigned(y)); goto start;
        L_Jg: branchAt(r, asSigned(x) > asSigned(y)); goto start;
        L_DecChk: {
            uint16_t value = static_cast<uint16_t>(readIndirect(r, x) - 1);
            writeIndirect(r, x, value);
            branchAt(r, asSigned(value) < asSigned(y));
            goto start;
        }
        L_IncChk: {
            uint16_t value = static_cast<uint16_t>(readIndirect(r, x) + 1);
            writeIndirect(r, x, value);
            branchAt(r, asSigned(value) > asSigned(y));
            goto start;
        }
        L_Jin: branchAt(r, objectParent(x) == y); goto start;
        L_Test: branchAt(r, (y & ~x) == 0); goto start;
        L_Or: storeAt(r, x | y); goto start;
        L_And: storeAt(r, x & y); goto start;
        L_TestAttr: branchAt(r, objectHasAttribute(x, y)); goto start;
        L_SetAttr: opSetAttr(x, y); goto start;
        L_ClearAttr: opClearAttr(x, y); goto start;
        L_Store: writeIndirect(r, x, y); goto start;
        L_InsertObj: insertObject(x, y); goto start;
        L_Loadw: opLoadw(r, x, y); goto start;
        L_Loadb: opLoadb(r, x, y); goto start;
        L_GetProp: storeAt(r, propertyValue(x, y)); goto start;
        L_GetPropAddr: storeAt(r, propertyDataAddress(x, y)); goto start;
        L_GetNextProp: {
            // It may print a warning: the globals are current while it runs.
            saveRegisters(r);
            uint16_t number = nextPropertyNumber(x, y);
            storeAt(r, number);
            goto next;
        }
        L_Add: storeAt(r, static_cast<uint16_t>(x + y)); goto start;
        L_Sub: storeAt(r, static_cast<uint16_t>(x - y)); goto start;
        L_Mul: storeAt(r, static_cast<uint16_t>(static_cast<uint32_t>(x) * y)); goto start;
        L_Div: opDiv(r, x, y); goto start;
        L_Mod: opMod(r, x, y); goto start;
        L_Call2sLong: stores = true;
            goto callLong;
        L_Call2s: stores = true;
            goto call;
        L_Call2nLong: stores = false;
            goto callLong;
        L_Call2n: stores = false;
            goto call;
        callLong:
            // The long form's two operands become the routine and its one argument.
            machine.operands.count = 2;
            machine.operands.values[0] = x;
            machine.operands.values[1] = y;
            goto call;
        L_SetColour: EXTERNAL(setColour(x, y)); goto next;
        L_Throw: r = throwAt(r, x, y); goto start;

        L_Jz: branchAt(r, x == 0); goto start;
        L_GetSibling: {
            uint16_t sibling = objectSibling(x);
            storeAt(r, sibling);
            branchAt(r, sibling != 0);
            goto start;
        }
        L_GetChild: {
            uint16_t child = objectChild(x);
            storeAt(r, child);
            branchAt(r, child != 0);
            goto start;
        }
        L_GetParent: storeAt(r, objectParent(x)); goto start;
        L_GetPropLen: storeAt(r, propertyLength(x)); goto start;
        L_Inc: writeIndirect(r, x, static_cast<uint16_t>(readIndirect(r, x) + 1)); goto start;
        L_Dec: writeIndirect(r, x, static_cast<uint16_t>(readIndirect(r, x) - 1)); goto start;
        L_PrintAddr: EXTERNAL(opPrintAddr(x)); goto next;
        L_Call1s:
            machine.operands.count = 1;
            machine.operands.values[0] = x;
            stores = true;
            goto call;
        L_Call1n:
            machine.operands.count = 1;
            machine.operands.values[0] = x;
            stores = false;
            goto call;
        L_RemoveObj: removeObject(x); goto start;
        L_PrintObj: EXTERNAL(printObjectName(x)); goto next;
        L_Ret: value = x;
            goto ret;
        L_Jump: {
            // The offset sum wraps at 16 bits.
            int16_t sum = static_cast<int16_t>(static_cast<uint16_t>((r.p & 511) + x - 2));
            jumpTo(r.p, static_cast<uint16_t>(r.p >> 9), sum);
            goto start;
        }
        L_PrintPaddr: EXTERNAL(opPrintPaddr(x)); goto next;
        L_Load: storeAt(r, readIndirect(r, x)); goto start;
        L_Not: storeAt(r, static_cast<uint16_t>(~x)); goto start;

        L_Rtrue: value = 1;
            goto ret;
        L_Rfalse: value = 0;
            goto ret;
        L_Print: EXTERNAL(opPrint()); goto next;
        L_PrintRet: EXTERNAL(opPrintRet()); goto next;
        L_Save: EXTERNAL(machine.interruptDepth ? storeResult(0) : saveGame()); goto next;
        L_Restore: EXTERNAL(machine.interruptDepth ? storeResult(0) : restoreGame()); goto next;
        L_Restart: EXTERNAL(restartStory()); goto next;
        L_RetPopped: value = pop(r);
            goto ret;
        L_Pop: pop(r); goto start;
        L_Catch: storeAt(r, linkWord(r)); goto start;
        L_Quit: machine.haltRequested = true; goto next;
        L_NewLine: EXTERNAL(newLine()); goto next;
        L_ShowStatus: EXTERNAL(showStatus()); goto next;
        L_Verify: EXTERNAL(verifyStory()); goto next;
        L_Piracy: branchAt(r, true); goto start;
        // The decoder gives the extended form the row of its extended opcode, so these
        // rows are reached only before version 5, where the form is illegal.
        L_Extended:
        L_ExtendedIllegal: illegalOpcode(); goto start;

        L_Call: stores = true;
            goto call;
        L_Storew: opStorew(); goto start;
        L_Storeb: opStoreb(); goto start;
        L_PutProp: EXTERNAL(opPutProp(x, y, machine.operands.values[2])); goto next;
        L_Read: EXTERNAL(opRead(machine.operands)); goto next;
        L_PrintChar: EXTERNAL(opPrintChar(x)); goto next;
        L_PrintNum: EXTERNAL(printNumber(x)); goto next;
        L_Random: storeAt(r, randomValue(x)); goto start;
        L_Push: push(r, x); goto start;
        L_Pull: {
            uint16_t popped = pop(r);
            writeIndirect(r, x, popped);
            goto start;
        }
        L_PullStores: storeAt(r, pop(r)); goto start;
        L_SplitWindow: EXTERNAL(splitWindow(x)); goto next;
        L_SetWindow: EXTERNAL(setWindow(x)); goto next;
        L_EraseWindow: EXTERNAL(eraseWindow(x)); goto next;
        L_EraseLine: EXTERNAL(eraseLine(x)); goto next;
        L_SetCursor: EXTERNAL(setCursor(x, y)); goto next;
        L_GetCursor: EXTERNAL(storeCursor(x)); goto next;
        L_SoundEffect: soundEffect(x); goto start;
        L_SetTextStyle: EXTERNAL(setTextStyle(x)); goto next;
        L_BufferMode: EXTERNAL(setBufferMode(x)); goto next;
        L_OutputStream: EXTERNAL(selectOutputStream(asSigned(x), y)); goto next;
        L_InputStream: EXTERNAL(selectInputStream(x)); goto next;
        L_ReadChar: EXTERNAL(readChar(machine.operands)); goto next;
        L_ScanTable4: r = opScanTable4(r); goto start;
        L_ScanTable5: r = opScanTable5(r); goto start;
        L_CallVn: stores = false;
            goto call;
        L_Tokenise: EXTERNAL(opTokenise(machine.operands)); goto next;
        L_EncodeText: EXTERNAL(opEncodeText(machine.operands)); goto next;
        L_CopyTable: opCopyTable(); goto start;
        L_PrintTable: EXTERNAL(printTable(machine.operands)); goto next;
        L_CheckArgCount: branchAt(r, machine.argumentCount >= x); goto start;

        L_LogShift: storeAt(r, logShift(x, y)); goto start;
        L_ArtShift: storeAt(r, artShift(x, y)); goto start;
        L_SetFont: storeAt(r, setFont(x)); goto start;
        L_PictureData: branchAt(r, false); goto start;
        L_SaveUndo: EXTERNAL(machine.interruptDepth ? storeResult(0) : saveUndo()); goto next;
        L_RestoreUndo: EXTERNAL(machine.interruptDepth ? storeResult(0) : restoreUndo()); goto next;
        L_PrintUnicode: EXTERNAL(opPrintUnicode(x)); goto next;
        L_CheckUnicode: storeAt(r, checkUnicode(x)); goto start;

        // Shared by every call and return opcode, so that their code is in one place. A
        // call may print a warning, and printing may end the input (a halt).
        call: callAt(r, stores); goto next;
        ret:
            returnAt(r, value);
            goto start;
    }

done:
    saveRegisters(r);
    if constexpr (traced) traceExecuted();
    machine.instructionCount += count;
}
#undef EXTERNAL
#undef OPERAND
#undef FILL_OPERANDS
#undef STORE
#undef STORE_THEN
#undef STORE_AND_BRANCH
#undef GO_ON
#undef DISPATCH_NEXT
#undef SEQUENTIAL_NEXT
#undef BRANCH

// The loop that runs the story, so that a routine called from inside an opcode runs in the
// same kind of loop (limited, traced) as the code around it.
static LoopOptions activeLoop;

static void runLoopAs(const LoopOptions& options) {
    if (options.trace) runLoop<true, true>(options.instructionLimit ? options.instructionLimit : UINT64_MAX);
    else if (options.instructionLimit) runLoop<true, false>(options.instructionLimit);
    else runLoop<false, false>(0);
}

uint64_t runInstructionLoop(const LoopOptions& options) {
    uint64_t before = machine.instructionCount;
    attendHook = options.attend;
    activeLoop = options;
    if (options.trace) traceTo(options.trace);
    runLoopAs(options);
    if (options.trace) traceTo(nullptr);
    return machine.instructionCount - before;
}

// A story stopped by the instruction limit ends like one stopped by a fatal error.
void stopAtInstructionLimit(uint64_t limit) {
    static char message[64];
    std::snprintf(message, sizeof message, "Fatal: stopped after %llu instructions",
                  static_cast<unsigned long long>(limit));
    fatalError(message);
}

// The routine's frame returns to the first byte past the story, which is made a store to
// the stack; the loop stops at the byte after it, a PC no story code has.
uint16_t callInterrupt(uint16_t routine) {
    const uint32_t pc = machine.pc;
    const int stackTop = machine.stackTop, framePointer = machine.framePointer;
    const uint8_t argumentCount = machine.argumentCount;
    const OperandSet operands = machine.operands;
    const uint32_t returnAddress = loaded.imageSize & addressMask;
    loaded.storyImage[returnAddress] = 0;
    Registers r = loadRegisters();
    r.p = returnAddress;
    machine.operands = {1, {routine}};
    callAt(r, true);
    saveRegisters(r);
    ++machine.interruptDepth;
    runLoopAs(activeLoop);
    --machine.interruptDepth;
    uint16_t value = 0;
    if (machine.pc == returnAddress + 1u && !machine.haltRequested) value = valueStack[machine.stackTop];
    else if (!machine.haltRequested) stopAtInstructionLimit(activeLoop.instructionLimit);
    machine.pc = pc;
    machine.stackTop = stackTop;
    machine.framePointer = framePointer;
    machine.argumentCount = argumentCount;
    machine.operands = operands;
    return value;
}

// ---------------------------------------------------------------------------------------

}  // namespace velbrin
