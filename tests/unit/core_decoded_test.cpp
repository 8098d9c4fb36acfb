// Decoded instructions: the specialised handlers agree with the opcodes' own handlers for
// every kind of operand, and code that a story rewrites runs as rewritten.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "loop/loop.h"
#include "machine/state.h"
#include "machine/story.h"
#include "persist/persist.h"
#include "session/run.h"
#include "tests/support/assembler.h"
#include "tests/support/helpers.h"
#include "tests/support/story_builder.h"

using namespace velbrin;
using namespace velbrin::test;

namespace {

// The plain loop without a limit, as stories run: its specialised handlers go on to the
// next instruction without the PC check wherever they can. The stories end with quit.
uint64_t runFast() { return runInstructionLoop(); }

// The tracing loop runs every instruction through the opcode's own handler; the plain
// loop through the specialised ones.
uint64_t runGeneric(uint64_t limit) {
    FILE* sink = std::fopen("/dev/null", "w");
    uint64_t ran = runInstructionLoop({limit, sink});
    std::fclose(sink);
    return ran;
}

struct Outcome {
    std::vector<uint16_t> globals;   // g16..g23
    std::vector<uint16_t> stack;
    uint32_t pc;
    bool fatal;
    bool operator==(const Outcome&) const = default;
};

Outcome outcome() {
    Outcome o{{}, stackContents(), machine.pc, machine.fatalStop};
    for (int g = 16; g < 24; ++g) o.globals.push_back(globalValue(g));
    return o;
}

// Links the code, then runs the story on the plain loop and again on the opcodes' own
// handlers: both must end alike, without a fatal error.
void expectLoopsAgree(Asm& code, const StoryBuilder& story) {
    code.link();
    story.install();
    runFast();
    Outcome fast = outcome();
    std::string fastText = fatalText();
    story.install();
    runGeneric(1000);
    EXPECT_EQ(fast, outcome());
    EXPECT_EQ(fastText, fatalText());
    EXPECT_FALSE(fast.fatal) << fastText;
}

// The operand kinds the decoder tells apart, each holding `value`: a constant, a local,
// a global and the stack (pushed before the instruction).
enum class Kind { Constant, Local, Global, Stack };
const Kind allKinds[] = {Kind::Constant, Kind::Local, Kind::Global, Kind::Stack};
const char* kindName(Kind k) {
    switch (k) {
        case Kind::Constant: return "constant";
        case Kind::Local: return "local";
        case Kind::Global: return "global";
        case Kind::Stack: return "stack";
    }
    return "";
}

// Puts `value` where an operand of kind `k` reads it (local n, global 20 + n) and returns
// the operand.
Operand place(Asm& a, Kind k, uint16_t value, int n) {
    switch (k) {
        case Kind::Constant: return Operand(value);   // small where it fits: the long form
        case Kind::Local: a.op("store", {n, large(value)}); return local(n);
        case Kind::Global: a.op("store", {20 + n, large(value)}); return g(20 + n);
        case Kind::Stack: a.op("push", {large(value)}); return sp;
    }
    return 0;
}

// The routine "callee" and `count` arguments 100, 101, ... of kind k, placed by the code
// before the call.
std::vector<Operand> callOperands(Asm& code, Kind k, int count) {
    std::vector<Operand> operands = {fn("callee")};
    for (int i = 0; i < count; ++i) {
        Operand a = k == Kind::Stack ? sp : place(code, k, static_cast<uint16_t>(100 + i), 1 + i % 7);
        if (k == Kind::Stack) code.op("push", {large(static_cast<uint16_t>(100 + i))});
        operands.push_back(a);
    }
    return operands;
}

// Gives objects 1 and 2 a property 1 holding a word, so that get_prop and get_prop_addr
// find something.
void giveProperties(StoryBuilder& story) {
    int v = story.version();
    for (int object = 1; object <= 2; ++object) {
        uint32_t entry = v <= 3 ? objectsAt + 62 + 9 * (object - 1) : objectsAt + 126 + 14 * (object - 1);
        uint32_t table = 0x0900 + 0x10 * static_cast<uint32_t>(object);
        story.word(entry + (v <= 3 ? 7 : 12), static_cast<uint16_t>(table));
        // No short name; property 1 of two bytes; the end of the list.
        story.bytes(table, {0, static_cast<uint8_t>(v <= 3 ? 0x21 : 0x41), 0x12, static_cast<uint8_t>(0x30 + object), 0});
    }
}

struct TwoOperandCase {
    uint16_t a, b;
};

// For each opcode and pair of kinds: the instruction stores or branches (setting g17 to 1
// where taken), inside a routine with locals, and then the same on the opcode's own
// handler; both runs must end alike. The values cover signed compares and wrapping.
TEST(CoreDecoded, SpecialisedHandlersAgreeWithTheOpcodesOwn) {
    const std::vector<const char*> stores = {"add", "sub", "mul", "or", "and", "div", "mod", "loadw", "loadb",
                                             "get_prop", "get_prop_addr"};
    const std::vector<const char*> branches = {"je", "jl", "jg", "test", "jin", "test_attr"};
    const std::vector<TwoOperandCase> values = {{1, 2}, {2, 1}, {0xFFFF, 3}, {3, 0xFFFF}, {0x8000, 0x7FFF}, {7, 7}};
    for (int version : {5, 8}) {
        for (bool branching : {false, true}) {
            for (const char* name : branching ? branches : stores) {
                for (Kind ka : allKinds) {
                    for (Kind kb : allKinds) {
                        for (const TwoOperandCase& v : values) {
                            bool table = std::string(name) == "loadw" || std::string(name) == "loadb";
                            bool object = std::string(name) == "jin" || std::string(name) == "test_attr" ||
                                          std::string(name).starts_with("get_prop");
                            // Tables and objects want small, valid numbers.
                            uint16_t a = table ? 0x0100 : object ? static_cast<uint16_t>(v.a & 1) + 1 : v.a;
                            uint16_t b = table ? static_cast<uint16_t>(v.b & 7) : object ? static_cast<uint16_t>(v.b & 1) : v.b;
                            if ((std::string(name) == "div" || std::string(name) == "mod") && b == 0) continue;
                            SCOPED_TRACE(std::string(name) + " " + kindName(ka) + " " + kindName(kb) + " " +
                                         std::to_string(a) + " " + std::to_string(b) + " v" + std::to_string(version));
                            StoryBuilder story(version);
                            giveProperties(story);
                            Asm code(story);
                            code.op("call_1n", {fn("body")});
                            code.op("quit");
                            code.routine("body", 15);
                            // The stack operand is pushed last, so that it is on top.
                            Operand first = ka == Kind::Stack ? sp : place(code, ka, a, 1);
                            Operand second = kb == Kind::Stack ? sp : place(code, kb, b, 2);
                            if (kb == Kind::Stack) code.op("push", {large(b)});
                            if (ka == Kind::Stack) code.op("push", {large(a)});
                            if (branching) {
                                code.op(name, {first, second}, branch("taken"));
                                code.op("store", {18, 1});
                                code.op("rtrue");
                                code.label("taken");
                                code.op("store", {17, 1});
                                code.op("rtrue");
                            } else {
                                // Into the last local, then out to a global.
                                code.op(name, {first, second}, store(local(15)));
                                code.op("store", {16, local(15)});
                                code.op("rtrue");
                            }
                            expectLoopsAgree(code, story);
                        }
                    }
                }
            }
        }
    }
}

// storew and storeb fetch their three operands in a handler of their own: for each kind of
// each operand (stack operands popped in the operands' order) both loops write alike, and
// the bytes written are those the operands name, with indexes that wrap at 16 bits.
TEST(CoreDecoded, TableWritesAgreeWithTheOpcodesOwn) {
    const uint16_t table = 0x0800, value = 0xA5C3;
    for (int version : {3, 5}) {
        for (bool words : {true, false}) {
            for (Kind ka : allKinds) {
                for (Kind kb : allKinds) {
                    for (Kind kc : allKinds) {
                        for (uint16_t index : {uint16_t{1}, uint16_t{0xFFFF}}) {
                            const char* name = words ? "storew" : "storeb";
                            SCOPED_TRACE(std::string(name) + " " + kindName(ka) + " " + kindName(kb) + " " +
                                         kindName(kc) + " index " + std::to_string(index) + " v" + std::to_string(version));
                            StoryBuilder story(version);
                            Asm code(story);
                            code.op(version <= 3 ? "call" : "call_vs", {fn("body")}, store(g(20)));
                            code.op("quit");
                            code.routine("body", 15);
                            Operand a = ka == Kind::Stack ? sp : place(code, ka, table, 1);
                            Operand b = kb == Kind::Stack ? sp : place(code, kb, index, 2);
                            Operand c = kc == Kind::Stack ? sp : place(code, kc, value, 3);
                            // The first operand on top of the stack.
                            if (kc == Kind::Stack) code.op("push", {large(value)});
                            if (kb == Kind::Stack) code.op("push", {large(index)});
                            if (ka == Kind::Stack) code.op("push", {large(table)});
                            code.op(name, {a, b, c});
                            for (uint8_t i = 0; i < 4; ++i) code.op("loadw", {large(table - 2), small(i)}, store(g(16 + i)));
                            code.op("rtrue");
                            expectLoopsAgree(code, story);
                            uint16_t at = static_cast<uint16_t>(table + (words ? 2 * index : index));
                            if (words) EXPECT_EQ(readWord(at), value);
                            else EXPECT_EQ(readByte(at), value & 0xFF);
                            EXPECT_TRUE(stackContents().empty()) << "every stack operand popped";
                        }
                    }
                }
            }
        }
    }
}

// The one-operand opcodes with handlers of their own, for each kind of operand and each
// kind of variable their result goes to: objects 0 to 2 (a small tree, each the next's
// parent), and property addresses.
TEST(CoreDecoded, OneOperandHandlersAgreeWithTheOpcodesOwn) {
    const char* const names[] = {"jz", "get_sibling", "get_child", "get_parent", "get_prop_len"};
    for (int version : {3, 5, 8}) {
        for (const char* name : names) {
            for (Kind k : allKinds) {
                for (uint16_t value : {0, 1, 2}) {
                    for (int target : {15, 0, 20}) {
                        std::string n = name;
                        bool stores = n != "jz";
                        bool branches = n == "jz" || n == "get_sibling" || n == "get_child";
                        if (!stores && target != 15) continue;
                        SCOPED_TRACE(n + " " + kindName(k) + " " + std::to_string(value) + " into " +
                                     std::to_string(target) + " v" + std::to_string(version));
                        StoryBuilder story(version);
                        Asm code(story);
                        code.op(version <= 3 ? "call" : "call_vs", {fn("body")}, store(g(23)));
                        code.op("quit");
                        code.routine("body", 15);
                        // Object 1 holds 2, which holds 3; 2 and 3 are siblings of nothing.
                        code.op("insert_obj", {3, 2});
                        code.op("insert_obj", {2, 1});
                        uint16_t operand = n == "get_prop_len" ? static_cast<uint16_t>(0x0200 + value) : value;
                        Operand a = k == Kind::Stack ? sp : place(code, k, operand, 1);
                        if (k == Kind::Stack) code.op("push", {large(operand)});
                        Store into = store(var(static_cast<uint8_t>(target)));
                        if (stores && branches) code.op(n, {a}, into, branch("taken"));
                        else if (stores) code.op(n, {a}, into);
                        else code.op(n, {a}, branch("taken"));
                        code.op("store", {18, 1});
                        code.label("taken");
                        // The result, to g16 (the stack's by pull).
                        if (target == 0) code.op("pull", {16});
                        else if (stores) code.op("store", {16, var(static_cast<uint8_t>(target))});
                        code.op("rtrue");
                        expectLoopsAgree(code, story);
                    }
                }
            }
        }
    }
}

// Calls to a constant routine take a decoded way from version 5: each call form with
// arguments from each kind of operand, more or fewer than the routine's locals, and a
// routine header with too many locals, end as they do on the opcodes' own handlers.
TEST(CoreDecoded, DecodedCallsAgreeWithTheOpcodesOwn) {
    struct Case {
        const char* name;
        int arguments;
        int locals;
    } cases[] = {{"call_vs", 0, 2}, {"call_vs", 1, 2}, {"call_vs", 3, 2}, {"call_vs2", 7, 7}, {"call_vn", 2, 3},
                 {"call_vn2", 5, 4}, {"call_2s", 1, 1}, {"call_2n", 1, 0}, {"call_vs", 2, 16}};
    for (int version : {5, 8}) {
        for (const Case& c : cases) {
            for (Kind k : allKinds) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.arguments) + " arguments, " +
                             std::to_string(c.locals) + " locals, " + kindName(k) + " v" + std::to_string(version));
                StoryBuilder story(version);
                Asm code(story);
                code.op("call_1n", {fn("caller")});
                code.op("quit");
                code.routine("caller", 7);
                std::vector<Operand> operands = callOperands(code, k, c.arguments);
                std::string name = c.name;
                bool stores = name == "call_vs" || name == "call_vs2" || name == "call_2s";
                if (stores) code.op(name, operands, store(g(17)));
                else code.op(name, operands);
                code.op("rtrue");
                // The callee reports its arguments: their count and their sum.
                uint16_t callee = code.routine("callee", c.locals > 15 ? 15 : c.locals);
                if (c.locals > 15) story.byte(static_cast<uint32_t>(callee) << (version == 8 ? 3 : 2), static_cast<uint8_t>(c.locals));
                code.op("store", {16, 0});
                for (int i = 1; i <= (c.locals > 15 ? 15 : c.locals); ++i) code.op("add", {g(16), local(i)}, store(g(16)));
                code.op("check_arg_count", {3}, branch("three"));
                code.op("ret", {1});
                code.label("three");
                code.op("ret", {3});
                expectLoopsAgree(code, story);
            }
        }
    }
}

