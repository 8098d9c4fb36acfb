// Completion routines between instructions: a story that runs on without input has its
// sound's routine called once the sound has played all its repeats, on the clock the front
// end keeps (here the test front end's, moved on at each attention), and never after a stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "loop/loop.h"
#include "machine/state.h"
#include "sound/sound.h"
#include "tests/support/assembler.h"
#include "tests/support/story_builder.h"
#include "tests/support/test_frontend.h"

namespace velbrin {
namespace {

using namespace test;

void putBig(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An AIFF chunk of 8-bit mono at 8000 Hz (the rate as an 80-bit float: 2^12 * 1.953125).
std::vector<uint8_t> aiff(uint32_t frames) {
    std::vector<uint8_t> out = {'F', 'O', 'R', 'M'};
    putBig(out, 4 + 26 + 16 + frames + (frames & 1), 4);
    for (char c : std::string("AIFFCOMM")) out.push_back(static_cast<uint8_t>(c));
    putBig(out, 18, 4);
    putBig(out, 1, 2);
    putBig(out, frames, 4);
    putBig(out, 8, 2);
    for (uint8_t b : {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}) out.push_back(b);
    for (char c : std::string("SSND")) out.push_back(static_cast<uint8_t>(c));
    putBig(out, 8 + frames, 4);
    putBig(out, 0, 4);   // offset
    putBig(out, 0, 4);   // block size
    for (uint32_t i = 0; i < frames; ++i) out.push_back((i / 10) % 2 ? 0x40 : 0xC0);
    if (frames & 1) out.push_back(0);
    return out;
}

// A Blorb of sound 3, as a file the sound module opens as the story's own.
std::string writeBlorb(uint32_t frames) {
    std::vector<uint8_t> sound = aiff(frames);
    std::vector<uint8_t> out = {'F', 'O', 'R', 'M'};
    putBig(out, 4 + 8 + 16 + static_cast<uint32_t>(sound.size()), 4);
    for (char c : std::string("IFRSRIdx")) out.push_back(static_cast<uint8_t>(c));
    putBig(out, 16, 4);
    putBig(out, 1, 4);
    for (char c : std::string("Snd ")) out.push_back(static_cast<uint8_t>(c));
    putBig(out, 3, 4);
    putBig(out, 12 + 8 + 16, 4);
    out.insert(out.end(), sound.begin(), sound.end());
    std::string path = ::testing::TempDir() + "sound_routines_" + std::to_string(getpid()) + ".blb";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
    return path;
}

// Each attention: 50 ms pass, and the loop is asked again before its next instruction.
void timePasses() {
    testfe::clockMs += 50;
    requestAttention();
}

struct Case {
    const char* name;
    bool stopped;           // the story stops the sound before it ends
    uint16_t calls;         // the routine's calls that g17 counts
};

TEST(SoundRoutines, RunBetweenInstructionsOnceTheSoundHasEnded) {
    const std::string blorb = writeBlorb(1600);   // 0.2 s
    for (const Case& c : {Case{"played twice", false, 1}, Case{"stopped", true, 0}}) {
        SCOPED_TRACE(c.name);
        testfe::reset();
        soundOptions = {};
        soundOptions.play = false;
        soundOptions.logPath = ::testing::TempDir() + "sound_routines.log";
        openSounds("sound_routines_test", blorb);
        ASSERT_TRUE(soundsOffered());

        StoryBuilder story(5);
        Asm a(story);
        // Sound 3 at level 8, two plays, then 400 rounds of a loop that reads no input.
        a.op("sound_effect", {3, 2, large(0x0208), fn("finished")});
        if (c.stopped) a.op("sound_effect", {3, 3});
        a.op("store", {16, large(400)});
        a.label("spin");
        a.op("dec_chk", {16, 0}, branchIfNot("spin"));
        a.op("quit");
        a.routine("finished");
        a.op("inc", {17});
        a.op("rtrue");
        a.link();
        story.install();
        requestAttention();
        runInstructionLoop({100000, nullptr, timePasses});
        EXPECT_FALSE(machine.fatalStop);
        EXPECT_GE(testfe::clockMs, 400) << "the story ran for less time than the sound lasts";
        EXPECT_EQ(globalValue(17), c.calls);
        closeSounds();
    }
    soundOptions = {};
    std::remove(blorb.c_str());
}

}  // namespace
}  // namespace velbrin
