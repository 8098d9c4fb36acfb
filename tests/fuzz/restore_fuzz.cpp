// The input is a saved-game file (native or Quetzal) restored into a fixed story; its first
// byte chooses the story, version 3 or 5. A rejected file must leave memory, stack and PC
// exactly as they were; an accepted one must let the game run on to its end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "loop/loop.h"
#include "machine/state.h"
#include "machine/story.h"
#include "persist/persist.h"
#include "screen/frontend.h"
#include "session/session.h"
#include "tests/fuzz/fuzz_support.h"

using namespace velbrin;

namespace {

constexpr uint32_t startAt = 0x800;
constexpr uint32_t saveAt = 0x810;

// 3 blocks of dynamic memory with some content. The code restores, then quits; a save
// further on is where an accepted file resumes, and the code after it reads memory.
std::vector<uint8_t> makeStory(int version) {
    std::vector<uint8_t> s(0x1000, 0);
    s[0] = static_cast<uint8_t>(version);
    auto word = [&](uint32_t at, uint16_t v) { s[at] = uint8_t(v >> 8); s[at + 1] = uint8_t(v); };
    auto put = [&](uint32_t at, std::initializer_list<uint8_t> bytes) { std::memcpy(&s[at], bytes.begin(), bytes.size()); };
    word(0x02, 7);       // release
    std::memcpy(&s[0x12], "261219", 6);
    word(0x06, startAt);
    word(0x08, 0x700);   // dictionary
    word(0x0A, 0x200);   // objects
    word(0x0C, 0x100);   // globals
    word(0x0E, 0x600);   // static memory base: 3 dynamic blocks
    word(0x1A, static_cast<uint16_t>(version <= 3 ? 0x1000 / 2 : 0x1000 / 4));
    word(0x1C, 0x4321);  // checksum
    for (uint32_t a = 0x100; a < 0x600; ++a) s[a] = uint8_t(a * 7);
    s[0x701] = 9;        // empty dictionary, entry length 9
    if (version <= 3) {
        put(startAt, {0xB6, 0xC2, 0xBA});                   // restore ?(next); quit
        put(saveAt, {0xB5, 0xC2});                          // save ?(next)
    } else {
        put(startAt, {0xBE, 0x01, 0xFF, 0x00, 0xBA});      // restore -> sp; quit
        put(saveAt, {0xBE, 0x00, 0xFF, 0x00});             // save -> sp
    }
    // print_num g0; print_num g1; quit. Nothing that a game's own memory can steer out of
    // the story (a table access, a call): no file could make such code safe.
    put(version <= 3 ? saveAt + 2 : saveAt + 4, {0xE6, 0xBF, 0x10, 0xE6, 0xBF, 0x11, 0xBA});
    return s;
}

std::string echoed;

}  // namespace

namespace velbrin::fuzz {
void captureEcho(uint16_t code) { if (code < 256 && echoed.size() < 4096) echoed.push_back(char(code)); }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> stories[2] = {makeStory(3), makeStory(5)};
    if (size == 0) return 0;
    const std::vector<uint8_t>& story = stories[data[0] & 1];
    fuzz::enterScratchFolder();
    FILE* f = std::fopen("game.sav", "wb");
    if (!f) std::abort();
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    fuzz::setKeys("game.sav\r");
    fuzz::loadFromMemory(story.data(), story.size());
    reinitialise(true);
    // A few words on the stack so that a wrong restore of it shows.
    pushWord(0x1234);
    pushWord(0x5678);
    const bool stores = isVersion4Plus();

    const uint32_t dynamicSize = loaded.loadedDynamicBlocks * blockSize;
    std::vector<uint8_t> memoryBefore(loaded.storyImage, loaded.storyImage + dynamicSize);
    std::vector<uint16_t> stackBefore(valueStack + machine.stackTop, valueStack + stackWords);
    const int topBefore = machine.stackTop, frameBefore = machine.framePointer;
    const uint32_t pcBefore = machine.pc;

    echoed.clear();
    fuzz::echoHook = fuzz::captureEcho;
    runInstructionLoop({1});

    const uint32_t failedAt = pcBefore + (stores ? 4 : 2);
    if (machine.pc == failedAt) {
        bool unchanged = std::memcmp(memoryBefore.data(), loaded.storyImage, dynamicSize) == 0 &&
                         machine.stackTop == topBefore - (stores ? 1 : 0) && (!stores || valueStack[machine.stackTop] == 0) &&
                         machine.framePointer == frameBefore && !machine.haltRequested &&
                         std::equal(stackBefore.begin(), stackBefore.end(), valueStack + topBefore);
        if (!unchanged) {
            std::fprintf(stderr, "a rejected saved game changed the running game\n");
            std::abort();
        }
    } else if (!machine.haltRequested) {
        // Accepted: the game runs on from the save to its quit.
        runInstructionLoop({10000});
        if (machine.fatalStop) {
            std::fprintf(stderr, "an accepted saved game ended the game: %s\n", machine.fatalMessage);
            std::abort();
        }
    }
    fuzz::echoHook = nullptr;
    fuzz::unload();
    return 0;
}