// Before version 5 a call to a constant routine takes the decoded way too, its locals from
// the arguments and, past them, from the header's initial values: each call form with
// arguments from each kind of operand, fewer than, as many as and more than the locals,
// ends as on the opcodes' own handlers. The callee weighs each local by its number, so a
// local given the wrong value or none shows.
TEST(CoreDecoded, EarlyDecodedCallsAgreeWithTheOpcodesOwn) {
    struct Case {
        int version;
        const char* name;
        int arguments;
        int locals;
    } cases[] = {{3, "call", 0, 3},    {3, "call", 1, 1},     {3, "call", 1, 15},    {3, "call", 2, 5},
                 {3, "call", 3, 2},    {3, "call", 2, 0},     {4, "call_vs", 3, 3},  {4, "call_vs2", 7, 7},
                 {4, "call_vs2", 5, 9}, {4, "call_vs2", 6, 4}, {4, "call_1s", 0, 4}, {4, "call_2s", 1, 2}};
    for (const Case& c : cases) {
        for (Kind k : allKinds) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.arguments) + " arguments, " +
                         std::to_string(c.locals) + " locals, " + kindName(k) + " v" + std::to_string(c.version));
            StoryBuilder story(c.version);
            Asm code(story);
            code.op(c.version <= 3 ? "call" : "call_vs", {fn("caller")}, store(g(18)));
            code.op("quit");
            code.routine("caller", 7);
            std::vector<Operand> operands = callOperands(code, k, c.arguments);
            code.op(c.name, operands, store(g(17)));
            code.op("ret", {g(17)});
            uint16_t callee = code.routine("callee", c.locals);
            // Initial values 1000, 1007, 1014...
            const uint32_t header = static_cast<uint32_t>(callee) << (c.version <= 3 ? 1 : 2);
            for (int i = 1; i <= c.locals; ++i) story.word(header + 2u * static_cast<uint32_t>(i) - 1, static_cast<uint16_t>(993 + 7 * i));
            code.op("store", {16, 0});
            for (int i = 1; i <= c.locals; ++i) {
                code.op("mul", {local(i), static_cast<uint8_t>(i)}, store(sp));
                code.op("add", {g(16), sp}, store(g(16)));
            }
            code.op("ret", {g(16)});
            expectLoopsAgree(code, story);
        }
    }
}

