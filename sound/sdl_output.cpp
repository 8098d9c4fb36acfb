// SDL2_mixer: it decodes AIFF and Ogg Vorbis samples and the tracker formats, and plays
// through PulseAudio, PipeWire or ALSA as the desktop has them; its "disk" and "dummy"
// drivers let the tests run without a sound card. The library (and the many it brings) is
// loaded only when a story has sounds to play: a run without them pays nothing for it.
#include "sound/output.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>

#ifdef VELBRIN_HAVE_SDL_MIXER
#include <SDL.h>
#include <SDL_mixer.h>
#endif

namespace velbrin {

#ifdef VELBRIN_HAVE_SDL_MIXER

namespace {

// Expanded twice, once to declare a pointer for each name and once to look it up. A function
// called through `mix` has to be listed here, and one that the library lacks makes the whole load
// fail.
#define VELBRIN_MIXER_FUNCTIONS(X)                                                              \
    X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_GetError) X(SDL_RWFromConstMem) X(Mix_Init) \
    X(Mix_Quit) X(Mix_OpenAudio) X(Mix_CloseAudio) X(Mix_AllocateChannels) X(Mix_QuerySpec)     \
    X(Mix_LoadWAV_RW) X(Mix_FreeChunk) X(Mix_LoadMUS_RW) X(Mix_FreeMusic) X(Mix_MusicDuration) \
    X(Mix_VolumeChunk) X(Mix_PlayChannelTimed) X(Mix_HaltChannel) X(Mix_VolumeMusic)            \
    X(Mix_PlayMusic) X(Mix_HaltMusic)

// The library's functions, found in it once it is loaded.
struct Mixer {
// decltype takes the signature from the SDL headers without evaluating the name, so calls are
// type-checked yet nothing has to be linked.
#define VELBRIN_MIXER_POINTER(name) decltype(&::name) name = nullptr;
    VELBRIN_MIXER_FUNCTIONS(VELBRIN_MIXER_POINTER)
#undef VELBRIN_MIXER_POINTER
};
Mixer mix;

// Fills a local table and copies it to `mix` only when every name was found, so `mix` is either
// all null or complete. After a success the handle is kept and later calls return at once; after a
// failure the next call tries again.
bool loadMixer(std::string& problem) {
    static void* library = nullptr;
    if (library) return true;
    void* handle = dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, which must not be appended to a std::string.
        const char* why = dlerror();
        problem = std::string("SDL2_mixer cannot be loaded: ") + (why ? why : "not found");
        return false;
    }
    Mixer found;
#define VELBRIN_MIXER_FIND(name)                                                      \
    found.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));           \
    if (!found.name) {                                                                \
        problem = "SDL2_mixer lacks " #name;                                          \
        dlclose(handle);                                                              \
        return false;                                                                 \
    }
    VELBRIN_MIXER_FUNCTIONS(VELBRIN_MIXER_FIND)
#undef VELBRIN_MIXER_FIND
    mix = found;
    library = handle;
    return true;
}

constexpr int sampleChannel = 0;

