// The instruction trace. Each line is written once the instruction has run, so that it
// can show the value stored and whether the branch was taken:
//   02a4c je 3 3 branch taken
//   02a51 add 7 65535 -> g16=6
#include "loop/trace.h"

#include "loop/opcodes.h"
#include "machine/state.h"
#include "machine/story.h"

namespace velbrin {

namespace {

struct TraceState {
    FILE* out = nullptr;
    bool pending = false;
    uint32_t at = 0;
    uint32_t operandsEnd = 0;
    const OpcodeInfo* opcode = nullptr;
    uint16_t count = 0;
    uint16_t values[8] = {};
    int emptyPops = 0;   // values the instruction took from an empty stack
};

TraceState trace;

void writeVariableName(FILE* out, uint8_t v) {
    if (v == 0) std::fputs("sp", out);
    else if (v < 16) std::fprintf(out, "l%u", v);
    else std::fprintf(out, "g%u", v);
}

// The variable's value as the store left it; nothing when it cannot be read safely.
bool storedValue(uint8_t v, uint16_t& value) {
    if (v == 0) {
        if (machine.stackTop < 0 || machine.stackTop >= stackWords) return false;
        value = valueStack[machine.stackTop];
        return true;
    }
    if (v < 16) {
        int slot = machine.framePointer - v;
        if (slot < 0 || slot >= stackWords) return false;
        value = valueStack[slot];
        return true;
    }
    value = readWord(globalsAddress() + 2u * (v - 16u));
    return true;
}

// The address just past an encoded string: its last word has the top bit set.
uint32_t pastText(uint32_t at) {
    for (int words = 0; words < 0x8000; ++words, at += 2)
        if (readWord(at) & 0x8000) return at + 2;
    return at;
}

void writePending() {
    if (!trace.pending || !trace.out) return;
    trace.pending = false;
    FILE* out = trace.out;
    std::fprintf(out, "%05x %s", trace.at, trace.opcode->name);
    for (int i = 0; i < trace.count; ++i) std::fprintf(out, " %u", trace.values[i]);
    uint32_t next = trace.operandsEnd;
    const OpcodeInfo& op = *trace.opcode;
    OpcodeFlags flags = op.flags;
    if (storesResult(op)) {
        uint8_t v = readByte(next++);
        uint16_t value = 0;
        // A store happens here unless the instruction went elsewhere: a call stores at its
        // return, a successful restore at the saved game's own store.
        bool storedHere = !(flags & Calls) && (takesBranch(op) || machine.pc == next);
        if (storedHere && !machine.fatalStop && storedValue(v, value)) {
            std::fputs(" -> ", out);
            writeVariableName(out, v);
            std::fprintf(out, "=%u", value);
        }
    }
    if (takesBranch(op)) {
        uint8_t b = readByte(next);
        next += (b & 0x40) ? 1 : 2;
        if (!machine.fatalStop) std::fputs(machine.pc != next ? " branch taken" : " no branch", out);
    }
    if (flags & Text) next = pastText(next);
    // A call shows where the routine's code begins (a call to 0 goes on in place).
    if ((flags & Calls) && machine.pc != next && !machine.fatalStop) std::fprintf(out, " -> %05x", machine.pc);
    std::fputc('\n', out);
    if (trace.emptyPops > 0) {
        std::fprintf(out, "%05x %s: the stack was empty, 0 taken", trace.at, op.name);
        if (trace.emptyPops > 1) std::fprintf(out, " (%d times)", trace.emptyPops);
        std::fputc('\n', out);
        trace.emptyPops = 0;
    }
}

}  // namespace

void traceTo(FILE* out) {
    writePending();
    if (trace.out) std::fflush(trace.out);
    trace = {};
    trace.out = out;
}

void traceDecoded(uint32_t at, uint8_t first, uint8_t extended, uint64_t operandsEnd, uint16_t count,
                  uint16_t x, uint16_t y) {
    trace.pending = true;
    trace.at = at;
    trace.operandsEnd = static_cast<uint32_t>(operandsEnd);
    trace.opcode = &opcodeAt(storyVersion(), first, extended);
    trace.count = count > 8 ? 8 : count;
    trace.values[0] = x;
    trace.values[1] = y;
    for (int i = 2; i < trace.count; ++i) trace.values[i] = machine.operands.values[i];
}

void traceExecuted() { writePending(); }

void noteEmptyStack() {
    if (trace.out) ++trace.emptyPops;
}

}  // namespace velbrin
