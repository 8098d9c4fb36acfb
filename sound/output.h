// The audio library behind one small interface: one sample and one music at a time. The
// rest of the sound code keeps time itself (on keyClock), so it needs no device to run.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/resources.h"

namespace velbrin {

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Decodes a sound for later plays; false, with the library's reason, when it cannot.
    // milliseconds is how long one play lasts, -1 when the library cannot tell.
    virtual bool load(uint16_t number, SoundKind kind, std::vector<uint8_t> bytes, int64_t& milliseconds, std::string& problem) = 0;
    virtual void unload(uint16_t number) = 0;
    // Plays a loaded sound, replacing the one of its kind: volume 0 to 128, plays 0 forever.
    virtual void play(uint16_t number, SoundKind kind, int volume, int plays) = 0;
    virtual void stop(SoundKind kind) = 0;
};

// The library's output: to the desktop's sound server, or where SDL_AUDIODRIVER says; with
// discard set, to no device at all (the sounds are decoded and timed, never heard). Null
// with the reason when no output opens.
std::unique_ptr<AudioOutput> openAudioOutput(bool discard, std::string& problem);

}  // namespace velbrin
