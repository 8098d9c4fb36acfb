/*
 * Turns instructions given by name into Z-machine bytes at a story's code cursor, failing the
 * running test when they do not match the opcode table. A label may be used before it is defined:
 * its place is written as two zero bytes and put on a list. Linking patches those words from a map
 * of names to byte addresses, so it has to follow the last label and precede the run. The code
 * then runs as a story of its own, or copied over the one already in the interpreter.
 */
#include "tests/support/assembler.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "loop/loop.h"
#include "loop/opcodes.h"
#include "machine/state.h"
#include "machine/story.h"

namespace velbrin::test {

namespace {

const OpcodeInfo* findRow(std::string_view name, int version) {
    // The long-form rows share their name and number with a 2OP row; the form is chosen
    // from the operands.
    for (const OpcodeInfo& o : opcodeTable)
        if (o.form != OpcodeForm::Long && name == o.name && rowApplies(o, version)) return &o;
    return nullptr;
}

// Two-bit operand types: 0 is a two-byte constant, 1 a one-byte constant, 2 a variable number.
// Labels fall under 0 because link() patches a whole word for them.
uint8_t typeOf(const Operand& o) {
    switch (o.kind) {
        case Operand::Small: return 1;
        case Operand::Variable: return 2;
        default: return 0;
    }
}

// Routine addresses pack by 2, 4 or 8; versions 6 and 7 need the routines offset, which
// built stories leave at 0.
uint32_t packScale(int version) { return version <= 3 ? 2 : version <= 7 ? 4 : 8; }

}  // namespace

Asm::~Asm() {
    if (!linked_) ADD_FAILURE() << "assembler: labels were never resolved (call link() or run())";
}

void Asm::operand(const Operand& o) {
    switch (o.kind) {
        case Operand::Small:
        case Operand::Variable: put(static_cast<uint8_t>(o.value)); break;
        case Operand::Large: putWord(o.value); break;
        case Operand::RoutineLabel:
        case Operand::JumpLabel:
            // The word's value is not known yet. The 0 given here as the end is replaced by emit()
            // once the whole instruction is written.
            uses_.push_back({o.kind == Operand::JumpLabel ? Fixup::Jump : Fixup::Routine, story_.codeCursor(), 0,
                             false, o.label});
            linked_ = false;
            putWord(0);
            break;
    }
}

uint32_t Asm::emit(std::string_view name, const std::vector<Operand>& ops, const Pieces& p) {
    const int version = story_.version();
    const uint32_t at = story_.codeCursor();
    const OpcodeInfo* row = findRow(name, version);
    if (!row) {
        ADD_FAILURE() << "assembler: no opcode \"" << name << "\" in version " << version;
        return at;
    }
    auto refuse = [&](const char* what) {
        ADD_FAILURE() << "assembler: " << name << " " << what;
        return at;
    };
    if (storesResult(*row) != p.store.has_value())
        return refuse(storesResult(*row) ? "needs a store target" : "stores nothing");
    if (takesBranch(*row) != p.branch.has_value())
        return refuse(takesBranch(*row) ? "needs a branch target" : "does not branch");
    if (static_cast<bool>(row->flags & OpcodeFlags::Text) != p.text.has_value())
        return refuse(p.text ? "takes no inline text" : "needs its inline text");

    const size_t n = ops.size();
    // Packs the types two bits apiece from the top, with 3 for an unused slot: a small constant
    // and a variable in four slots give 1, 2, 3, 3, which is 0x6F. Eight slots make two bytes,
    // high one first.
    auto typeBytes = [&](size_t slots) {
        if (n > slots) return false;
        uint16_t types = 0;
        for (size_t i = 0; i < slots; ++i) types = static_cast<uint16_t>(types << 2 | (i < n ? typeOf(ops[i]) : 3));
        if (slots == 8) put(static_cast<uint8_t>(types >> 8));
        put(static_cast<uint8_t>(types));
        return true;
    };
    const size_t firstUse = uses_.size();
    switch (row->form) {
        case OpcodeForm::Two:
        case OpcodeForm::Long:
            // Two one-byte operands fit the long form, where bit 6 (first) and bit 5 (second) mark
            // a variable. A large constant, a label or another operand count needs the variable
            // form with its type byte.
            if (n == 2 && ops[0].shortKind() && ops[1].shortKind()) {
                put(static_cast<uint8_t>((ops[0].kind == Operand::Variable) << 6 |
                                         (ops[1].kind == Operand::Variable) << 5 | row->number));
            } else {
                put(static_cast<uint8_t>(0xC0 | row->number));
                if (!typeBytes(4)) return refuse("takes at most four operands");
            }
            break;
        case OpcodeForm::One:
            if (n != 1) return refuse("takes one operand");
            put(static_cast<uint8_t>(0x80 | typeOf(ops[0]) << 4 | row->number));
            break;
        case OpcodeForm::Zero:
            if (n != 0) return refuse("takes no operands");
            put(static_cast<uint8_t>(0xB0 | row->number));
            break;
        case OpcodeForm::Var: {
            put(static_cast<uint8_t>(0xE0 | row->number));
            bool eight = row->number == 12 || row->number == 26;
            if (!typeBytes(eight ? 8 : 4)) return refuse(eight ? "takes at most eight operands" : "takes at most four operands");
            break;
        }
        case OpcodeForm::Ext:
            put(0xBE);
            put(row->number);
            if (!typeBytes(4)) return refuse("takes at most four operands");
            break;
    }
    for (const Operand& o : ops) operand(o);
    if (p.text)
        for (uint16_t w : encodeText(version, p.text->text)) putWord(w);
    // The store byte has to precede the branch, the order in which the interpreter reads them.
    if (p.store) put(p.store->variable);
    if (p.branch) {
        const Branch& b = *p.branch;
        uint8_t sense = b.onTrue ? 0x80 : 0;
        // One byte with bit 6 set and an offset of 0 or 1 means return false or true, so nothing
        // is left to link: returning true on a true condition gives 0xC1.
        if (b.label.empty()) {
            put(static_cast<uint8_t>(sense | 0x40 | (b.returns ? 1 : 0)));
        } else {
            // The two-byte form is used however near the label is, so the code's length does not
            // depend on a target still unknown.
            uses_.push_back({Fixup::Branch, story_.codeCursor(), 0, b.onTrue, b.label});
            linked_ = false;
            putWord(0);
        }
    }
    // Only the uses added by this instruction; a jump counts from here.
    for (size_t i = firstUse; i < uses_.size(); ++i) uses_[i].end = story_.codeCursor();
    return at;
}

void Asm::label(const std::string& name) {
    if (!labels_.emplace(name, story_.codeCursor()).second) ADD_FAILURE() << "assembler: label \"" << name << "\" defined twice";
}

uint16_t Asm::routine(const std::string& name, int locals, std::initializer_list<uint16_t> initial) {
    uint16_t packed = story_.routine(locals, initial);
    // Kept as a byte address like the other labels, and divided again in link(): in version 5 a
    // packed 0x240 is stored as 0x900.
    uint32_t header = packed * packScale(story_.version());
    if (!labels_.emplace(name, header).second) ADD_FAILURE() << "assembler: label \"" << name << "\" defined twice";
    return packed;
}

void Asm::link() {
    for (const Use& u : uses_) {
        auto found = labels_.find(u.label);
        if (found == labels_.end()) {
            ADD_FAILURE() << "assembler: undefined label \"" << u.label << "\"";
            continue;
        }
        const int64_t target = found->second;
        switch (u.kind) {
            case Fixup::Branch: {
                // The long branch form: the offset counts from the end of its two bytes, less 2.
                int64_t offset = target - u.at;
                // Fourteen signed bits. A use at 0x820 with its label at 0x830 gives 16, written
                // as 0x8010 when branching on true.
                if (offset < -8192 || offset > 8191) ADD_FAILURE() << "assembler: branch to \"" << u.label << "\" is too far";
                story_.word(u.at, static_cast<uint16_t>((u.onTrue ? 0x8000 : 0) | (offset & 0x3FFF)));
                break;
            }
            case Fixup::Jump:
                // The interpreter adds the offset to the address after the instruction and takes
                // off 2: from an end of 0x903 to 0x910 it is 13 + 2 = 15.
                story_.word(u.at, static_cast<uint16_t>(target - u.end + 2));
                break;
            case Fixup::Routine: {
                uint32_t scale = packScale(story_.version());
                if (target % scale) ADD_FAILURE() << "assembler: routine \"" << u.label << "\" is not at a packed address";
                story_.word(u.at, static_cast<uint16_t>(target / scale));
                break;
            }
        }
    }
    // Set even after an undefined label, which has already failed the test. The uses stay listed,
    // so linking again writes the same words.
    linked_ = true;
}

uint64_t Asm::run(uint64_t limit) {
    link();
    return story_.run(limit);
}

uint64_t Asm::runInPlace(uint64_t limit) {
    link();
    // The code goes where the story's own writes may not: straight into the image.
    for (uint32_t at = start_; at < story_.codeCursor(); ++at) loaded.storyImage[at] = story_.image[at];
    noteCodeRange(start_, story_.codeCursor() - start_);
    setPC(static_cast<uint16_t>(start_ / 512), static_cast<int16_t>(start_ % 512));
    machine.haltRequested = false;
    return runInstructionLoop({limit});
}

bool runBorrowed(Asm& a, uint32_t quit, uint32_t last) {
    std::vector<uint8_t> borrowed(loaded.storyImage + a.start(), loaded.storyImage + a.story().codeCursor());
    uint32_t pcBefore = machine.pc;
    bool haltBefore = machine.haltRequested;
    a.runInPlace();
    // At the quit: the instruction stopped the run itself (a halt) after all its bytes.
    bool stoppedItself = machine.pc == quit;
    // A quit that ran leaves the PC one byte past itself: past the first when the instruction fell
    // through, past the last when it branched to the marking code.
    bool ended = stoppedItself || machine.pc == quit + 1 || machine.pc == last + 1;
    std::copy(borrowed.begin(), borrowed.end(), loaded.storyImage + a.start());
    noteCodeRange(a.start(), static_cast<uint32_t>(borrowed.size()));   // written behind the loop's back
    machine.pc = pcBefore;
    // Reaching a quit sets the flag too, so the old value comes back unless the instruction itself
    // halted or a fatal stop occurred.
    if (!stoppedItself && !machine.fatalStop) machine.haltRequested = haltBefore;
    return ended;
}

uint32_t Asm::address(const std::string& name) const {
    auto found = labels_.find(name);
    if (found != labels_.end()) return found->second;
    ADD_FAILURE() << "assembler: undefined label \"" << name << "\"";
    return 0;
}

}  // namespace velbrin::test