// The opcodes that name their variable by a constant (inc, dec, store, load, inc_chk,
// dec_chk, pull) have handlers of their own for a local: each named kind (the first and
// last locals, the stack, a global), with store's value of each kind, ends as on the
// opcodes' own handlers.
TEST(CoreDecoded, NamedVariablesAgreeWithTheOpcodesOwn) {
    struct Case {
        const char* name;
        bool branches;
        bool value;   // takes a value operand after the variable
    } cases[] = {{"inc", false, false},    {"dec", false, false},    {"store", false, true},
                 {"load", false, false},   {"inc_chk", true, false}, {"dec_chk", true, false},
                 {"pull", false, false}};
    for (int version : {3, 5, 8}) {
        for (const Case& c : cases) {
            for (int target : {1, 15, 0, 20}) {
                for (Kind k : c.value ? std::vector<Kind>(std::begin(allKinds), std::end(allKinds)) : std::vector<Kind>{Kind::Constant}) {
                    SCOPED_TRACE(std::string(c.name) + " variable " + std::to_string(target) + " " + kindName(k) + " v" +
                                 std::to_string(version));
                    StoryBuilder story(version);
                    Asm code(story);
                    code.op(version <= 3 ? "call" : "call_vs", {fn("body")}, store(g(23)));
                    code.op("quit");
                    code.routine("body", 15);
                    // The named variable holds 5 (pull takes 9 from the stack above it).
                    if (target == 0) code.op("push", {5});
                    else code.op("store", {target, 5});
                    if (std::string(c.name) == "pull") code.op("push", {9});
                    std::vector<Operand> operands = {Operand(static_cast<uint16_t>(target))};
                    if (c.value) {
                        Operand v = k == Kind::Stack ? sp : place(code, k, 42, 2);
                        if (k == Kind::Stack) code.op("push", {42});
                        operands.push_back(v);
                    } else if (c.branches) {
                        operands.push_back(Operand(5));
                    }
                    if (std::string(c.name) == "load") code.op(c.name, operands, store(g(17)));
                    else if (c.branches) code.op(c.name, operands, branch("taken"));
                    else code.op(c.name, operands);
                    code.label("taken");
                    // The variable's value now, to g16 (the stack's by pull).
                    if (target == 0) code.op("pull", {16});
                    else code.op("store", {16, var(static_cast<uint8_t>(target))});
                    code.op("rtrue");
                    expectLoopsAgree(code, story);
                }
            }
        }
    }
}

