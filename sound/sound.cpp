// The sound opcode's effects, kept as a model on keyClock; the audio output only plays
// what the model starts and stops.
#include "sound/sound.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>

#include "machine/blorb.h"
#include "machine/state.h"
#include "machine/story.h"
#include "screen/frontend.h"
#include "screen/windows.h"
#include "sound/output.h"
#include "sound/resources.h"

namespace velbrin {

SoundOptions soundOptions;
bool soundEventsPending = false;

namespace {

// A start request: the sound and its operands as the story gave them.
struct Request {
    uint16_t number = 0;
    int level = 8;       // 1 to 8
    int plays = 1;       // in all; 0 forever
    uint16_t routine = 0;
};

struct Channel {
    bool active = false;
    Request sound;
    int64_t started = 0;
    int64_t firstEnd = noDeadline;   // the end of its first play
    int64_t end = noDeadline;        // of its last; noDeadline when it repeats forever
    bool sinceInput = false;         // started since the last keyboard input
    int64_t freeSince = 0;           // when it last stopped or ended
};

struct SoundState {
    std::string program = "velbrin";
    SoundResources resources;
    std::unique_ptr<AudioOutput> output;
    FILE* log = nullptr;
    bool offered = false;
    bool exitHandler = false;
    std::map<uint16_t, int64_t> lengths;   // loaded sounds: one play's milliseconds, -1 unknown
    std::map<uint16_t, SoundKind> kinds;
    std::set<uint16_t> refused;            // damaged or unknown: said once, then silent
    Channel channels[2];                   // the sample, the music
    std::deque<Request> delayed;           // samples waiting for the one before them
    std::deque<Request> routines;          // sounds whose routine is due
    uint64_t instructions = 0;
};

SoundState sound;

Channel& channelOf(SoundKind kind) { return sound.channels[kind == SoundKind::music]; }

void logEvent(const char* event, const Request& r) {
    if (!sound.log) return;
    char repeats[16];
    if (r.plays == 0) std::snprintf(repeats, sizeof repeats, "forever");
    else std::snprintf(repeats, sizeof repeats, "%d", r.plays);
    std::fprintf(sound.log, "instruction %llu time %lld sound %u volume %d repeats %s %s\n",
                 static_cast<unsigned long long>(sound.instructions), static_cast<long long>(keyClock()), r.number,
                 r.level, repeats, event);
    std::fflush(sound.log);
}

void updatePending() {
    soundEventsPending = !sound.delayed.empty() || !sound.routines.empty() ||
                         (sound.channels[0].active && sound.channels[0].end != noDeadline) ||
                         (sound.channels[1].active && sound.channels[1].end != noDeadline);
}

// Loads the sound if it is not loaded; false (said once) when it cannot be played.
bool load(uint16_t number) {
    if (sound.lengths.count(number)) return true;
    if (sound.refused.count(number) || !sound.output) return false;
    // A number the Blorb lacks is no fault of the file: nothing plays.
    if (!sound.resources.has(number)) {
        logEvent("missing", {number, 8, 1, 0});
        return false;
    }
    SoundBytes bytes = sound.resources.read(number);
    int64_t length = -1;
    std::string problem = bytes.problem;
    if (problem.empty() && !sound.output->load(number, bytes.kind, std::move(bytes.bytes), length, problem) && problem.empty())
        problem = "the audio library cannot decode it";
    if (!problem.empty()) {
        sound.refused.insert(number);
        std::fprintf(stderr, "%s: sound %u is not played: %s\n", sound.program.c_str(), number, problem.c_str());
        logEvent("failed", {number, 8, 1, 0});
        return false;
    }
    sound.lengths[number] = length;
    sound.kinds[number] = bytes.kind;
    return true;
}

int libraryVolume(int level) { return level * 128 / 8 * std::clamp(soundOptions.volumePercent, 0, 100) / 100; }

void start(const Request& r, SoundKind kind, int64_t at) {
    Channel& c = channelOf(kind);
    if (c.active) logEvent("replaced", c.sound);
    int64_t length = sound.lengths[r.number];
    c.active = true;
    c.sound = r;
    c.started = at;
    c.firstEnd = length < 0 ? noDeadline : at + length;
    c.end = length < 0 || r.plays == 0 ? noDeadline : at + length * r.plays;
    c.sinceInput = true;
    sound.output->play(r.number, kind, libraryVolume(r.level), r.plays);
    logEvent("started", r);
}

void stopChannel(SoundKind kind) {
    Channel& c = channelOf(kind);
    if (!c.active) return;
    sound.output->stop(kind);
    c.active = false;
    c.freeSince = keyClock();
    logEvent("stopped", c.sound);
}

void stop(uint16_t number) {
    for (SoundKind kind : {SoundKind::sample, SoundKind::music})
        if (number == 0 || channelOf(kind).sound.number == number) stopChannel(kind);
    std::erase_if(sound.delayed, [&](const Request& r) { return number == 0 || r.number == number; });
}

// Operands 3 and 4: the level, the plays (from version 5; in version 3 the 'Loop' chunk
// says) and the routine (from version 5).
Request requestFrom(const OperandSet& args) {
    Request r;
    r.number = args.values[0];
    uint16_t volume = args.count >= 3 ? args.values[2] : 0x00FF;
    int level = volume & 0xFF;
    r.level = level == 0 ? 1 : std::min(level, 8);   // 255 (-1) is the loudest, 8
    if (isVersion5Plus()) {
        int plays = volume >> 8;
        r.plays = plays == 255 ? 0 : std::max(plays, 1);
        if (args.count >= 4) r.routine = args.values[3];
    } else {
        r.plays = sound.resources.loops(r.number) ? 0 : 1;
    }
    return r;
}

void startRequested(const Request& r) {
    if (!load(r.number)) return;
    SoundKind kind = sound.kinds[r.number];
    Channel& c = channelOf(kind);
    // A sample started in the same move as one that has not yet played once waits for it:
    // the version 3 sound story was written for machines that played them one by one. Later
    // stories replace a sample by starting another.
    if (kind == SoundKind::sample && storyVersion() <= 3 &&
        (!sound.delayed.empty() || (c.active && c.sinceInput && c.firstEnd > keyClock()))) {
        sound.delayed.push_back(r);
        logEvent("delayed", r);
        return;
    }
    start(r, kind, keyClock());
}

// Moves the model on to `now`: sounds that have ended finish, and each delayed sample
// starts when the one before it has played once.
void advance(int64_t now) {
    for (bool changed = true; changed;) {
        changed = false;
        for (SoundKind kind : {SoundKind::sample, SoundKind::music}) {
            Channel& c = channelOf(kind);
            if (!c.active || c.end > now) continue;
            c.active = false;
            c.freeSince = c.end;
            sound.output->stop(kind);
            logEvent("finished", c.sound);
            if (c.sound.routine && isVersion5Plus()) sound.routines.push_back(c.sound);
            changed = true;
        }
        Channel& sample = channelOf(SoundKind::sample);
        if (!sound.delayed.empty() && (!sample.active || sample.firstEnd <= now)) {
            int64_t at = sample.active ? sample.firstEnd : sample.freeSince;
            Request next = sound.delayed.front();
            sound.delayed.pop_front();
            start(next, SoundKind::sample, at);
            changed = true;
        }
    }
    updatePending();
}

}  // namespace

void openSounds(const char* program, const std::string& storyPath) {
    if (const char* slash = std::strrchr(program, '/')) program = slash + 1;
    sound.program = program;
    sound.offered = false;
    soundAvailable = false;
    if (!soundOptions.enabled) return;
    std::string blorb = storyBlorbFor(storyPath);
    bool playing = soundOptions.play;
    bool logging = !soundOptions.logPath.empty();
    if (logging && !sound.log) {
        sound.log = std::fopen(soundOptions.logPath.c_str(), "w");
        if (!sound.log) std::fprintf(stderr, "%s: cannot write the sound log '%s'\n", program, soundOptions.logPath.c_str());
    }
    if (blorb.empty() || !sound.resources.open(blorb) || (!playing && !logging)) return;
    std::string problem;
    sound.output = openAudioOutput(!playing, problem);
    if (!sound.output) {
        std::fprintf(stderr, "%s: no sound: %s\n", program, problem.c_str());
        return;
    }
    if (!sound.exitHandler) std::atexit(closeSounds);
    sound.exitHandler = true;
    sound.offered = true;
    soundAvailable = true;
}

void closeSounds() {
    for (Channel& c : sound.channels) c.active = false;
    sound.delayed.clear();
    sound.routines.clear();
    sound.output.reset();
    sound.resources.close();
    sound.lengths.clear();
    sound.kinds.clear();
    if (sound.log) std::fclose(sound.log);
    sound.log = nullptr;
    soundEventsPending = false;
}

bool soundsOffered() { return sound.offered; }

void noteSoundInstructions(uint64_t instructions) { sound.instructions = instructions; }

void soundEffect(const OperandSet& args, uint64_t instructions) {
    if (args.count < 1) return;
    uint16_t number = args.values[0];
    if (number == 1 || number == 2) {
        soundEffect(number);   // the bleeps
        return;
    }
    if (!sound.output) return;
    sound.instructions = instructions;
    advance(keyClock());
    uint16_t effect = args.count >= 2 ? args.values[1] : 2;
    Request r = requestFrom(args);
    switch (effect) {
        case 1:
            if (number != 0 && load(number)) logEvent("prepared", r);
            break;
        case 2:
            if (number != 0) startRequested(r);
            break;
        case 3: stop(number); break;
        case 4:
            if (number == 0) break;
            stop(number);
            if (sound.lengths.erase(number)) {
                sound.output->unload(number);
                sound.kinds.erase(number);
                logEvent("unloaded", r);
            }
            break;
        default: break;
    }
    updatePending();
}

void stopAllSounds() {
    if (!sound.output) return;
    stop(0);
    sound.routines.clear();
    updatePending();
}

void noteKeyboardInput() {
    for (Channel& c : sound.channels) c.sinceInput = false;
}

uint16_t dueSoundRoutine() {
    if (!sound.output) return 0;
    advance(keyClock());
    if (sound.routines.empty() || machine.interruptDepth > 0) return 0;
    Request r = sound.routines.front();
    sound.routines.pop_front();
    logEvent("routine", r);
    updatePending();
    return r.routine;
}

int64_t nextSoundEvent() {
    if (!soundEventsPending) return noDeadline;
    if (!sound.routines.empty() && machine.interruptDepth == 0) return keyClock();
    int64_t next = noDeadline;
    for (const Channel& c : sound.channels)
        if (c.active) next = std::min(next, c.end);
    const Channel& sample = sound.channels[0];
    if (!sound.delayed.empty()) next = std::min(next, sample.active ? sample.firstEnd : keyClock());
    return next;
}

}  // namespace velbrin
