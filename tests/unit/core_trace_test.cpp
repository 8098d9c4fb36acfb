// The instruction trace's line for each kind of value: operands and results signed where
// the opcode takes them so, unsigned elsewhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "loop/loop.h"
#include "tests/support/assembler.h"
#include "tests/support/story_builder.h"

using namespace velbrin;
using namespace velbrin::test;

namespace {

// The trace's first line for a story whose code is `code`, then quit.
std::string firstTraceLine(int version, const std::function<void(Asm&)>& code) {
    StoryBuilder story(version);
    Asm a(story);
    // The caller's instructions go in first, so the one under test is the first to run and its
    // line heads the trace.
    code(a);
    a.op("quit");
    // Cases such as jl branch to a label placed after the branch, so linking waits until the last
    // instruction is in.
    a.link();
    story.install();
    FILE* trace = std::tmpfile();
    runInstructionLoop({100, trace});
    // The run leaves the position after the text it wrote, and C requires repositioning before an
    // update stream is read after writing.
    std::rewind(trace);
    char line[256] = {};
    // fgets returns null if the run traced nothing; the empty string then fails the comparison in
    // the test instead of reading leftover bytes.
    if (!std::fgets(line, sizeof line, trace)) line[0] = 0;
    std::fclose(trace);
    std::string text = line;
    // fgets keeps the newline, which the expected lines don't have. The empty check comes first
    // because back() on an empty string is undefined.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The conversion wraps modulo 65536, so s(-3) is 65533: the operand holds only the bit pattern,
// and the sign in the expected line has to come from the trace.
uint16_t s(int v) { return static_cast<uint16_t>(v); }

// The same word can read either way: 0xFFFF is 65535 as log_shift's number, while its places, also
// 0xFFFF, show as -1, and 65535 shifted right once gives 32767. In the jump case the offset counts
// from the next instruction less 2, so 2 at 02000 leads to 02003, just past the three-byte jump.
TEST(CoreTrace, ValuesAreSignedWhereTheOpcodeTakesThemSo) {
    const struct {
        const char* name;
        int version;
        std::function<void(Asm&)> code;
        const char* line;
    } cases[] = {
        {"add", 5, [](Asm& a) { a.op("add", {large(s(-3)), 5}, store(g(16))); }, "02000 add -3 5 -> g16=2"},
        {"sub", 5, [](Asm& a) { a.op("sub", {1, 4}, store(g(16))); }, "02000 sub 1 4 -> g16=-3"},
        {"mul", 5, [](Asm& a) { a.op("mul", {large(s(-2)), 3}, store(g(16))); }, "02000 mul -2 3 -> g16=-6"},
        {"div", 5, [](Asm& a) { a.op("div", {large(s(-7)), 2}, store(g(16))); }, "02000 div -7 2 -> g16=-3"},
        {"mod", 5, [](Asm& a) { a.op("mod", {large(s(-7)), 2}, store(g(16))); }, "02000 mod -7 2 -> g16=-1"},
        {"art_shift", 5, [](Asm& a) { a.op("art_shift", {large(s(-8)), large(s(-1))}, store(g(16))); },
         "02000 art_shift -8 -1 -> g16=-4"},
        {"log_shift: only the places", 5,
         [](Asm& a) { a.op("log_shift", {large(0xFFFF), large(s(-1))}, store(g(16))); },
         "02000 log_shift 65535 -1 -> g16=32767"},
        {"jl", 5, [](Asm& a) { a.op("jl", {large(s(-1)), 1}, branch("on")); a.op("nop"); a.label("on"); },
         "02000 jl -1 1 branch taken -> 02008"},
        {"jg", 5, [](Asm& a) { a.op("jg", {large(s(-1)), 1}, returnIf(false)); }, "02000 jg -1 1 no branch"},
        {"inc_chk: the value, not the variable", 5,
         [](Asm& a) { a.op("inc_chk", {16, large(s(-2))}, branch("on")); a.op("nop"); a.label("on"); },
         "02000 inc_chk 16 -2 branch taken -> 02008"},
        {"dec_chk", 5, [](Asm& a) { a.op("dec_chk", {16, large(s(-2))}, returnIf(false)); },
         "02000 dec_chk 16 -2 no branch"},
        {"print_num", 5, [](Asm& a) { a.op("print_num", {large(s(-5))}); }, "02000 print_num -5"},
        {"random", 5, [](Asm& a) { a.op("random", {large(s(-1))}, store(g(16))); }, "02000 random -1 -> g16=0"},
        {"output_stream", 5, [](Asm& a) { a.op("output_stream", {large(s(-3))}); }, "02000 output_stream -3"},
        {"erase_window", 5, [](Asm& a) { a.op("erase_window", {large(s(-2))}); }, "02000 erase_window -2"},
        {"set_cursor", 5, [](Asm& a) { a.op("set_cursor", {large(s(-1)), 1}); }, "02000 set_cursor -1 1"},
        {"copy_table: only the size", 5, [](Asm& a) { a.op("copy_table", {large(0x300), large(0x310), large(s(-2))}); },
         "02000 copy_table 768 784 -2"},
        {"jump", 5, [](Asm& a) { a.op("jump", {to("on")}); a.label("on"); }, "02000 jump 2 -> 02003"},
        {"and stays unsigned", 5, [](Asm& a) { a.op("and", {large(0xFFFF), large(0xFFF0)}, store(g(16))); },
         "02000 and 65535 65520 -> g16=65520"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch.
        EXPECT_EQ(firstTraceLine(c.version, c.code), c.line);
    }
}

}  // namespace
