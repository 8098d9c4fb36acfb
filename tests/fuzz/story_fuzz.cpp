// The input is a story file, forced to a version byte of 1 to 8 unless it is a Blorb, run
// with a fixed key script and an instruction budget.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "loop/loop.h"
#include "machine/state.h"
#include "session/session.h"
#include "tests/fuzz/fuzz_support.h"

using namespace velbrin;

static constexpr uint64_t instructionBudget = 200000;
static constexpr auto timeBudget = std::chrono::milliseconds(50);
static const char keys[] =
    "look\rtake all\rinventory\r\x02\x02x\x01\x05\x0b\x15north\r\x10\r\x0e\rsave\rsaved\r"
    "restore\rsaved\rundo\rscript\rtranscript\rq\ry\r";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 19)) return -1;
    fuzz::enterScratchFolder();
    std::vector<uint8_t> story(data, data + size);
    // Blorb files stay as they are; anything else gets a version of 1 to 8.
    if (size < 4 || std::memcmp(data, "FORM", 4) != 0) story[0] = static_cast<uint8_t>(1 + (story[0] + 7) % 8);
    fuzz::setKeys(keys);
    fuzz::loadFromMemory(story.data(), story.size());
    reinitialise(true);
    // Some single instructions are legitimately costly (a restart reads every dynamic block,
    // a full-screen print_table writes 12800 cells): the budget is also one of time, so that
    // a story made of nothing else counts as slow rather than hung. Such stories took most
    // of the fuzzer's time at a 2-second limit, and still did at a quarter of a second (one
    // input in eight of the kept corpus ran to it); a twentieth of a second still runs many
    // of them, and triples the inputs tried per second.
    auto start = std::chrono::steady_clock::now();
    for (uint64_t done = 0; done < instructionBudget && !machine.haltRequested;) {
        done += runInstructionLoop({100});
        if (std::chrono::steady_clock::now() - start > timeBudget) break;
    }
    fuzz::unload();
    return 0;
}
