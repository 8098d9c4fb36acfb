// The instruction loop: decoding, dispatch by version, calls, and the arithmetic and table
// opcodes. Kept in one translation unit so that the small handlers inline into the loop.
#include "loop/loop.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <iterator>

#include "input/input.h"
#include "input/mouse.h"
#include "loop/decoded.h"
#include "loop/opcodes.h"
#include "loop/trace.h"
#include "machine/registers.h"
#include "machine/state.h"
#include "machine/story.h"
#include "objects/objects.h"
#include "persist/persist.h"
#include "screen/output.h"
#include "screen/v6.h"
#include "screen/windows.h"
#include "session/run.h"
#include "session/session.h"
#include "sound/sound.h"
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

[[gnu::always_inline]] static inline void callVersion4(Registers& r, const OperandSet& args, uint16_t packed) {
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
    // A header asking for more than 15 locals gets its words, of which 15 can be named.
    r.fp[1] = static_cast<uint16_t>(r.fp[1] | frameLocalsField(locals > 15 ? 15 : locals));
    for (int i = 1; i <= locals; ++i) {
        uint16_t w = next16(r.p);
        if (i < args.count) w = args.values[i];
        push(r, w);
    }
    stackBase = r.sp;
}

[[gnu::noinline]] static Registers callVersion5Checked(Registers r, const OperandSet& operands, uint16_t packed, bool stores) {
    uint32_t routine = unpackRoutineAddress(packed);
    int args = operands.count - 1;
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
    for (int i = 1; i <= given; ++i) push(r, operands.values[i]);
    for (int i = given; i < locals; ++i) push(r, 0);
    stackBase = r.sp;
    return r;
}

// Arguments 1..given into the locals below the frame (at most seven: eight operands).
[[gnu::always_inline]] static inline void copyArguments(uint16_t* frame, const OperandSet& args, int given) {
    const uint16_t* v = args.values;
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
// that the copy is straight-line, of the arguments given as a1 to a3 (the operand set's
// too, but read back from it after the frame's stores, which may alias it); -1 takes them
// from the operand set.
template <int knownArgs = -1>
[[gnu::always_inline]] static inline void enterRoutine5(Registers& r, const OperandSet& operands, uint32_t routine, int locals, bool stores,
                                                        uint16_t a1 = 0, uint16_t a2 = 0, uint16_t a3 = 0) {
    static_assert(knownArgs <= 3);
    const int args = knownArgs >= 0 ? knownArgs : operands.count - 1;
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
        if (knownArgs >= 1 && locals >= 1) frame[-1] = a1;
        if (knownArgs >= 2 && locals >= 2) frame[-2] = a2;
        if (knownArgs >= 3 && locals >= 3) frame[-3] = a3;
    } else {
        copyArguments(frame, operands, args < locals ? args : locals);
    }
    r.sp = frame - locals;
    stackBase = r.sp;
    r.p = routine + 1;
}

// Enters a routine of version 1 to 4 whose header says `locals` (at most 15), with the
// operand set's arguments, where the stack has room for the frame and the locals: the
// frame as callVersion4 pushes it, the locals from the header's words where no argument
// gives them.
[[gnu::always_inline]] static inline void enterRoutine4(Registers& r, const OperandSet& args, uint32_t routine, int locals) {
    uint16_t* frame = r.sp - 3;
    frame[2] = static_cast<uint16_t>(r.p >> 9);
    frame[1] = static_cast<uint16_t>((r.p & 511) | frameLocalsField(locals));
    frame[0] = linkWord(r);
    r.fp = frame;
    // Inside the image without a mask, as headerLocals says.
    const uint8_t* header = loaded.storyImage + routine + 1;
    const int given = args.count - 1 < locals ? args.count - 1 : locals;
    copyArguments(frame, args, given);
    for (int i = given + 1; i <= locals; ++i) frame[-i] = static_cast<uint16_t>(header[2 * i - 2] << 8 | header[2 * i - 1]);
    r.sp = frame - locals;
    stackBase = r.sp;
    r.p = routine + 1 + 2u * static_cast<unsigned>(locals);
}

// The locals count in the header of a constant routine, which lies below 2^19 (the
// versions with routine offsets take no decoded call): inside the image without a mask.
[[gnu::always_inline]] static inline int headerLocals(uint32_t routine) { return loaded.storyImage[routine]; }

// The frame and fifteen locals fit above the bottom of the stack.
static inline bool roomForFrame(const Registers& r) { return r.sp >= valueStack + 4 + 15; }

[[gnu::always_inline]] static inline void callVersion5(Registers& r, const OperandSet& args, uint16_t packed, bool stores) {
    if (packed == 0) {
        if (stores) storeAt(r, 0);
        return;
    }
    // Near the bottom of the stack, push word by word so that overflow is reported.
    if (!roomForFrame(r)) [[unlikely]] {
        r = callVersion5Checked(r, args, packed, stores);
        return;
    }
    uint32_t routine = unpackRoutineAddress(packed);
    int locals = readByte(routine);
    if (locals >= 16) [[unlikely]] {
        printMessage("Bad loc num");
        locals = 15;
    }
    enterRoutine5(r, args, routine, locals, stores);
}