// An endless loop made of a backward branch or jump, or of a branch or jump to itself,
// still answers a request for attention (the window's timer, a stop signal) in the plain
// loop; a forward branch and a forward jump lead on through it.
struct EndlessLoop {
    const char* name;
    std::vector<Operand> operands;
    bool self = false;   // to its own instruction rather than back to the top
};
const std::vector<EndlessLoop> endlessLoops = {
    {"jz", {local(1)}}, {"jl", {local(1), 5}}, {"je", {local(1), 0}}, {"test", {local(1), 0}},
    {"jg", {5, local(1)}}, {"jz", {0}}, {"jump", {}},
    // Operands of each kind that the specialised handlers take without the check.
    {"je", {1, 1}, true}, {"je", {local(1), 0}, true}, {"je", {g(16), g(16)}, true},
    {"jz", {0}, true}, {"jz", {local(1)}, true}, {"jz", {g(16)}, true},
    {"jl", {local(1), 5}, true}, {"test", {g(16), 0}, true}, {"jump", {}, true},
};

std::string loopName(const EndlessLoop& c, int version) {
    return std::string(c.name) + (c.self ? " to itself" : " back") + " v" + std::to_string(version);
}

// Installs a story whose routine goes round the loop forever.
void installEndlessLoop(const EndlessLoop& c, int version) {
    StoryBuilder story(version);
    Asm code(story);
    code.op(version <= 3 ? "call" : "call_vs", {fn("body")}, store(g(23)));
    code.op("quit");
    code.routine("body", 2);
    code.label("top");
    // A forward branch and jump on the way round.
    code.op("jz", {local(1)}, branch("ahead"));
    code.op("quit");
    code.label("ahead");
    code.op("jump", {to("on")});
    code.op("quit");
    code.label("on");
    const char* target = c.self ? "self" : "top";
    code.label("self");
    if (std::string(c.name) == "jump") code.op("jump", {to(target)});
    else code.op(c.name, c.operands, branch(target));
    code.op("quit");
    code.link();
    story.install();
}

