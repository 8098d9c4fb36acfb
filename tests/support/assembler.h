// A small assembler for test stories: instructions by name from the opcode table, written
// at a StoryBuilder's code cursor, with labels for branches, jumps and routine addresses.
//
//   Asm a(story);
//   a.op("get_sibling", {2}, store(g(16)), branch("has"));
//   a.op("quit");
//   a.label("has");
//   a.op("print_ret", {}, text("Has one."));
//   a.run();
//
// A mistake in the test's own code (a name the version lacks, a missing store or branch,
// an undefined label) fails the test with a message saying what is wrong.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/story_builder.h"

namespace velbrin::test {

// One operand. A plain number is a small constant when it fits in a byte, else a large one.
struct Operand {
    enum Kind : uint8_t { Large, Small, Variable, RoutineLabel, JumpLabel } kind;
    uint16_t value = 0;
    std::string label;   // RoutineLabel, JumpLabel

    Operand(int v)   // NOLINT: plain numbers read best in an instruction
        : kind(v >= 0 && v <= 255 ? Small : Large), value(static_cast<uint16_t>(v)) {}
    Operand(Kind k, uint16_t v, std::string l = {}) : kind(k), value(v), label(std::move(l)) {}
    bool shortKind() const { return kind == Small || kind == Variable; }
};

inline Operand large(uint16_t v) { return {Operand::Large, v}; }
inline Operand small(uint8_t v) { return {Operand::Small, v}; }
inline Operand var(uint8_t number) { return {Operand::Variable, number}; }
inline const Operand sp{Operand::Variable, 0};                           // the stack
inline Operand local(int n) { return var(static_cast<uint8_t>(n)); }    // 1..15
inline Operand g(int n) { return var(static_cast<uint8_t>(n)); }        // 16..255
// The packed address of the routine defined with Asm::routine(name).
inline Operand fn(std::string name) { return {Operand::RoutineLabel, 0, std::move(name)}; }
// jump's operand: the offset to a label.
inline Operand to(std::string name) { return {Operand::JumpLabel, 0, std::move(name)}; }

// What follows the operands.
struct Store {
    uint8_t variable;
};
// Store into a variable operand: store(g(16)), store(sp), store(local(1)).
inline Store store(const Operand& v) { return {static_cast<uint8_t>(v.value)}; }

struct Branch {
    std::string label;       // empty: return `returns` from the routine
    bool onTrue = true;
    bool returns = false;
};
inline Branch branch(std::string label, bool onTrue = true) { return {std::move(label), onTrue, false}; }
inline Branch branchIfNot(std::string label) { return branch(std::move(label), false); }
// The branch forms that return true (offset 1) or false (offset 0) instead of jumping.
inline Branch returnIf(bool value, bool onTrue = true) { return {{}, onTrue, value}; }

struct Text {
    std::string text;
};
inline Text text(std::string s) { return {std::move(s)}; }

class Asm {
public:
    explicit Asm(StoryBuilder& story) : story_(story), start_(story.codeCursor()) {}
    ~Asm();
    Asm(const Asm&) = delete;
    Asm& operator=(const Asm&) = delete;

    // One instruction; returns its address. The tail pieces (store, branch, text) may come
    // in any order; the table decides which the opcode needs.
    template <typename... Tail>
    uint32_t op(std::string_view name, std::initializer_list<Operand> operands = {}, Tail... tail) {
        Pieces p;
        (p.add(std::move(tail)), ...);
        return emit(name, std::vector<Operand>(operands), p);
    }
    template <typename... Tail>
    uint32_t op(std::string_view name, const std::vector<Operand>& operands, Tail... tail) {
        Pieces p;
        (p.add(std::move(tail)), ...);
        return emit(name, operands, p);
    }

    void label(const std::string& name);
    // A routine header (locals and, before version 5, their initial values) at the next
    // routine address; `name` labels it for fn(name). Returns the packed address.
    uint16_t routine(const std::string& name, int locals = 0, std::initializer_list<uint16_t> initial = {});
    // Raw bytes, for what the table cannot express (illegal or odd encodings).
    uint32_t bytes(std::initializer_list<uint8_t> values) { return story_.code(values); }

    // Resolves every label use; an undefined label fails the test. Idempotent.
    void link();
    // link(), then runs the story (StoryBuilder::run).
    uint64_t run(uint64_t limit = 100000);
    // link(), then copies the code written here into the story already in the interpreter
    // and runs it from its first instruction, leaving the rest of memory as it stands.
    uint64_t runInPlace(uint64_t limit = 100000);
    // The address of a defined label.
    uint32_t address(const std::string& name) const;
    StoryBuilder& story() { return story_; }
    uint32_t start() const { return start_; }   // where this assembler's code begins

private:
    struct Pieces {
        std::optional<Store> store;
        std::optional<Branch> branch;
        std::optional<Text> text;
        void add(Store s) { store = s; }
        void add(Branch b) { branch = std::move(b); }
        void add(Text t) { text = std::move(t); }
    };
    enum class Fixup : uint8_t { Branch, Jump, Routine };
    struct Use {
        Fixup kind;
        uint32_t at;          // the bytes to patch
        uint32_t end;         // jump: the end of its instruction
        bool onTrue;
        std::string label;
    };

    uint32_t emit(std::string_view name, const std::vector<Operand>& operands, const Pieces& p);
    void operand(const Operand& o);
    void put(uint8_t b) { story_.code({b}); }
    void putWord(uint16_t w) { story_.code({static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)}); }

    StoryBuilder& story_;
    uint32_t start_;
    std::map<std::string, uint32_t> labels_;
    std::vector<Use> uses_;
    bool linked_ = true;
};

// Runs one instruction through the loop on the story already in the interpreter, memory
// as it stands: the instruction, then quit; a branch may go to "yes", which sets global
// `branchMark` to 1 and quits. Afterwards the code bytes it borrowed and the PC are as
// they were, and so is the halt flag unless the instruction itself stopped the run. True
// when the run ended at one of the quits (or the instruction halted right before the
// first), so that a wrong count of store or branch bytes shows.
constexpr uint8_t branchMark = 200;
bool runBorrowed(Asm& a, uint32_t quit, uint32_t last);
template <typename... Tail>
bool runInstruction(int version, std::string_view name, std::initializer_list<Operand> ops, Tail... tail) {
    StoryBuilder code(version);
    Asm a(code);
    a.op(name, ops, std::move(tail)...);
    uint32_t quit = a.op("quit");
    a.label("yes");
    a.op("store", {branchMark, 1});
    return runBorrowed(a, quit, a.op("quit"));
}

}  // namespace velbrin::test