// Made only by openAudioOutput once the device is open, since every method, the destructor
// included, calls through `mix` without checking its pointers.
class SdlOutput final : public AudioOutput {
public:
    // Playback halts before anything is freed, and the device closes after that. The bytes behind
    // each music are members, destroyed after this body, so they outlast Mix_FreeMusic.
    ~SdlOutput() override {
        mix.Mix_HaltChannel(-1);
        mix.Mix_HaltMusic();
        for (auto& [number, chunk] : chunks) mix.Mix_FreeChunk(chunk);
        for (auto& [number, loaded] : musics) mix.Mix_FreeMusic(loaded.music);
        mix.Mix_CloseAudio();
        mix.Mix_Quit();
        mix.SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool load(uint16_t number, SoundKind kind, std::vector<uint8_t> bytes, int64_t& milliseconds, std::string& problem) override {
        // Storing over an existing entry would leak its chunk or music. The old sound is gone even
        // if the new one then fails to load.
        unload(number);
        SDL_RWops* source = mix.SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
        if (kind == SoundKind::sample) {
            Mix_Chunk* chunk = source ? mix.Mix_LoadWAV_RW(source, 1) : nullptr;
            if (!chunk) {
                problem = mix.SDL_GetError();
                return false;
            }
            chunks[number] = chunk;
            int frequency = 0, channels = 0;
            Uint16 format = 0;
            mix.Mix_QuerySpec(&frequency, &format, &channels);
            // The chunk is already converted to the output format, so its length in bytes gives
            // the time. At 44100 Hz, 16-bit stereo, a frame is 4 bytes, and 352800 bytes make
            // 352800 * 1000 / 176400 = 2000 ms. The 64-bit arithmetic keeps the product from
            // overflowing.
            int64_t frameBytes = int64_t{SDL_AUDIO_BITSIZE(format) / 8} * channels;
            milliseconds = frequency > 0 && frameBytes > 0 ? int64_t{chunk->alen} * 1000 / (frameBytes * frequency) : -1;
            return true;
        }
        // The music reads from the bytes while it plays: they stay with it.
        Mix_Music* music = source ? mix.Mix_LoadMUS_RW(source, 1) : nullptr;
        if (!music) {
            problem = mix.SDL_GetError();
            return false;
        }
        double seconds = mix.Mix_MusicDuration(music);
        // An unknown duration is not positive and becomes -1, for which the model in sound.cpp
        // sets no end.
        milliseconds = seconds > 0 ? static_cast<int64_t>(seconds * 1000) : -1;
        // Moving the vector hands over its buffer without copying, so the address the music reads
        // from stays valid.
        musics[number] = {music, std::move(bytes)};
        return true;
    }

    void unload(uint16_t number) override {
        if (auto found = chunks.find(number); found != chunks.end()) {
            if (playingSample == number) stop(SoundKind::sample);
            mix.Mix_FreeChunk(found->second);
            chunks.erase(found);
        }
        if (auto found = musics.find(number); found != musics.end()) {
            if (playingMusic == number) stop(SoundKind::music);
            // Freed before the erase, which releases the bytes it reads from.
            mix.Mix_FreeMusic(found->second.music);
            musics.erase(found);
        }
    }

    void play(uint16_t number, SoundKind kind, int volume, int plays) override {
        if (kind == SoundKind::sample) {
            auto found = chunks.find(number);
            if (found == chunks.end()) return;
            mix.Mix_HaltChannel(sampleChannel);
            mix.Mix_VolumeChunk(found->second, volume);
            // The mixer counts repeats after the first play: 1 play gives 0, 3 give 2, and 0
            // (forever) gives -1. The last -1 sets no time limit.
            mix.Mix_PlayChannelTimed(sampleChannel, found->second, plays == 0 ? -1 : plays - 1, -1);
            playingSample = number;
        } else {
            auto found = musics.find(number);
            if (found == musics.end()) return;
            mix.Mix_HaltMusic();
            mix.Mix_VolumeMusic(volume);
            // The music's count is of plays in all.
            mix.Mix_PlayMusic(found->second.music, plays == 0 ? -1 : plays);
            playingMusic = number;
        }
    }

    void stop(SoundKind kind) override {
        if (kind == SoundKind::sample) {
            mix.Mix_HaltChannel(sampleChannel);
            playingSample = -1;
        } else {
            mix.Mix_HaltMusic();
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
    // -1 means none; int holds it beside every uint16_t number, 0 included.
    int playingSample = -1, playingMusic = -1;
};

}  // namespace

std::unique_ptr<AudioOutput> openAudioOutput(bool discard, std::string& problem) {
    // The dummy driver takes the sound and plays it nowhere, in time as a device would.
    if (!loadMixer(problem)) return nullptr;
    // SDL picks its driver when the audio subsystem starts, so this has to come first; the 1
    // overrides a driver already set in the environment.
    if (discard) setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (mix.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        problem = mix.SDL_GetError();
        return nullptr;
    }
    mix.Mix_Init(MIX_INIT_OGG | MIX_INIT_MOD);
    if (mix.Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        problem = mix.SDL_GetError();
        mix.Mix_Quit();
        mix.SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // One channel is enough, as samples play only on sampleChannel, each replacing the last; music
    // has its own path in the mixer.
    mix.Mix_AllocateChannels(1);
    return std::make_unique<SdlOutput>();
}

#else

// Null with a reason, as when the library cannot be loaded, so openSounds reports both alike and
// the story runs on silent.
std::unique_ptr<AudioOutput> openAudioOutput(bool, std::string& problem) {
    problem = "this program was built without SDL2_mixer";
    return nullptr;
}

#endif

}  // namespace velbrin