volatile std::sig_atomic_t attended = 0;
void onAlarm(int) { requestAttention(); }
void attendAndStop() {
    attended = 1;
    machine.haltRequested = true;
}

TEST(CoreDecoded, EndlessLoopsAnswerAttention) {
    struct sigaction action{}, old{};
    action.sa_handler = onAlarm;
    sigaction(SIGALRM, &action, &old);
    // A loop that never answers ends the test program.
    std::atomic<bool> finished{false};
    std::atomic<const EndlessLoop*> running{nullptr};
    std::atomic<int> runningVersion{0};
    std::thread watchdog([&] {
        for (int i = 0; i < 3000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!finished) {
            std::fprintf(stderr, "an endless loop did not answer attention: %s\n",
                         loopName(*running.load(), runningVersion).c_str());
            std::_Exit(1);
        }
    });
    for (int version : {3, 5, 8}) {
        for (const EndlessLoop& c : endlessLoops) {
            running = &c;
            runningVersion = version;
            SCOPED_TRACE(loopName(c, version));
            installEndlessLoop(c, version);
            attended = 0;
            itimerval tick{{0, 0}, {0, 20000}};
            setitimer(ITIMER_REAL, &tick, nullptr);
            runInstructionLoop({0, nullptr, attendAndStop});
            EXPECT_EQ(attended, 1);
            EXPECT_FALSE(machine.fatalStop) << fatalText();
        }
    }
    finished = true;
    watchdog.join();
    sigaction(SIGALRM, &old, nullptr);
}

