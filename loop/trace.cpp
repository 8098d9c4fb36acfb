// The instruction trace. Each line is written once the instruction has run, so that it
// can show the value stored, where a jump or a taken branch went and the text printed:
//   02a4c je 3 3 branch taken -> 02a60
//   02a51 add 7 -1 -> g16=6
//   02a55 print "You see nothing special."
#include "loop/trace.h"

#include <array>
#include <string>
#include <string_view>

#include "loop/opcodes.h"
#include "machine/state.h"
#include "machine/story.h"
#include "text/text.h"

namespace velbrin {

namespace {

// How the trace shows an opcode's values: the operands it takes as signed numbers (bit i
// for operand i), whether its result is signed, and whether it is a jump, whose target is
// shown.
struct ValueForm {
    uint8_t signedOperands = 0;
    bool signedResult = false;
    bool jumps = false;
};

constexpr struct {
    std::string_view name;
    ValueForm form;
} valueForms[] = {
    {"add", {0b11, true}},        {"sub", {0b11, true}},         {"mul", {0b11, true}},
    {"div", {0b11, true}},        {"mod", {0b11, true}},         {"art_shift", {0b11, true}},
    {"log_shift", {0b10}},        {"jl", {0b11}},                {"jg", {0b11}},
    {"inc_chk", {0b10}},          {"dec_chk", {0b10}},           {"print_num", {0b1}},
    {"random", {0b1}},            {"output_stream", {0b1}},      {"erase_window", {0b1}},
    {"set_cursor", {0b1}},        {"copy_table", {0b100}},       {"jump", {0b1, false, true}},
};

constexpr std::array<ValueForm, opcodeRows> buildValueForms() {
    std::array<ValueForm, opcodeRows> forms{};
    for (int row = 0; row < opcodeRows; ++row)
        for (const auto& v : valueForms)
            if (v.name == opcodeTable[row].name) forms[row] = v.form;
    return forms;
}
constexpr std::array<ValueForm, opcodeRows> rowValueForms = buildValueForms();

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
    value = readWord(loaded.globalsBase + 2u * v);
    return true;
}

// The address just past an encoded string: its last word has the top bit set.
uint32_t pastText(uint32_t at) {
    for (int words = 0; words < 0x8000; ++words, at += 2)
        if (readWord(at) & 0x8000) return at + 2;
    return at;
}

void writeValue(FILE* out, uint16_t value, bool asSigned) {
    if (asSigned) std::fprintf(out, "%d", static_cast<int16_t>(value));
    else std::fprintf(out, "%u", value);
}

// A printed string, quoted, with its quotes, backslashes and new lines escaped.
void writeQuoted(FILE* out, const std::string& text) {
    std::fputs(" \"", out);
    for (char c : text) {
        if (c == '"' || c == '\\') std::fputc('\\', out);
        if (c == '\n') std::fputs("\\n", out);
        else std::fputc(c, out);
    }
    std::fputc('"', out);
}

void writePending() {
    if (!trace.pending || !trace.out) return;
    trace.pending = false;
    FILE* out = trace.out;
    const OpcodeInfo& op = *trace.opcode;
    const ValueForm& form = rowValueForms[static_cast<size_t>(trace.opcode - opcodeTable)];
    std::fprintf(out, "%05x %s", trace.at, op.name);
    for (int i = 0; i < trace.count; ++i) {
        std::fputc(' ', out);
        writeValue(out, trace.values[i], form.signedOperands >> i & 1);
    }
    uint32_t next = trace.operandsEnd;
    OpcodeFlags flags = op.flags;
    if (flags & Text) {
        writeQuoted(out, stringText(next));
        next = pastText(next);
    }
    if (storesResult(op)) {
        uint8_t v = readByte(next++);
        uint16_t value = 0;
        // A store happens here unless the instruction went elsewhere: a call stores at its
        // return, a successful restore at the saved game's own store.
        bool storedHere = !(flags & Calls) && (takesBranch(op) || machine.pc == next);
        if (storedHere && !machine.fatalStop && storedValue(v, value)) {
            std::fputs(" -> ", out);
            writeVariableName(out, v);
            std::fputc('=', out);
            writeValue(out, value, form.signedResult);
        }
    }
    if (takesBranch(op)) {
        uint8_t b = readByte(next++);
        int offset = b & 0x3F;
        if (!(b & 0x40)) {
            offset = offset << 8 | readByte(next++);
            if (offset >= 0x2000) offset -= 0x4000;
        }
        if (!machine.fatalStop) {
            if (machine.pc == next) std::fputs(" no branch", out);
            else if (offset == 0 || offset == 1) std::fputs(offset ? " branch taken -> rtrue" : " branch taken -> rfalse", out);
            else std::fprintf(out, " branch taken -> %05x", static_cast<unsigned>(next + offset - 2));
        }
    }
    // A call shows where the routine's code begins (a call to 0 goes on in place); a jump
    // where it went, inside the story or not.
    if ((flags & Calls) && machine.pc != next && !machine.fatalStop) std::fprintf(out, " -> %05x", machine.pc);
    if (form.jumps) std::fprintf(out, " -> %05x", machine.pc);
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
