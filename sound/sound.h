// Sounds beyond the two bleeps: the story's Blorb resources through the audio output, one
// sample and one music at a time, their repeats, the delay of samples started in one
// move, completion routines, and a log of each event.
//
// Time is the front end's keyClock: a sound's end is its start plus its length times its
// plays, so velbrin-batch, whose clock moves only by its input, repeats a run exactly.
#pragma once
#include <cstdint>
#include <string>

namespace velbrin {

struct OperandSet;

struct SoundOptions {
    bool enabled = true;       // off: no sound but the bleeps, and the header offers none
    bool play = true;          // false: decode and time the sounds, play them nowhere
    int volumePercent = 100;   // of the library's full volume, which the story's level 8 is
    std::string logPath;       // one line per sound event, when not empty
};
extern SoundOptions soundOptions;

// Finds the story's sounds (in its Blorb, or in the Blorb beside a bare story file) and,
// when it has some, opens the output. Before loadStory, whose header then offers sounds
// only when there are sounds and an output (or a log) for them. A problem is one message
// on standard error, after `program: `; the story then plays on silent.
void openSounds(const char* program, const std::string& storyPath);
// Stops every sound and closes the output and the log. Also run at exit, so that no sound
// outlives the program however it ends.
void closeSounds();
// Whether the header offers sounds beyond the bleeps.
bool soundsOffered();

// The sound_effect opcode. instructions: the count of the instruction, for the log.
void soundEffect(const OperandSet& args, uint64_t instructions);
// Restart, restore and undo stop every sound; no routine of theirs runs.
void stopAllSounds();
// A line or key was read: a sample started from now on waits for no earlier one.
void noteKeyboardInput();
// For the log: the count of the instruction running (a read's, the loop's).
void noteSoundInstructions(uint64_t instructions);

// True while anything may fall due: a sound with an end, a delayed sample, a routine to
// run. The loop looks at it only on its slow path.
extern bool soundEventsPending;
// Does what has fallen due by keyClock (delayed samples start, finished sounds end) and
// returns the next completion routine to call, 0 for none. None is given while an
// interrupt routine runs: it waits for the next call after it.
uint16_t dueSoundRoutine();
// The keyClock time at which dueSoundRoutine has something to do; noDeadline for never.
int64_t nextSoundEvent();

}  // namespace velbrin