// Waits up to 3 s for the child running an endless loop to end, sending SIGTERM every
// 10 ms when `signalling`; kills it if it goes on. Its status when it ended by itself.
std::optional<int> endOfLoopChild(pid_t child, bool signalling) {
    int status = 0;
    for (int i = 0; i < 300; ++i) {
        if (signalling) kill(child, SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(child, &status, WNOHANG) == child) return status;
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return std::nullopt;
}

// SIGTERM ends the same loops. The loop runs in a child process, since a caught stop
// signal stays caught; the child's status says whether its loop came back because of it.
TEST(CoreDecoded, EndlessLoopsEndOnAStopSignal) {
    for (int version : {3, 5, 8}) {
        for (const EndlessLoop& c : endlessLoops) {
            SCOPED_TRACE(loopName(c, version));
            installEndlessLoop(c, version);
            int ready[2];
            ASSERT_EQ(pipe(ready), 0);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                catchStopSignals();
                char byte = 1;
                if (write(ready[1], &byte, 1) != 1) _exit(2);
                runInstructionLoop();
                _exit(stopSignalCaught() && !machine.fatalStop ? 0 : 3);
            }
            close(ready[1]);
            char byte;
            EXPECT_EQ(read(ready[0], &byte, 1), 1);
            close(ready[0]);
            // Once the handler is in place, a signal every 10 ms.
            std::optional<int> status = endOfLoopChild(child, true);
            if (!status) {
                ADD_FAILURE() << "the loop went on after SIGTERM";
                continue;
            }
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
        }
    }
}

// A request for attention, or a stop signal, that comes before the loop starts is answered
// at its first instruction rather than lost when the loop sets its limit.
TEST(CoreDecoded, AttentionAskedBeforeTheLoopStartsIsAnswered) {
    installEndlessLoop(endlessLoops[0], 5);
    attended = 0;
    requestAttention();
    runInstructionLoop({1000000, nullptr, attendAndStop});
    EXPECT_EQ(attended, 1);
}

TEST(CoreDecoded, AStopSignalBeforeTheLoopStartsEndsIt) {
    installEndlessLoop(endlessLoops[0], 5);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        catchStopSignals();
        raise(SIGTERM);
        runInstructionLoop();
        _exit(stopSignalCaught() && !machine.fatalStop ? 0 : 3);
    }
    std::optional<int> status = endOfLoopChild(child, false);
    ASSERT_TRUE(status) << "the loop went on after a SIGTERM that came before it";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

// A result reaches each kind of variable: the first and last locals, the stack, and the
// first and last globals.
TEST(CoreDecoded, ResultsReachEveryKindOfVariable) {
    for (int target : {1, 15, 0, 16, 255}) {
        SCOPED_TRACE("variable " + std::to_string(target));
        StoryBuilder story(5);
        Asm code(story);
        code.op("call_1n", {fn("body")});
        code.op("quit");
        code.routine("body", 15);
        code.op("add", {40, 2}, store(var(static_cast<uint8_t>(target))));
        if (target == 0) code.op("pull", {16});
        else code.op("store", {16, var(static_cast<uint8_t>(target))});
        code.op("rtrue");
        code.run(100);
        EXPECT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(globalValue(16), 42);
    }
}

// The branch forms that return: each sense, taken and not, from the specialised handlers.
TEST(CoreDecoded, BranchesThatReturnReturnTheirValue) {
    struct Case {
        const char* name;
        int x, y;
        bool onTrue, returns;
        uint16_t expected;   // g16: the routine's value, 5 when it went on
    } cases[] = {
        {"jl", 1, 2, true, true, 1},   {"jl", 2, 1, true, true, 5},  {"jl", 1, 2, true, false, 0},
        {"jl", 2, 1, false, false, 0}, {"jg", 2, 1, false, true, 5}, {"je", 3, 3, true, true, 1},
        {"je", 3, 4, false, false, 0}, {"test", 3, 1, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.x) + " " + std::to_string(c.y));
        StoryBuilder story(5);
        Asm code(story);
        code.op("call_1s", {fn("body")}, store(g(16)));
        code.op("quit");
        code.routine("body", 2);
        code.op("store", {1, c.x});
        code.op(c.name, {local(1), c.y}, returnIf(c.returns, c.onTrue));
        code.op("ret", {5});
        code.run(100);
        EXPECT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(globalValue(16), c.expected);
        EXPECT_EQ(stackDepth(), 1);
        // And where the plain loop goes on unchecked.
        story.install();
        runFast();
        EXPECT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(globalValue(16), c.expected);
        EXPECT_EQ(stackDepth(), 1);
    }
}