[[gnu::always_inline]] static inline void callAt(Registers& r, const OperandSet& args, bool stores) {
    // A call without operands has no routine: treat it as a call to address 0.
    uint16_t packed = args.count ? args.values[0] : 0;
    if (isVersion5Plus()) callVersion5(r, args, packed, stores);
    else callVersion4(r, args, packed);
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

[[gnu::cold, gnu::noinline]] static void tableOutside(uint32_t address) {
    char message[80];
    std::snprintf(message, sizeof message, "Fatal: a table access left the story (address 0x%04X)",
                  static_cast<unsigned>(address));
    fatalError(message);
}

// True when count bytes from start (each address taken modulo 65536) lie in the story.
static bool rangeInStory(uint32_t start, uint32_t count) {
    if (count == 0) return true;
    if (start + count <= 0x10000) return start + count <= loaded.imageSize;
    return loaded.imageSize >= 0x10000;
}

// The write itself takes care of an address past dynamic memory.
static void opStorew(const OperandSet& args) {
    writeWord(static_cast<uint16_t>(args.values[0] + 2u * args.values[1]), args.values[2]);
}

static void opStoreb(const OperandSet& args) {
    writeByte(static_cast<uint16_t>(args.values[0] + args.values[1]), args.values[2] & 0xFF);
}

static Registers opScanTable4(Registers r, const OperandSet& args) {
    uint16_t x = args.values[0];
    uint32_t table = args.values[1];
    uint16_t length = args.values[2];
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t address = table + 2 * i;
        if (address >= loaded.imageSize) {
            tableOutside(address);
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

static Registers opScanTable5(Registers r, const OperandSet& args) {
    uint16_t x = args.values[0];
    uint16_t address = args.values[1];
    uint16_t length = args.values[2];
    uint16_t form = args.count >= 4 ? args.values[3] : 0x82;
    uint16_t entry = form & 0x7F;
    bool words = form & 0x80;
    for (uint32_t i = 0; i < length; ++i) {
        if (address >= loaded.imageSize) {
            tableOutside(address);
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

static void opCopyTable(const OperandSet& args) {
    uint16_t first = args.values[0];
    uint16_t second = args.values[1];
    int size = asSigned(args.values[2]);
    if (first == second || size == 0) return;
    uint32_t count = static_cast<uint32_t>(size < 0 ? -size : size);
    // The table written must lie in dynamic memory as a whole; else none of it is written.
    uint32_t written = second == 0 ? first : second;
    if (written + count > loaded.dynamicSize && rangeInStory(written, count))
        return refuseStoryWrite(std::max<uint32_t>(written, loaded.dynamicSize));
    if (second == 0) {
        if (!rangeInStory(first, count)) return tableOutside(first);
        for (uint32_t i = 0; i < count; ++i) writeByte((first + i) & 0xFFFF, 0);
        return;
    }
    if (!rangeInStory(first, count)) return tableOutside(first);
    if (!rangeInStory(second, count)) return tableOutside(second);
    if (size > 0 && second > first) {
        for (uint32_t i = count; i-- > 0;) writeByte((second + i) & 0xFFFF, readByte((first + i) & 0xFFFF));
    } else {
        for (uint32_t i = 0; i < count; ++i) writeByte((second + i) & 0xFFFF, readByte((first + i) & 0xFFFF));
    }
}

// ---------------------------------------------------------------------------------------
// Random generator

// Named by its form and number as the instruction gives them, with its opcode bytes.
[[gnu::cold, gnu::noinline]] static void illegalOpcode(const DecodedOp* op) {
    const uint8_t first = op->first;
    char message[64];
    if (first == 0xBE && isVersion5Plus()) {
        std::snprintf(message, sizeof message, "Illegal opcode EXT:%u (0xBE 0x%02X)", op->extended, op->extended);
    } else {
        const char* form = first < 0x80 ? "2OP" : first < 0xB0 ? "1OP" : first < 0xC0 ? "0OP" : first < 0xE0 ? "2OP" : "VAR";
        unsigned number = first < 0x80 || first >= 0xC0 ? first & 0x1Fu : first & 0x0Fu;
        std::snprintf(message, sizeof message, "Illegal opcode %s:%u (0x%02X)", form, number, first);
    }
    fatalError(message);
}

[[gnu::cold, gnu::noinline]] static void pcOutside() {
    fatalError("Fatal: the program counter left the story");
}

// Version 6's user stacks: a table whose word 0 counts its free slots, the items above.
static uint16_t pullUserStack(uint16_t stack) {
    const uint16_t free = static_cast<uint16_t>(readWord(stack) + 1);
    const uint16_t value = readWord(static_cast<uint16_t>(stack + 2 * free));
    writeWord(stack, free);
    return value;
}

static bool pushUserStack(uint16_t value, uint16_t stack) {
    const uint16_t free = readWord(stack);
    if (free == 0) return false;   // a full stack is no error: the branch says so
    writeWord(static_cast<uint16_t>(stack + 2 * free), value);
    writeWord(stack, static_cast<uint16_t>(free - 1));
    return true;
}

// The opcodes of version 6 of its own (the screen's, the pictures', the user stacks'), on
// the global PC: operands in the operand set, and the first two in x and y (a long-form
// 2OP's only there).
[[gnu::noinline]] static void version6Opcode(const OpcodeInfo& o, bool variableForm, uint16_t x, uint16_t y) {
    const OperandSet& args = machine.operands;
    if (o.form == OpcodeForm::Two) return v6SetColour(variableForm ? args : OperandSet{2, {x, y}});
    if (o.form == OpcodeForm::Var) {
        switch (o.number) {
            case 9: {
                Registers r = loadRegisters();
                uint16_t value = args.count == 0 ? pop(r) : pullUserStack(x);
                saveRegisters(r);
                return storeResult(value);
            }
            case 10: return v6SplitWindow(x);
            case 11: return v6SetWindow(x);
            case 13: return v6EraseWindow(x);
            case 14: return v6EraseLine(x);
            case 15: return v6SetCursor(args);
            case 16: return v6GetCursor(x);
            case 17: return v6SetTextStyle(x);
            case 18: return v6BufferMode(x);
            default: return;
        }
    }
    switch (o.number) {
        case 4: return storeResult(v6SetFont(args));
        case 5: return v6DrawPicture(args);
        case 6: return branchOn(v6PictureData(x, y));
        case 7: return v6ErasePicture(args);
        case 8: return v6SetMargins(args);
        case 13: return v6SetTrueColour(args);
        case 16: return v6MoveWindow(args);
        case 17: return v6WindowSize(args);
        case 18: return v6WindowStyle(args);
        case 19: return storeResult(v6GetWindProp(x, y));
        case 20: return v6ScrollWindow(x, y);
        case 21:
            if (args.count > 1) {
                writeWord(y, static_cast<uint16_t>(readWord(y) + x));
            } else {
                Registers r = loadRegisters();
                for (uint16_t i = 0; i < x; ++i) pop(r);
                saveRegisters(r);
            }
            return;
        case 24: return branchOn(pushUserStack(x, y));
        case 25: return v6PutWindProp(x, y, args.values[2]);
        case 26: return v6PrintForm(x);
        case 27: return branchOn(false);   // no menus: the story's own remain
        case 29: return storeResult(0);    // the screen is not held back
        default: return;
    }
}

// ---------------------------------------------------------------------------------------
// The loop
//
// Every decoded record names the code that runs it. Labels by what they are:
//   generic          operands fetched by kind into x, y and the operand set, then the
//                    opcode's body through the row's entry in rowBodies;
//   body_<handler>   an opcode's own body, for each handler of the opcode table: operands
//                    in x and y (variable form: in machine.operands), the PC where its
//                    operands end;
//   spec_<handler><kinds>   a specialised handler of a family (the list beside the opcode
//                    table): operands fetched by their kinds, then the opcode's work;
//   form_<name>      the decoded forms the decoder picks for particular instructions;
//   decode           an empty slot: decodes the instruction there.
// After an instruction the loop goes on with NEXT_CHECKED, which checks the PC against the
// limit first (the story's end, or 0 when a fatal error, a stop signal or a request for
// attention wants the loop's slow path), or with NEXT_UNCHECKED where the instruction can
// neither have stopped the run nor left the story.

// Handlers of other modules work on the global PC.
#define EXTERNAL(call)       \
    do {                     \
        saveRegisters(r);    \
        call;                \
        r = loadRegisters(); \
    } while (0)

// The opcodes whose handlers are other modules' functions, on the global registers: each
// body is a function of its own, and the loop calls them all from one place (external).
// GCC gives a function as large as the loop its full register allocator only while its
// pseudo registers times its basic blocks stay below 2^26; past that it falls back on a
// simple allocation that spills the loop's state, and every handler pays. These bodies'
// calls and register reloads, one copy each in the loop, kept it near that edge.
using OutsideBody = void (*)(const DecodedOp* op, uint16_t x, uint16_t y, uint64_t instructions);
#define OUTSIDE(...)                                                                      \
    do {                                                                                  \
        outside = [](const DecodedOp* op, uint16_t x, uint16_t y, uint64_t instructions) { \
            (void)op, (void)x, (void)y, (void)instructions;                               \
            __VA_ARGS__;                                                                  \
        };                                                                                \
        goto external;                                                                    \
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

// The next instruction, after the PC check; copied into every handler so that each has an
// indirect jump of its own. Anything unusual takes the loop's own start.
#define NEXT_CHECKED()                                                                   \
    do {                                                                                 \
        if constexpr (limited || traced) goto start;                                     \
        if (r.p >= pcLimit().load(std::memory_order_relaxed)) [[unlikely]] goto start;   \
        ++count;                                                                         \
        op = slots[r.p];                                                                 \
        goto* op->handler;                                                               \
    } while (0)

// The next instruction without the PC check: for straight-line code where nothing can have
// stopped the run and the PC cannot have left the story (its slot past the end leads to
// the decoder, which goes to the check), and every loop has a branch, jump or call.
#define NEXT_UNCHECKED()                                 \
    do {                                                 \
        if constexpr (limited || traced) goto start;     \
        ++count;                                         \
        op = slots[r.p];                                 \
        goto* op->handler;                               \
    } while (0)

// NEXT_UNCHECKED where `safe`, a constant, says the instruction allows it, else NEXT_CHECKED.
#define NEXT(safe)                                       \
    do {                                                 \
        if constexpr (safe) NEXT_UNCHECKED();            \
        else NEXT_CHECKED();                             \
    } while (0)

// A result into its decoded variable, then on to `where`; a push may fail, so a result
// onto the stack is always followed by the check.
#define STORE_THEN(value, where, safe)                                    \
    do {                                                                  \
        const uint16_t result_ = static_cast<uint16_t>(value);            \
        if (op->storeLocal) {                                             \
            r.fp[op->storeLocal] = result_;                               \
            r.p = where;                                                  \
            NEXT(safe);                                                   \
        }                                                                 \
        if (op->store == 0) {                                             \
            push(r, result_);                                             \
            r.p = where;                                                  \
            NEXT_CHECKED();                                               \
        }                                                                 \
        writeGlobalWord(globalAddress(op->store), result_);               \
        r.p = where;                                                      \
        NEXT(safe);                                                       \
    } while (0)
#define STORE(value, safe) STORE_THEN(value, op->next, safe)
// A branch goes to one of two decoded PCs; a branch that returns goes to a return PC,
// which the loop's PC check takes care of.
#define BRANCH(condition, safe)                                  \
    do {                                                         \
        r.p = (condition) ? op->ifTrue : op->ifFalse;            \
        NEXT(safe);                                              \
    } while (0)
// A result that is also a branch's condition (not 0).
#define STORE_AND_BRANCH(value, safe)                                    \
    do {                                                                 \
        const uint16_t found_ = value;                                   \
        STORE_THEN(found_, found_ ? op->ifTrue : op->ifFalse, safe);     \
    } while (0)
// A table read inside the story, else the fatal error with the PC where it stood.
#define LOAD_FROM(address, reader, safe)               \
    do {                                               \
        const uint16_t at_ = address;                  \
        if (at_ >= loaded.imageSize) [[unlikely]] {    \
            r.p = op->operandsEnd;                     \
            tableOutside(at_);                         \
            goto start;                                \
        }                                              \
        STORE(reader(at_), safe);                      \
    } while (0)

// The work of the opcodes whose families work inline, written once for their generic
// body (operands x and y, `safe` false) and their specialised handlers.
// je and push set the operand set as their variable forms have it.
#define WORK_JeLong(a, b, safe)           \
    machine.operands.count = 2;           \
    machine.operands.values[0] = a;       \
    machine.operands.values[1] = b;       \
    BRANCH(a == b, safe)
#define WORK_Jl(a, b, safe) BRANCH(asSigned(a) < asSigned(b), safe)
#define WORK_Jg(a, b, safe) BRANCH(asSigned(a) > asSigned(b), safe)
#define WORK_Test(a, b, safe) BRANCH((b & ~a) == 0, safe)
#define WORK_Jin(a, b, safe) BRANCH(objectParent(a) == b, safe)
#define WORK_TestAttr(a, b, safe) BRANCH(objectHasAttribute(a, b), safe)
#define WORK_Or(a, b, safe) STORE(a | b, safe)
#define WORK_And(a, b, safe) STORE(a & b, safe)
#define WORK_Add(a, b, safe) STORE(a + b, safe)
#define WORK_Sub(a, b, safe) STORE(a - b, safe)
#define WORK_Mul(a, b, safe) STORE(static_cast<uint32_t>(a) * b, safe)
#define WORK_GetProp(a, b, safe) STORE(propertyValue(a, b), safe)
#define WORK_GetPropAddr(a, b, safe) STORE(propertyDataAddress(a, b), safe)
// Table addresses wrap at 16 bits, so a negative index reaches the bytes before the table.
#define WORK_Loadw(a, b, safe) LOAD_FROM(static_cast<uint16_t>(a + 2u * b), readWord, safe)
#define WORK_Loadb(a, b, safe) LOAD_FROM(static_cast<uint16_t>(a + b), readByte, safe)
#define WORK_Jz(a, b, safe) BRANCH(a == 0, safe)
#define WORK_GetSibling(a, b, safe) STORE_AND_BRANCH(objectSibling(a), safe)
#define WORK_GetChild(a, b, safe) STORE_AND_BRANCH(objectChild(a), safe)
#define WORK_GetParent(a, b, safe) STORE(objectParent(a), safe)
#define WORK_GetPropLen(a, b, safe) STORE(propertyLength(a), safe)
#define WORK_Ret(a, b, safe) \
    value = a;               \
    goto ret
#define WORK_Rtrue(a, b, safe) \
    value = 1;                 \
    goto ret
#define WORK_Rfalse(a, b, safe) \
    value = 0;                  \
    goto ret
#define WORK_RetPopped(a, b, safe) \
    value = pop(r);                \
    goto ret
#define WORK_Push(a, b, safe)            \
    machine.operands.count = 1;          \
    machine.operands.values[0] = a;      \
    push(r, a);                          \
    r.p = op->next;                      \
    NEXT_CHECKED()

// Operands of each kind for the specialised handlers. None stops the run: a pop from an
// empty stack gives 0 and goes on, so a stack operand too allows the unchecked next
// instruction. A local's record holds its offset from the frame.
#define LOCAL(i) r.fp[static_cast<int16_t>(op->operand[i])]
#define CONSTANT(i) op->operand[i]
#define FETCH_C(i) CONSTANT(i)
#define FETCH_G(i) readWord(globalAddress(op->operand[i]))
#define FETCH_L(i) LOCAL(i)
#define FETCH_S(i) pop(r)
#define FETCH_None(i) uint16_t{0}
#define SAFE_C true
#define SAFE_G true
#define SAFE_L true
#define SAFE_S true
#define SAFE_None true
// An operand of the handlers whose record marks its locals (localMask): a local is its
// offset from the frame; another variable is the stack or a global. The code is laid out
// for a constant where `constantLikely`, else for a local.
#define MARKED_OPERAND(i, constantLikely)                                                     \
    (__builtin_expect(!(op->variableMask >> (i) & 1), constantLikely) ? op->operand[i]        \
     : __builtin_expect(op->localMask >> (i) & 1, 1)                  ? LOCAL(i)              \
     : op->operand[i] == 0                                            ? pop(r)                \
                                                                      : readWord(globalAddress(op->operand[i])))
// Operands into the body's x and y; the operand set, from the record as the generic
// handler fills it, for a plain family (whose bodies read only the set).
#define TAKE_C(var, i) var = FETCH_C(i);
#define TAKE_G(var, i) var = FETCH_G(i);
#define TAKE_L(var, i) var = FETCH_L(i);
#define TAKE_S(var, i) var = FETCH_S(i);
#define TAKE_None(var, i)
#define TAKE_Set(var, i) FILL_OPERANDS();

// A family's handler of each kind. Inline: the work, which may go on without the check
// unless the branch may go backwards. Handover: the operands into x and y, in order (two
// from the stack pop as the body would pop them), then the body.
#define SPECIALISED_Inline(op_, back, first, second)                                        \
    VELBRIN_HANDLER_NAME(spec_, op_, back, first, second) : {                               \
        [[maybe_unused]] const uint16_t a_ = FETCH_##first(0);                               \
        [[maybe_unused]] const uint16_t b_ = FETCH_##second(1);                              \
        WORK_##op_(a_, b_, !(back) && SAFE_##first && SAFE_##second);                        \
    }
#define SPECIALISED_Handover(op_, back, first, second)                                      \
    VELBRIN_HANDLER_NAME(spec_, op_, back, first, second) : TAKE_##first(x, 0) TAKE_##second(y, 1) \
    r.p = op->operandsEnd;                                                                   \
    goto body_##op_;
#define SPECIALISED_HANDLER(op_, work, back, first, second) SPECIALISED_##work(op_, back, first, second)
#define SPECIALISED_FAMILY(op_, shape, work) VELBRIN_SHAPE_##shape(SPECIALISED_HANDLER, op_, work)
// The generic body of an opcode whose family works inline is that work.
#define BODY_FROM_WORK_Inline(op_) body_##op_ : WORK_##op_(x, y, false);
#define BODY_FROM_WORK_Handover(op_)
#define BODY_FROM_WORK(op_, shape, work) BODY_FROM_WORK_##work(op_)

// Completion routines that fell due while the story ran, never inside another interrupt.
static void runDueSoundRoutines(uint64_t instructions) {
    noteSoundInstructions(instructions);
    while (uint16_t routine = dueSoundRoutine()) {
        callInterrupt(routine);
        if (machine.haltRequested) return;
    }
}

template <bool limited, bool traced>
static void runLoop(uint64_t limit) {
    if (machine.haltRequested) return;
    // Bodies by opcode row.
    static const void* const rowBodies[] = {
        &&body_Illegal,
#define VELBRIN_ROW_BODY(form, number, name, first, last, flags, handler) &&body_##handler,
        VELBRIN_OPCODES(VELBRIN_ROW_BODY)
#undef VELBRIN_ROW_BODY
    };
    static_assert(std::size(rowBodies) == opcodeRows);
    // Code addresses by decoded handler number, generated as the numbers are.
    static const void* const handlerLabels[] = {
        &&generic,
        &&decode,
#define VELBRIN_HANDLER_LABEL(op_, work, back, first, second) &&VELBRIN_HANDLER_NAME(spec_, op_, back, first, second),
#define VELBRIN_FAMILY_LABELS(op_, shape, work) VELBRIN_SHAPE_##shape(VELBRIN_HANDLER_LABEL, op_, work)
        VELBRIN_SPECIALISED(VELBRIN_FAMILY_LABELS)
#undef VELBRIN_FAMILY_LABELS
#undef VELBRIN_HANDLER_LABEL
#define VELBRIN_FORM_LABEL(name) &&form_##name,
        VELBRIN_DECODED_FORMS(VELBRIN_FORM_LABEL)
#undef VELBRIN_FORM_LABEL
    };
    static_assert(std::size(handlerLabels) == handlerCount);
    const uint32_t size = loaded.imageSize < addressSpace ? loaded.imageSize : addressSpace;
    // The tracing loop takes the generic handler for everything, which reports each
    // instruction's operands as the trace shows them.
    prepareDecoded({handlerLabels, !traced}, size);
    DecodedOp* const* const slots = decodedSlots;
    pcLimit().store(size, std::memory_order_relaxed);
    // A request or a stop signal that came before that store takes the slow path at once.
    if ((attentionRequested && attendHook) || stopSignalCaught()) pcLimit().store(0, std::memory_order_relaxed);
    Registers r = loadRegisters();
    uint64_t count = 0;
    const DecodedOp* op = nullptr;   // the instruction running, or the last one run
    uint16_t x = 0, y = 0;
    uint16_t value;   // the result of a return
    bool stores;      // whether a call stores its result
    OutsideBody outside;   // the body of an opcode handled outside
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
        // A sound that has played all its repeats calls its routine between two instructions.
        if (soundEventsPending) {
            saveRegisters(r);
            runDueSoundRoutines(machine.instructionCount + count);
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

decode:
    // The slot just past the story's end: the check stops the run there.
    if (r.p >= size) [[unlikely]] goto start;
    op = decodeAt(static_cast<uint32_t>(r.p));
    goto* op->handler;

generic: {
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
    if constexpr (traced) traceDecoded(op->pc, op->first, op->extended, r.p, static_cast<uint16_t>(n), x, y);
    goto* rowBodies[op->row];
}

    // Every handler of every family.
    VELBRIN_SPECIALISED(SPECIALISED_FAMILY)

    // The decoded forms.
form_JumpConstant: r.p = op->ifTrue;
    NEXT_CHECKED();
form_JumpForward: r.p = op->ifTrue;
    NEXT_UNCHECKED();
    // What the slots of the return PCs hold; the PC check returns before it reaches them.
form_ReturnFalse: value = 0;
    goto ret;
form_ReturnTrue: value = 1;
    goto ret;
    // A local named by a constant: inc, dec, and store of each kind of value.
#define LOCAL_THEN_NEXT(label, assignment) \
    label:                                 \
    assignment;                            \
    r.p = op->next;                        \
    NEXT_UNCHECKED();
    LOCAL_THEN_NEXT(form_IncLocal, ++LOCAL(0))
    LOCAL_THEN_NEXT(form_DecLocal, --LOCAL(0))
    LOCAL_THEN_NEXT(form_StoreLocalC, LOCAL(0) = CONSTANT(1))
    LOCAL_THEN_NEXT(form_StoreLocalG, LOCAL(0) = FETCH_G(1))
    LOCAL_THEN_NEXT(form_StoreLocalL, LOCAL(0) = LOCAL(1))
#undef LOCAL_THEN_NEXT
form_StoreLocalS: {
    // The pop comes before the store, as in the opcode's body.
    const uint16_t value_ = pop(r);
    LOCAL(0) = value_;
    r.p = op->next;
    NEXT_CHECKED();
}
    // A call to a constant routine from version 5 on, whose address is decoded; anything
    // unusual (little stack left, a bad header) takes the call's usual way.
form_CallConstant: stores = true;
    goto callConstant;
form_CallConstantNoStore: stores = false;
callConstant: {
    FILL_OPERANDS();
    r.p = op->operandsEnd;
    uint32_t routine = op->ifTrue;
    int locals = headerLocals(routine);
    if (!roomForFrame(r) || locals >= 16) [[unlikely]] goto call;
    enterRoutine5(r, machine.operands, routine, locals, stores);
    NEXT_CHECKED();
}
    // Table writes: the operands in order (a stack operand popped), then the write. Only a
    // write that took the closer look can have stopped the run or reached decoded code:
    // the check follows it alone. Table addresses wrap at 16 bits.
#define TABLE_WRITE_Storew(table, index, value) \
    if (writeWordLooks(static_cast<uint16_t>(table + 2u * index), value)) [[unlikely]] NEXT_CHECKED()
#define TABLE_WRITE_Storeb(table, index, value) \
    if (writeByteLooks(static_cast<uint16_t>(table + index), value & 0xFF)) [[unlikely]] NEXT_CHECKED()
form_StorewThree: {
    const uint16_t table_ = MARKED_OPERAND(0, 1);
    const uint16_t index_ = MARKED_OPERAND(1, 0);
    const uint16_t value_ = MARKED_OPERAND(2, 0);
    r.p = op->next;
    TABLE_WRITE_Storew(table_, index_, value_);
    NEXT_UNCHECKED();
}
form_StorebThree: {
    const uint16_t table_ = MARKED_OPERAND(0, 1);
    const uint16_t index_ = MARKED_OPERAND(1, 0);
    const uint16_t value_ = MARKED_OPERAND(2, 0);
    r.p = op->next;
    TABLE_WRITE_Storeb(table_, index_, value_);
    NEXT_UNCHECKED();
}
#undef TABLE_WRITE_Storeb
#undef TABLE_WRITE_Storew
    // The same for one to four operands, in straight lines: the operands in order (each
    // stack operand popped), then the frame. Only the call's usual way reads the operand
    // set, so only it is given them.
#define CALL_CONSTANT(n, suffix, storing)                                                              \
    form_CallConstant##n##suffix : {                                                                   \
        const uint16_t a1_ = n > 1 ? MARKED_OPERAND(1, 0) : 0;                                         \
        const uint16_t a2_ = n > 2 ? MARKED_OPERAND(2, 0) : 0;                                         \
        const uint16_t a3_ = n > 3 ? MARKED_OPERAND(3, 0) : 0;                                         \
        r.p = op->operandsEnd;                                                                         \
        const uint32_t routine_ = op->ifTrue;                                                          \
        const int locals_ = headerLocals(routine_);                                                    \
        if (!roomForFrame(r) || locals_ >= 16) [[unlikely]] {                                          \
            uint16_t* values_ = machine.operands.values;                                               \
            values_[0] = op->operand[0];                                                               \
            if constexpr (n > 1) values_[1] = a1_;                                                     \
            if constexpr (n > 2) values_[2] = a2_;                                                     \
            if constexpr (n > 3) values_[3] = a3_;                                                     \
            machine.operands.count = n;                                                                \
            stores = storing;                                                                          \
            goto call;                                                                                 \
        }                                                                                              \
        enterRoutine5<n - 1>(r, machine.operands, routine_, locals_, storing, a1_, a2_, a3_);          \
        NEXT_CHECKED();                                                                                \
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
    // Versions 1 to 4: every call stores. The arguments go to the operand set, from which
    // the frame takes them; the first three in a straight line.
form_CallConstantEarly: {
    {
        const int n_ = op->count;
        uint16_t* values_ = machine.operands.values;
        values_[0] = op->operand[0];
        machine.operands.count = static_cast<uint16_t>(n_);
        _Pragma("GCC unroll 3") for (int i_ = 1; i_ < 4; ++i_) {
            if (i_ == n_) break;
            values_[i_] = MARKED_OPERAND(i_, 0);
        }
        for (int i_ = 4; i_ < n_; ++i_) values_[i_] = MARKED_OPERAND(i_, 0);
    }
    r.p = op->operandsEnd;
    const uint32_t routine = op->ifTrue;
    const int locals = headerLocals(routine);
    if (!roomForFrame(r) || locals >= 16) [[unlikely]] {
        stores = true;
        goto call;
    }
    enterRoutine4(r, machine.operands, routine, locals);
    NEXT_CHECKED();
}

    // The bodies of the opcodes whose families work inline.
    VELBRIN_SPECIALISED(BODY_FROM_WORK)

    // The other bodies. Those that read their store and branch bytes at the PC go on to
    // start, which checks it.
    {
        body_Illegal: illegalOpcode(op); goto start;
        body_Nop: goto start;

        body_Je: {
            bool equal = false;
            for (int i = 1; i < machine.operands.count; ++i) equal |= machine.operands.values[i] == machine.operands.values[0];
            BRANCH(equal, false);
        }
        body_DecChk: {
            uint16_t value = static_cast<uint16_t>(readIndirect(r, x) - 1);
            writeIndirect(r, x, value);
            branchAt(r, asSigned(value) < asSigned(y));
            goto start;
        }
        body_IncChk: {
            uint16_t value = static_cast<uint16_t>(readIndirect(r, x) + 1);
            writeIndirect(r, x, value);
            branchAt(r, asSigned(value) > asSigned(y));
            goto start;
        }
        body_SetAttr: opSetAttr(x, y); goto start;
        body_ClearAttr: opClearAttr(x, y); goto start;
        body_Store: writeIndirect(r, x, y); goto start;
        body_InsertObj: insertObject(x, y); goto start;
        body_GetNextProp: {
            // It may print a warning: the globals are current while it runs.
            saveRegisters(r);
            uint16_t number = nextPropertyNumber(x, y);
            storeAt(r, number);
            goto next;
        }
        body_Div: opDiv(r, x, y); goto start;
        body_Mod: opMod(r, x, y); goto start;
        body_Call2sLong: stores = true;
            goto callLong;
        body_Call2s: stores = true;
            goto call;
        body_Call2nLong: stores = false;
            goto callLong;
        body_Call2n: stores = false;
            goto call;
        callLong:
            // The long form's two operands become the routine and its one argument.
            machine.operands.count = 2;
            machine.operands.values[0] = x;
            machine.operands.values[1] = y;
            goto call;
        body_SetColour: OUTSIDE(setColour(x, y));
        body_Throw: r = throwAt(r, x, y); goto start;

        body_Inc: writeIndirect(r, x, static_cast<uint16_t>(readIndirect(r, x) + 1)); goto start;
        body_Dec: writeIndirect(r, x, static_cast<uint16_t>(readIndirect(r, x) - 1)); goto start;
        body_PrintAddr: OUTSIDE(opPrintAddr(x));
        body_Call1s:
            machine.operands.count = 1;
            machine.operands.values[0] = x;
            stores = true;
            goto call;
        body_Call1n:
            machine.operands.count = 1;
            machine.operands.values[0] = x;
            stores = false;
            goto call;
        body_RemoveObj: removeObject(x); goto start;
        body_PrintObj: OUTSIDE(printObjectName(x));
        body_Jump: {
            // The offset sum wraps at 16 bits.
            int16_t sum = static_cast<int16_t>(static_cast<uint16_t>((r.p & 511) + x - 2));
            jumpTo(r.p, static_cast<uint16_t>(r.p >> 9), sum);
            goto start;
        }
        body_PrintPaddr: OUTSIDE(opPrintPaddr(x));
        body_Load: storeAt(r, readIndirect(r, x)); goto start;
        body_Not: storeAt(r, static_cast<uint16_t>(~x)); goto start;

        body_Print: OUTSIDE(opPrint());
        body_PrintRet: OUTSIDE(opPrintRet());
        // With operands (version 5 on) they move a region of memory to a file and back.
        body_Save:
            OUTSIDE(namesStoryData(machine.operands) ? saveStoryData(machine.operands)
                    : machine.interruptDepth         ? storeResult(0)
                                                     : saveGame());
        body_Restore:
            OUTSIDE(namesStoryData(machine.operands) ? restoreStoryData(machine.operands)
                    : machine.interruptDepth         ? storeResult(0)
                                                     : restoreGame());
        body_Restart: OUTSIDE(restartStory());
        body_Pop: pop(r); goto start;
        body_Catch: storeAt(r, linkWord(r)); goto start;
        body_Quit: machine.haltRequested = true; goto next;
        body_NewLine: OUTSIDE(newLine());
        body_ShowStatus: OUTSIDE(showStatus());
        body_Verify: OUTSIDE(verifyStory());
        body_Piracy: branchAt(r, true); goto start;
        // The decoder gives the extended form the row of its extended opcode, so these
        // rows are reached only before version 5, where the form is illegal.
        body_Extended:
        body_ExtendedIllegal: illegalOpcode(op); goto start;

        body_Call: stores = true;
            goto call;
        // Their operands' fetch cannot have stopped the run, but the write may have.
        body_Storew: opStorew(machine.operands); r.p = op->next; NEXT_CHECKED();
        body_Storeb: opStoreb(machine.operands); r.p = op->next; NEXT_CHECKED();
        body_PutProp: OUTSIDE(opPutProp(x, y, machine.operands.values[2]));
        body_Read:
            OUTSIDE(machine.inputInstruction = op->pc; noteSoundInstructions(instructions); opRead(machine.operands));
        body_PrintChar: OUTSIDE(opPrintChar(x));
        body_PrintNum: OUTSIDE(printNumber(x));
        body_Random: storeAt(r, randomValue(x)); goto start;
        body_Pull: {
            uint16_t popped = pop(r);
            writeIndirect(r, machine.operands.values[0], popped);
            goto start;
        }
        // Version 6's own opcodes run out of the loop, whose common opcodes keep their
        // registers; one label for all of them.
        body_V6SetColour:
        body_PullStores:
        body_PushStack:
        body_PopStack:
        body_V6SplitWindow:
        body_V6SetWindow:
        body_V6EraseWindow:
        body_V6EraseLine:
        body_V6SetCursor:
        body_V6GetCursor:
        body_V6SetTextStyle:
        body_V6BufferMode:
        body_V6SetFont:
        body_V6SetTrueColour:
        body_DrawPicture:
        body_ErasePicture:
        body_V6PictureData:
        body_SetMargins:
        body_MoveWindow:
        body_WindowSize:
        body_WindowStyle:
        body_GetWindProp:
        body_PutWindProp:
        body_ScrollWindow:
        body_PrintForm:
        body_MakeMenu:
        body_BufferScreen: OUTSIDE(version6Opcode(opcodeTable[op->row], op->first >= 0xC0, x, y));
        body_SplitWindow: OUTSIDE(splitWindow(x));
        body_SetWindow: OUTSIDE(setWindow(x));
        body_EraseWindow: OUTSIDE(eraseWindow(x));
        body_EraseLine: OUTSIDE(eraseLine(x));
        body_SetCursor: OUTSIDE(setCursor(x, y));
        body_GetCursor: OUTSIDE(storeCursor(x));
        body_SoundEffect: soundEffect(machine.operands, machine.instructionCount + count); goto start;
        body_SetTextStyle: OUTSIDE(setTextStyle(x));
        body_BufferMode: OUTSIDE(setBufferMode(x));
        body_OutputStream: OUTSIDE(selectOutputStream(asSigned(x), y));
        body_InputStream: OUTSIDE(selectInputStream(x));
        body_ReadChar:
            OUTSIDE(machine.inputInstruction = op->pc; noteSoundInstructions(instructions); readChar(machine.operands));
        body_ScanTable4: r = opScanTable4(r, machine.operands); goto start;
        body_ScanTable5: r = opScanTable5(r, machine.operands); goto start;
        body_CallVn: stores = false;
            goto call;
        body_Tokenise: OUTSIDE(opTokenise(machine.operands));
        body_EncodeText: OUTSIDE(opEncodeText(machine.operands));
        body_CopyTable: opCopyTable(machine.operands); goto start;
        body_PrintTable: OUTSIDE(printTable(machine.operands));
        body_CheckArgCount: branchAt(r, machine.argumentCount >= x); goto start;

        body_LogShift: storeAt(r, logShift(x, y)); goto start;
        body_ArtShift: storeAt(r, artShift(x, y)); goto start;
        body_SetFont: storeAt(r, setFont(x)); goto start;
        body_PictureData: branchAt(r, false); goto start;
        body_SaveUndo: OUTSIDE(machine.interruptDepth ? storeResult(0) : saveUndo());
        body_RestoreUndo: OUTSIDE(machine.interruptDepth ? storeResult(0) : restoreUndo());
        body_PrintUnicode: OUTSIDE(opPrintUnicode(x));
        body_CheckUnicode: storeAt(r, checkUnicode(x)); goto start;
        body_ReadMouse: OUTSIDE(readMouse(machine.operands));
        body_MouseWindow: setMouseWindow(machine.operands); goto start;
        body_SetTrueColour: OUTSIDE(setTrueColour(machine.operands));

        // Shared by every call and return opcode, so that their code is in one place. A
        // call may print a warning, and printing may end the input (a halt).
        call: callAt(r, machine.operands, stores); goto next;
        external:
            saveRegisters(r);
            outside(op, x, y, machine.instructionCount + count);
            r = loadRegisters();
            goto next;
        ret:
            returnAt(r, value);
            goto start;
    }

done:
    saveRegisters(r);
    if constexpr (traced) traceExecuted();
    // A fatal error names the instruction that raised it; before the first, the PC.
    if (machine.fatalUnshown) [[unlikely]] fatalErrorShownAt(op ? op->pc : static_cast<uint32_t>(r.p));
    machine.instructionCount += count;
}
#undef BODY_FROM_WORK
#undef BODY_FROM_WORK_Handover
#undef BODY_FROM_WORK_Inline
#undef SPECIALISED_FAMILY
#undef SPECIALISED_HANDLER
#undef SPECIALISED_Handover
#undef SPECIALISED_Inline
#undef TAKE_Set
#undef TAKE_None
#undef TAKE_S
#undef TAKE_L
#undef TAKE_G
#undef TAKE_C
#undef SAFE_None
#undef SAFE_S
#undef SAFE_L
#undef SAFE_G
#undef SAFE_C
#undef FETCH_None
#undef FETCH_S
#undef FETCH_L
#undef FETCH_G
#undef FETCH_C
#undef CONSTANT
#undef MARKED_OPERAND
#undef LOCAL
#undef WORK_Push
#undef WORK_RetPopped
#undef WORK_Rfalse
#undef WORK_Rtrue
#undef WORK_Ret
#undef WORK_GetPropLen
#undef WORK_GetParent
#undef WORK_GetChild
#undef WORK_GetSibling
#undef WORK_Jz
#undef WORK_Loadb
#undef WORK_Loadw
#undef WORK_GetPropAddr
#undef WORK_GetProp
#undef WORK_Mul
#undef WORK_Sub
#undef WORK_Add
#undef WORK_And
#undef WORK_Or
#undef WORK_TestAttr
#undef WORK_Jin
#undef WORK_Test
#undef WORK_Jg
#undef WORK_Jl
#undef WORK_JeLong
#undef LOAD_FROM
#undef STORE_AND_BRANCH
#undef BRANCH
#undef STORE
#undef STORE_THEN
#undef NEXT
#undef NEXT_UNCHECKED
#undef NEXT_CHECKED
#undef FILL_OPERANDS
#undef OPERAND
#undef EXTERNAL
#undef OUTSIDE

// The loop that runs the story, so that a routine called from inside an opcode runs in the
// same kind of loop (limited, traced) as the code around it.
static LoopOptions activeLoop;

static void runLoopAs(const LoopOptions& options) {
    ++machine.loopDepth;
    if (options.trace) runLoop<true, true>(options.instructionLimit ? options.instructionLimit : UINT64_MAX);
    else if (options.instructionLimit) runLoop<true, false>(options.instructionLimit);
    else runLoop<false, false>(0);
    --machine.loopDepth;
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
    char message[64];
    std::snprintf(message, sizeof message, "Fatal: stopped after %llu instructions", static_cast<unsigned long long>(limit));
    // Inside an instruction (a timed routine's), the loop names that instruction.
    if (machine.loopDepth > 0) fatalError(message);
    else fatalErrorAt(message, machine.pc);
}

void callNewlineRoutine(uint16_t routine) { callInterrupt(routine); }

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
    const OperandSet call = {1, {routine}};
    callAt(r, call, true);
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
