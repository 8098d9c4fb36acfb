// SDL2_mixer: it decodes AIFF and Ogg Vorbis samples and the tracker formats, and plays
// through PulseAudio, PipeWire or ALSA as the desktop has them; its "disk" and "dummy"
// drivers let the tests run without a sound card.
#include "sound/output.h"

#include <cstdlib>
#include <map>

#ifdef VELBRIN_HAVE_SDL_MIXER
#include <SDL.h>
#include <SDL_mixer.h>
#endif

namespace velbrin {

#ifdef VELBRIN_HAVE_SDL_MIXER

namespace {

constexpr int sampleChannel = 0;

class SdlOutput final : public AudioOutput {
public:
    ~SdlOutput() override {
        Mix_HaltChannel(-1);
        Mix_HaltMusic();
        for (auto& [number, chunk] : chunks) Mix_FreeChunk(chunk);
        for (auto& [number, loaded] : musics) Mix_FreeMusic(loaded.music);
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool load(uint16_t number, SoundKind kind, std::vector<uint8_t> bytes, int64_t& milliseconds, std::string& problem) override {
        unload(number);
        SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        if (kind == SoundKind::sample) {
            Mix_Chunk* chunk = source ? Mix_LoadWAV_RW(source, 1) : nullptr;
            if (!chunk) {
                problem = Mix_GetError();
                return false;
            }
            chunks[number] = chunk;
            int frequency = 0, channels = 0;
            Uint16 format = 0;
            Mix_QuerySpec(&frequency, &format, &channels);
            int64_t frameBytes = int64_t{SDL_AUDIO_BITSIZE(format) / 8} * channels;
            milliseconds = frequency > 0 && frameBytes > 0 ? int64_t{chunk->alen} * 1000 / (frameBytes * frequency) : -1;
            return true;
        }
        // The music reads from the bytes while it plays: they stay with it.
        Mix_Music* music = source ? Mix_LoadMUS_RW(source, 1) : nullptr;
        if (!music) {
            problem = Mix_GetError();
            return false;
        }
        double seconds = Mix_MusicDuration(music);
        milliseconds = seconds > 0 ? static_cast<int64_t>(seconds * 1000) : -1;
        musics[number] = {music, std::move(bytes)};
        return true;
    }

    void unload(uint16_t number) override {
        if (auto found = chunks.find(number); found != chunks.end()) {
            if (playingSample == number) stop(SoundKind::sample);
            Mix_FreeChunk(found->second);
            chunks.erase(found);
        }
        if (auto found = musics.find(number); found != musics.end()) {
            if (playingMusic == number) stop(SoundKind::music);
            Mix_FreeMusic(found->second.music);
            musics.erase(found);
        }
    }

    void play(uint16_t number, SoundKind kind, int volume, int plays) override {
        if (kind == SoundKind::sample) {
            auto found = chunks.find(number);
            if (found == chunks.end()) return;
            Mix_HaltChannel(sampleChannel);
            Mix_VolumeChunk(found->second, volume);
            Mix_PlayChannel(sampleChannel, found->second, plays == 0 ? -1 : plays - 1);
            playingSample = number;
        } else {
            auto found = musics.find(number);
            if (found == musics.end()) return;
            Mix_HaltMusic();
            Mix_VolumeMusic(volume);
            // The music's count is of plays in all.
            Mix_PlayMusic(found->second.music, plays == 0 ? -1 : plays);
            playingMusic = number;
        }
    }

    void stop(SoundKind kind) override {
        if (kind == SoundKind::sample) {
            Mix_HaltChannel(sampleChannel);
            playingSample = -1;
        } else {
            Mix_HaltMusic();
            playingMusic = -1;
        }
    }

private:
    struct LoadedMusic {
        Mix_Music* music;
        std::vector<uint8_t> bytes;
    };
    std::map<uint16_t, Mix_Chunk*> chunks;
    std::map<uint16_t, LoadedMusic> musics;
    int playingSample = -1, playingMusic = -1;
};

}  // namespace

std::unique_ptr<AudioOutput> openAudioOutput(bool discard, std::string& problem) {
    // The dummy driver takes the sound and plays it nowhere, in time as a device would.
    if (discard) setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        problem = SDL_GetError();
        return nullptr;
    }
    Mix_Init(MIX_INIT_OGG | MIX_INIT_MOD);
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        problem = Mix_GetError();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    Mix_AllocateChannels(1);
    return std::make_unique<SdlOutput>();
}

#else

std::unique_ptr<AudioOutput> openAudioOutput(bool, std::string& problem) {
    problem = "this program was built without SDL2_mixer";
    return nullptr;
}

#endif

}  // namespace velbrin