// A returning branch outside every routine stops the story once, as a return there does,
// and the message names the branch, in the plain loop and in the limited one alike.
TEST(CoreDecoded, ABranchThatReturnsWithNoRoutineStopsTheStory) {
    for (bool limited : {false, true}) {
        for (bool onTrue : {true, false}) {
            SCOPED_TRACE(std::string(limited ? "limited" : "plain") + (onTrue ? ", on true" : ", on false"));
            StoryBuilder story(5);
            Asm code(story);
            code.op("jl", {1, 2}, returnIf(true, onTrue));
            uint32_t second = code.op("jl", {2, 1}, returnIf(false, onTrue));
            code.op("quit");
            // The first branch returns when taken on true, the second when taken on false.
            code.link();
            story.install();
            EXPECT_EQ(limited ? runInstructionLoop({100}) : runFast(), onTrue ? 1u : 2u);
            EXPECT_TRUE(machine.fatalStop);
            char expected[80];
            std::snprintf(expected, sizeof expected, "Fatal: return with no routine to return to at 0x%04X",
                          onTrue ? code.start() : second);
            EXPECT_EQ(fatalText(), expected);
        }
    }
}

// A jump to a variable's value: the jump's own offset, read when it runs.
TEST(CoreDecoded, JumpToAVariableOffset) {
    for (bool inLocal : {false, true}) {
        StoryBuilder story(5);
        Asm code(story);
        code.op("call_1n", {fn("body")});
        code.op("quit");
        code.routine("body", 1);
        // jump's offset counts from the end of its own three bytes (a short form with a
        // variable: opcode and variable byte), minus 2; skipping a 5-byte store is 7.
        code.op("store", {inLocal ? 1 : 16, 7});
        code.bytes({0xAC, static_cast<uint8_t>(inLocal ? 1 : 16)});
        code.op("store", {17, large(0x1111)});
        code.op("store", {18, 2});
        code.op("rtrue");
        code.run(100);
        EXPECT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(globalValue(17), 0) << "the store was not skipped";
        EXPECT_EQ(globalValue(18), 2);
    }
}

// Code rewritten while it runs: `add g16 5 -> g16` runs, its constant is rewritten, and
// the loop runs it again, which must add the new constant. Each way a story can write
// memory that holds code is one case; the code lies in dynamic memory, where it may.
TEST(CoreDecoded, RewrittenCodeRunsAsRewritten) {
    struct Case {
        const char* how;
        int version;
        uint16_t constant;   // what the add's constant becomes
    } cases[] = {{"storeb", 5, 9}, {"storew", 5, 9}, {"copy_table", 5, 9}, {"stream 3", 5, 'A'}, {"storeb", 3, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " v" + std::to_string(c.version));
        StoryBuilder story(c.version);
        story.word(header::staticMemory, 0x3000);
        uint32_t source = 0x0600;   // copy_table's source and stream 3's table
        story.byte(source, 9);
        Asm code(story);
        code.label("again");
        uint32_t add = code.op("add", {g(16), 5}, store(g(16)));
        uint32_t constant = add + 2;   // opcode, the variable, then the constant
        code.op("jg", {g(16), 6}, branch("done"));
        std::string how = c.how;
        if (how == "storeb") {
            code.op("storeb", {large(static_cast<uint16_t>(constant)), 0, 9});
        } else if (how == "storew") {
            // The word's first byte is the constant; its second is the store variable.
            code.op("storew", {large(static_cast<uint16_t>(constant)), 0, large(0x0910)});
        } else if (how == "copy_table") {
            code.op("copy_table", {large(static_cast<uint16_t>(source)), large(static_cast<uint16_t>(constant)), 1});
        } else {
            // Stream 3 writes its count word at the table, then the characters: the table
            // starts one word before the constant.
            code.op("output_stream", {3, large(static_cast<uint16_t>(constant - 2))});
            code.op("print_char", {'A'});
            code.op("output_stream", {large(static_cast<uint16_t>(0xFFFD))});
            // The count word overwrote the opcode's variable bytes: put them back.
            code.op("storeb", {large(static_cast<uint16_t>(add)), 0, story.image[add]});
            code.op("storeb", {large(static_cast<uint16_t>(add + 1)), 0, story.image[add + 1]});
        }
        code.op("jump", {to("again")});
        code.label("done");
        code.op("quit");
        code.run(1000);
        EXPECT_FALSE(machine.fatalStop) << fatalText();
        EXPECT_EQ(globalValue(16), 5 + c.constant);
    }
}

