// The input is a saved-game file restored into a fixed story. A rejected file must leave
// memory, stack and PC exactly as they were.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/machine.h"
#include "core/story.h"
#include "screen/frontend.h"
#include "tests/fuzz/fuzz_support.h"

using namespace velbrin;

namespace {

constexpr uint32_t startAt = 0x800;

// A version 5 story: 3 blocks of dynamic memory with some content, code that restores
// into the stack and then quits.
std::vector<uint8_t> makeStory() {
    std::vector<uint8_t> s(0x1000, 0);
    s[0] = 5;
    auto word = [&](uint32_t at, uint16_t v) { s[at] = uint8_t(v >> 8); s[at + 1] = uint8_t(v); };
    word(0x06, startAt);
    word(0x08, 0x700);   // dictionary
    word(0x0A, 0x200);   // objects
    word(0x0C, 0x100);   // globals
    word(0x0E, 0x600);   // static memory base: 3 dynamic blocks
    word(0x1A, 0x1000 / 4);
    for (uint32_t a = 0x100; a < 0x600; ++a) s[a] = uint8_t(a * 7);
    s[0x701] = 9;        // empty dictionary, entry length 9
    const uint8_t code[] = {0xBE, 0x01, 0xFF, 0x00, 0xBA};  // restore -> sp; quit
    std::memcpy(&s[startAt], code, sizeof code);
    return s;
}

std::string echoed;

}  // namespace

namespace velbrin::fuzz {
void captureEcho(uint16_t code) { if (code < 256 && echoed.size() < 4096) echoed.push_back(char(code)); }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> story = makeStory();
    fuzz::enterScratchFolder();
    FILE* f = std::fopen("game.sav", "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    fuzz::setKeys("game.sav\r");
    fuzz::loadFromMemory(story.data(), story.size());
    reinitialise(true);
    // A few words on the stack so that a wrong restore of it shows.
    pushWord(0x1234);
    pushWord(0x5678);

    const uint32_t dynamicSize = loaded.loadedDynamicBlocks * blockSize;
    std::vector<uint8_t> memoryBefore(loaded.storyImage, loaded.storyImage + dynamicSize);
    std::vector<uint16_t> stackBefore(valueStack + machine.stackTop, valueStack + stackWords);
    const int topBefore = machine.stackTop, frameBefore = machine.framePointer;
    const uint32_t pcBefore = machine.pc;

    echoed.clear();
    fuzz::echoHook = fuzz::captureEcho;
    runInstructionLoop({1});
    fuzz::echoHook = nullptr;

    if (echoed.find("Wrong Game or Version") != std::string::npos) {
        bool unchanged = std::memcmp(memoryBefore.data(), loaded.storyImage, dynamicSize) == 0 &&
                         machine.stackTop == topBefore - 1 && valueStack[machine.stackTop] == 0 &&
                         machine.framePointer == frameBefore && machine.pc == pcBefore + 4 && !machine.haltRequested &&
                         std::equal(stackBefore.begin(), stackBefore.end(), valueStack + topBefore);
        if (!unchanged) {
            std::fprintf(stderr, "a rejected saved game changed the running game\n");
            std::abort();
        }
    }
    fuzz::unload();
    return 0;
}
