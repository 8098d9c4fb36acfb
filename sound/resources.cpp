// Blorb sound resources. A chunk is checked against the file before it is read: a length
// that runs past the form is a damaged resource, never a read beyond it.
#include "sound/resources.h"

#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "machine/blorb.h"

namespace velbrin {

namespace {

// Bounds on what a damaged index can make the walk do.
constexpr uint32_t maxChunks = 1u << 16;
constexpr uint32_t maxIndexEntries = 1u << 16;
// No sound of a story is larger; a length beyond it is damage.
constexpr uint32_t maxSoundBytes = 64u << 20;

bool isId(const uint8_t* p, const char* id) { return isChunkId(p, id); }

uint16_t bigEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// An AIFF file's first channel as signed 8-bit samples, as a MOD holds them; empty when
// the file is no AIFF this can read.
std::vector<uint8_t> eightBitSamples(const std::vector<uint8_t>& aiff) {
    // The first twelve bytes are the FORM id, its length and the type, so the walk below starts at
    // 12. The form's own length is not consulted: the vector's size bounds everything.
    if (aiff.size() < 12 || !isId(aiff.data(), "FORM") || !isId(aiff.data() + 8, "AIFF")) return {};
    int channels = 0, bits = 0;
    uint32_t frames = 0;
    const uint8_t* data = nullptr;
    size_t dataLength = 0;
    for (size_t at = 12; at + 8 <= aiff.size();) {
        uint32_t length = bigEndian32(aiff.data() + at + 4);
        // The loop condition keeps at + 8 within the vector, so this subtraction cannot wrap.
        // Adding length to at instead would depend on the width of the sum.
        if (length > aiff.size() - at - 8) break;
        const uint8_t* body = aiff.data() + at + 8;
        if (isId(aiff.data() + at, "COMM") && length >= 8) {
            channels = bigEndian16(body);
            frames = bigEndian32(body + 2);
            bits = bigEndian16(body + 6);
        } else if (isId(aiff.data() + at, "SSND") && length >= 8) {
            uint32_t offset = bigEndian32(body);
            // A sample offset past the chunk leaves data as it was; if no other SSND sets it, the
            // null pointer makes the result empty.
            if (offset <= length - 8) {
                data = body + 8 + offset;
                dataLength = length - 8 - offset;
            }
        }
        // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14. The 64-bit
        // constant keeps a length near 4 GiB from wrapping the sum.
        at += 8ull + length + (length & 1);
    }
    // Channels and bits still at zero mean that no usable COMM was found; the check also keeps
    // frameBytes from being zero in the division below.
    if (channels < 1 || bits < 1 || bits > 32 || !data) return {};
    // Sample points fill whole bytes, so 12-bit stereo takes 2 * 2 = 4 bytes a frame.
    size_t frameBytes = static_cast<size_t>(channels) * ((bits + 7) / 8);
    // The frame count in COMM is only a claim: with 1000 frames declared and 2000 bytes of 4-byte
    // frames, 500 are taken, which keeps the loop inside the chunk.
    size_t count = std::min<size_t>(frames, dataLength / frameBytes);
    std::vector<uint8_t> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = data[i * frameBytes];   // the high byte
    return samples;
}

}  // namespace

// True only when at least one sound was indexed; otherwise the file is closed again and both
// tables are empty. On success the file stays open, since read fetches each sound on demand.
bool SoundResources::open(const std::string& path) {
    close();
    file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    uint8_t form[12];
    if (fseeko(file, 0, SEEK_END) != 0 || !readAt(file, 0, form, sizeof form) || !looksLikeBlorb(form, sizeof form)) {
        close();
        return false;
    }
    fseeko(file, 0, SEEK_END);
    uint64_t fileSize = static_cast<uint64_t>(ftello(file));
    // The smaller of the real size and the size the form declares: a 600-byte file that claims
    // 1000 ends at 600. Both the walk here and read measure chunks against it.
    end = std::min<uint64_t>(fileSize, 8ull + bigEndian32(form + 4));
    uint8_t chunk[8];
    bool indexRead = false;
    uint32_t count = 0;
    for (uint64_t at = 12; at + 8 <= end && count < maxChunks; ++count) {
        if (!readAt(file, at, chunk, sizeof chunk)) break;
        uint32_t length = bigEndian32(chunk + 4);
        uint8_t entry[12];
        // Only the first RIdx counts. The length test comes before (length - 4) / 12 below, which
        // would wrap for a shorter chunk.
        if (isId(chunk, "RIdx") && !indexRead && length >= 4 && readAt(file, at + 8, entry, 4)) {
            indexRead = true;
            // A chunk of 28 bytes has room for (28 - 4) / 12 = 2 entries, whatever count it
            // states.
            uint32_t entries = std::min({bigEndian32(entry), (length - 4) / 12, maxIndexEntries});
            for (uint32_t i = 0; i < entries && readAt(file, at + 12 + 12ull * i, entry, 12); ++i) {
                uint32_t number = bigEndian32(entry + 4);
                // Sounds are keyed by 16 bits, so a larger number is passed over rather than cut
                // down to another sound's. The stored offset is not checked until read uses it.
                if (isId(entry, "Snd ") && number <= 0xFFFF) chunks[static_cast<uint16_t>(number)] = bigEndian32(entry + 8);
            }
        } else if (isId(chunk, "Loop")) {
            for (uint32_t i = 0; i + 8 <= length && i < 8 * maxIndexEntries && readAt(file, at + 8 + i, entry, 8); i += 8) {
                uint32_t number = bigEndian32(entry);
                if (number <= 0xFFFF) loopValues[static_cast<uint16_t>(number)] = bigEndian32(entry + 4);
            }
        }
        at += 8ull + length + (length & 1);
    }
    // A Blorb file that indexes no sounds counts as not opened: close sets file to null, which
    // makes the result false.
    if (chunks.empty()) close();
    return file != nullptr;
}

void SoundResources::close() {
    // Harmless when nothing is open. The value of end may stay behind, because read looks at file
    // first.
    if (file) std::fclose(file);
    file = nullptr;
    chunks.clear();
    loopValues.clear();
}

// A SONG is a MOD without its sample data: each sample's name, "SND" and a number, names
// the AIFF resource that holds it. The MOD is put together with those samples, their
// lengths theirs and their loops kept within them.
std::vector<uint8_t> SoundResources::modFromSong(const std::vector<uint8_t>& song, std::string& problem) const {
    constexpr size_t headerBytes = 1084, sampleHeaders = 20, orderAt = 952, tagAt = 1080;
    if (song.size() < headerBytes) {
        problem = "its SONG is shorter than a MOD's header";
        return {};
    }
    // Four channels unless the tag says otherwise: "6CHN" gives 6 and "16CH" gives 1 * 10 + 6 =
    // 16.
    int channels = 4;
    const uint8_t* tag = song.data() + tagAt;
    if (tag[1] == 'C' && tag[2] == 'H' && tag[3] == 'N' && tag[0] >= '1' && tag[0] <= '9') channels = tag[0] - '0';
    else if (tag[2] == 'C' && (tag[3] == 'H' || tag[3] == 'N') && tag[0] >= '1' && tag[0] <= '3') channels = (tag[0] - '0') * 10 + (tag[1] - '0');
    int patterns = 0;
    // All 128 order entries count, even those past the song's length. A highest entry of 5 means 6
    // patterns, in four channels 6 * 64 * 4 * 4 = 6144 bytes.
    for (size_t i = 0; i < 128; ++i) patterns = std::max(patterns, song[orderAt + i] + 1);
    size_t patternBytes = static_cast<size_t>(patterns) * 64 * 4 * static_cast<size_t>(channels);
    if (song.size() < headerBytes + patternBytes) {
        problem = "its SONG's patterns are cut short";
        return {};
    }
    std::vector<uint8_t> mod(song.begin(), song.begin() + static_cast<std::ptrdiff_t>(headerBytes + patternBytes));
    for (int i = 0; i < 31; ++i) {
        // Taken afresh on each pass, because the insert at the end of the loop can move the
        // vector's storage. The header must be written before that insert.
        uint8_t* header = mod.data() + sampleHeaders + 30 * i;
        // A name that fills all 22 bytes has no terminating zero, hence the bounded length.
        std::string name(reinterpret_cast<const char*>(header), strnlen(reinterpret_cast<const char*>(header), 22));
        std::vector<uint8_t> samples;
        if (name.size() > 3 && name.compare(0, 3, "SND") == 0) {
            unsigned long number = std::strtoul(name.c_str() + 3, nullptr, 10);
            SoundBytes aiff = number <= 0xFFFF && has(static_cast<uint16_t>(number)) ? read(static_cast<uint16_t>(number)) : SoundBytes{};
            samples = eightBitSamples(aiff.bytes);
            // One sample that cannot be resolved refuses the whole song. A sample whose name does
            // not start with "SND" is no error: it goes on with no data and a length of zero.
            if (samples.empty()) {
                problem = "its SONG names " + name + ", which is no AIFF sound";
                return {};
            }
        }
        // MOD lengths are 16-bit counts of two-byte words, so an odd last byte is dropped: 7001
        // bytes become 7000, or 3500 words.
        samples.resize(std::min<size_t>(samples.size() & ~size_t{1}, 2 * 0xFFFFu));
        uint16_t words = static_cast<uint16_t>(samples.size() / 2);
        uint16_t loopStart = std::min(bigEndian16(header + 26), words);
        // With 3500 words, a loop from 3000 for 1000 is cut to 500. A length of 1 is how a MOD
        // marks a sample without a loop, so zero is raised to it.
        uint16_t loopLength = std::min<uint16_t>(bigEndian16(header + 28), static_cast<uint16_t>(words - loopStart));
        if (loopLength < 1) loopLength = 1;
        header[22] = static_cast<uint8_t>(words >> 8);
        header[23] = static_cast<uint8_t>(words);
        header[26] = static_cast<uint8_t>(loopStart >> 8);
        header[27] = static_cast<uint8_t>(loopStart);
        header[28] = static_cast<uint8_t>(loopLength >> 8);
        header[29] = static_cast<uint8_t>(loopLength);
        // Sample data follows the patterns in header order, which is how a player finds it.
        mod.insert(mod.end(), samples.begin(), samples.end());
    }
    return mod;
}

bool SoundResources::loops(uint16_t number) const {
    auto found = loopValues.find(number);
    // A Loop value of zero means repeat until stopped; a sound with no entry does not loop.
    return found != loopValues.end() && found->second == 0;
}

// Failure is reported through problem, with bytes left empty.
SoundBytes SoundResources::read(uint16_t number) const {
    SoundBytes sound;
    auto found = chunks.find(number);
    if (!file || found == chunks.end()) {
        sound.problem = "no such sound";
        return sound;
    }
    uint64_t at = found->second;
    uint8_t chunk[12];
    if (at + 12 > end || !readAt(file, at, chunk, sizeof chunk)) {
        sound.problem = "its chunk lies outside the Blorb file";
        return sound;
    }
    uint32_t length = bigEndian32(chunk + 4);
    // Checked before any buffer is sized from length, so a damaged length cannot ask for
    // gigabytes.
    if (length > maxSoundBytes || at + 8 + length > end) {
        sound.problem = "it is larger than its chunk in the Blorb file (truncated)";
        return sound;
    }
    // An AIFF file is the whole FORM chunk; the other formats are the chunk's data.
    uint64_t from = at + 8;
    uint32_t size = length;
    if (isId(chunk, "FORM") && isId(chunk + 8, "AIFF")) {
        // The eight header bytes are kept because eightBitSamples, like other AIFF readers,
        // expects the data to begin with "FORM".
        from = at;
        size = length + 8;
    } else if (isId(chunk, "OGGV")) {
    } else if (isId(chunk, "MOD ") || isId(chunk, "IT  ") || isId(chunk, "XM  ") || isId(chunk, "S3M ")) {
        sound.kind = SoundKind::music;
    } else if (isId(chunk, "SONG")) {
        std::vector<uint8_t> song(size);
        if (!readAt(file, from, song.data(), size)) {
            sound.problem = "it cannot be read";
            return sound;
        }
        sound.kind = SoundKind::music;
        sound.bytes = modFromSong(song, sound.problem);
        return sound;
    } else {
        char id[32];
        bool form = isId(chunk, "FORM");
        // The id has no terminating zero, so the precision stops at four characters. For a FORM
        // the type at byte 8 is named, as "FORM" alone would tell nothing.
        std::snprintf(id, sizeof id, "'%.4s'", reinterpret_cast<const char*>(form ? chunk + 8 : chunk));
        for (char* c = id; *c; ++c)
            if (static_cast<unsigned char>(*c) < 32 || static_cast<unsigned char>(*c) > 126) *c = '?';
        sound.problem = std::string("its format ") + id + " is not one this program plays";
        return sound;
    }
    sound.bytes.resize(size);
    if (!readAt(file, from, sound.bytes.data(), size)) {
        // A short read may have filled part of the buffer; clearing it keeps half a sound from
        // being handed on.
        sound.bytes.clear();
        sound.problem = "it cannot be read";
    }
    return sound;
}

}  // namespace velbrin