// Version 3 object links rewrite code that lies in the object table: insert_obj sets
// object 3's child, which is the constant of an add that runs before and after.
TEST(CoreDecoded, ObjectLinksRewriteCodeInTheTable) {
    StoryBuilder story(3);
    auto entry = [](uint32_t object) { return objectsAt + 53 + 9 * object; };
    auto jumpBytes = [](uint32_t from, uint32_t target) {
        uint16_t offset = static_cast<uint16_t>(target - (from + 3) + 2);
        return std::vector<uint8_t>{0x8C, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)};
    };
    Asm code(story);
    code.op("store", {16, 10});
    code.label("again");
    uint32_t code3 = entry(3) + 4;   // object 3's parent, sibling and child bytes, and on
    std::vector<uint8_t> out = jumpBytes(story.codeCursor(), code3);
    code.bytes({out[0], out[1], out[2]});
    uint32_t after = story.codeCursor();
    code.op("inc", {18});
    code.op("je", {g(18), 1}, branch("first"));
    code.op("quit");
    code.label("first");
    code.op("insert_obj", {2, 3});
    code.op("jump", {to("again")});
    code.link();
    // Object 2: no links. Object 3: `add g16 CHILD -> g17`, then a jump back to `after`.
    story.bytes(entry(2), {0, 0, 0, 0, 0, 0, 0, 0x04, 0x00});
    std::vector<uint8_t> back = jumpBytes(code3 + 4, after);
    story.bytes(entry(3), {0, 0, 0, 0, 0x54, 0x10, 0x00, 0x11, back[0]});
    story.bytes(entry(4), {back[1], back[2]});
    code.run(100);
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(readByte(entry(3) + 6), 2) << "object 3's child";
    EXPECT_EQ(globalValue(17), 10 + 2);
}

// Undo puts back code that the story had rewritten and run, and the old code runs.
TEST(CoreDecoded, UndoPutsBackRewrittenCode) {
    StoryBuilder story(5);
    // The code lies in dynamic memory, which undo keeps.
    story.setCodeCursor(0x0800);
    story.word(0x06, 0x0800);
    Asm code(story);
    code.op("save_undo", {}, store(g(17)));
    code.op("je", {g(17), 2}, branch("restored"));
    code.op("jump", {to("rewrite")});
    code.label("add");
    uint32_t add = code.op("add", {g(16), 5}, store(g(16)));
    code.op("je", {g(18), 0}, branch("first"));
    code.op("quit");
    code.label("first");
    code.op("store", {18, 1});
    code.op("restore_undo", {}, store(g(19)));
    code.op("quit");
    // The first time through, the add runs with 9 for 5, then the turn is undone.
    code.label("rewrite");
    code.op("storeb", {large(static_cast<uint16_t>(add + 2)), 0, 9});
    code.op("jump", {to("add")});
    code.label("restored");
    code.op("jump", {to("add")});
    code.link();
    loaded.storyFile = story.image;   // undo keeps its snapshots against the story file
    code.run(1000);
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    // Undo brought back g16 = 0, g18 = 0 and the constant 5.
    EXPECT_EQ(globalValue(16), 5);
    EXPECT_EQ(globalValue(19), 0) << "the second undo finds none left";
    discardUndo();
    loaded.storyFile.clear();
}

// More instructions than the record pool holds: the pool is emptied and decoding goes on.
// The slot table is ready for every PC from the start, however little of it a story has
// reached: jumps land all over a story of 512 KB, each in another stretch of the table, the
// last on the story's last bytes.
TEST(CoreDecoded, CodeRunsAnywhereInALargeStory) {
    StoryBuilder story(8, 0x80000);
    Asm code(story);
    auto stop = [](size_t i) { return "stop" + std::to_string(i); };
    std::vector<uint32_t> stops;
    for (uint32_t at = 0x2100; at < 0x7FF00; at += 28001) stops.push_back(at);
    code.op("jump", {to(stop(0))});
    for (size_t i = 0; i < stops.size(); ++i) {
        story.setCodeCursor(stops[i]);
        code.label(stop(i));
        code.op("inc", {16});
        code.op("jump", {to(i + 1 < stops.size() ? stop(i + 1) : "end")});
    }
    story.setCodeCursor(0x7FFFC);
    code.label("end");
    code.op("inc", {16});
    code.op("quit");
    code.run(1000);
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(globalValue(16), stops.size() + 1);
}

TEST(CoreDecoded, MoreCodeThanThePoolHolds) {
    const uint32_t adds = 70000;
    StoryBuilder story(8, 0x2000 + adds * 4 + 0x1000);
    Asm code(story);
    code.op("call_vn", {fn("body")});
    code.op("call_vn", {fn("body")});
    code.op("quit");
    code.routine("body");
    for (uint32_t i = 0; i < adds; ++i) code.op("add", {g(16), 1}, store(g(16)));
    code.op("rtrue");
    code.run(2 * adds + 100);
    EXPECT_FALSE(machine.fatalStop) << fatalText();
    EXPECT_EQ(globalValue(16), static_cast<uint16_t>(2 * adds));
}

}  // namespace
