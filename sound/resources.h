// The sound resources of a Blorb file: which chunk each 'Snd ' entry of the resource index
// names, the 'Loop' chunk's repeats, and the bytes of one sound read when it is wanted.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace velbrin {

enum class SoundKind { sample, music };

struct SoundBytes {
    SoundKind kind = SoundKind::sample;
    std::vector<uint8_t> bytes;   // a whole file of its format, as the audio library reads it
    std::string problem;          // why there are none: the resource is damaged or unknown
};

class SoundResources {
public:
    // Reads the index of the Blorb at path; false when it is no Blorb or names no sound.
    bool open(const std::string& path);
    void close();
    bool empty() const { return chunks.empty(); }
    bool has(uint16_t number) const { return chunks.count(number) != 0; }
    // The 'Loop' chunk's word for the sound: true when it repeats until stopped.
    bool loops(uint16_t number) const;
    SoundBytes read(uint16_t number) const;

private:
    std::vector<uint8_t> modFromSong(const std::vector<uint8_t>& song, std::string& problem) const;

    FILE* file = nullptr;
    uint64_t end = 0;                        // of the IFRS form, within the file
    std::map<uint16_t, uint64_t> chunks;     // sound number -> offset of its chunk
    std::map<uint16_t, uint32_t> loopValues;
};

}  // namespace velbrin
