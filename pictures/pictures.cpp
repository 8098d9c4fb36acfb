// The story's pictures. The index is read at open; each picture's chunk is looked at (its
// format and the size its header gives) when the story first asks about it, and decoded
// when first drawn. Whatever keeps a picture from being drawn is said once on standard
// error, and the story goes on without it.
#include "pictures/pictures.h"

#include <errno.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "machine/blorb.h"
#include "machine/story.h"
#include "pictures/decode.h"

namespace velbrin {

namespace {

// All calls share one file-wide state, which openPictures fills with chunk offsets, scaling limits
// and the release number, and closePictures empties. Queries about a picture go through probe,
// which fills in its entry on the first query and returns that same entry later. pictureSize
// multiplies the probed size by scaleFor. picturePixels looks for the exact size in the scaled
// list, and failing that has decoded supply a source and scales it. Both lists move an entry to
// the front when it is used and drop from the back. Nothing locks the state, so calls must not
// overlap.
enum class Format { unknown, png, jpeg, rect };

// openPictures sets only the offset; probe fills in the rest. A picture can exist without being
// drawable: a placeholder, a truncated chunk or a failed decode still reports its size.
struct Picture {
    uint64_t at = 0;          // offset of its chunk
    bool probed = false;      // its chunk has been looked at
    bool exists = false;      // it has a size
    bool drawable = false;    // its bytes are whole and may be decoded
    Format format = Format::unknown;
    uint32_t length = 0;      // of its chunk's data
    int width = 0, height = 0;
};

// A ratio of 0 is no limit.
struct Ratios {
    double standard = 1, minimum = 0, maximum = 0;
};

// The other fields mean something only while present is true; a limit of 0 is no limit.
struct Resolution {
    bool present = false;
    uint32_t width = 0, height = 0;   // the standard window's size
    uint32_t minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    std::map<int, Ratios> ratios;
};

struct Scaled {
    int number = 0;
    DecodedPicture picture;
};

// Kept decoded: the last few pictures at their own size and at the sizes drawn.
constexpr size_t decodedKept = 2, scaledKept = 6;

// The file stays open between calls because chunks are read on demand. Entries are added to the
// map only in openPictures and removed only in closePictures, so the pointers probe returns hold
// in between.
struct PictureState {
    FILE* file = nullptr;
    uint64_t end = 0;
    std::map<int, Picture> pictures;
    Resolution resolution;
    uint16_t release = 0;
    std::deque<Scaled> decoded, scaled;   // the most recent first
} state;

uint32_t bigEndian16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }

// Said once: a picture is looked at once, and not decoded again once it fails.
void tell(int number, const std::string& problem) {
    std::fprintf(stderr, "%s: picture %d is not drawn: %s\n", program_invocation_short_name, number, problem.c_str());
}

// A JPEG's size from its frame header, the markers before it skipped by their lengths.
bool jpegSize(uint64_t from, uint64_t to, int& width, int& height) {
    uint8_t marker[9];
    // The checks against the chunk's end come before the reads, so a damaged JPEG cannot take its
    // size from the chunk that follows.
    if (from + 2 > to || !readAt(state.file, from, marker, 2) || marker[0] != 0xFF || marker[1] != 0xD8) return false;
    for (uint64_t at = from + 2; at + 4 <= to;) {
        if (!readAt(state.file, at, marker, 4) || marker[0] != 0xFF) return false;
        const uint8_t kind = marker[1];
        if (kind == 0xFF) {   // padding before a marker
            ++at;
            continue;
        }
        // C4, C8 and CC lie within the range of the frame markers but are not frames, so they are
        // skipped like other segments.
        const bool frame = kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
        if (frame) {
            // The loop assured only four bytes; a frame header needs nine here: marker, length,
            // precision, then height before width.
            if (at + 9 > to || !readAt(state.file, at, marker, 9)) return false;
            height = static_cast<int>(bigEndian16(marker + 5));
            width = static_cast<int>(bigEndian16(marker + 7));
            return width > 0 && height > 0;
        }
        if (kind == 0xD9 || kind == 0xDA) return false;   // the end, or the data, with no frame before
        // The length counts its own two bytes but not the marker's. A segment at 2 with length 16
        // puts the next marker at 20. Even a length of 0 moves on by 2, so the loop ends.
        at += 2 + bigEndian16(marker + 2);
    }
    return false;
}

// Looks at the picture's chunk once: its format, whether it is whole, the size its header gives.
Picture* probe(int number) {
    // Null means no open file or a number not in the index; a damaged picture still gives its
    // entry, with exists or drawable false.
    auto found = state.pictures.find(number);
    if (!state.file || found == state.pictures.end()) return nullptr;
    Picture& picture = found->second;
    if (picture.probed) return &picture;
    picture.probed = true;
    uint8_t chunk[8];
    if (picture.at + 8 > state.end || !readAt(state.file, picture.at, chunk, sizeof chunk)) {
        tell(number, "its chunk lies outside the Blorb file");
        return &picture;
    }
    picture.length = bigEndian32(chunk + 4);
    const uint64_t data = picture.at + 8;
    // The check above ensures that data is not past the end, so the subtraction cannot wrap. With
    // the end at 1000 and data at 908, a length of 92 is whole and 93 is not; header reads then
    // stop at 1000.
    const bool whole = picture.length <= state.end - data;
    const uint64_t dataEnd = whole ? data + picture.length : state.end;
    uint8_t header[24];
    bool sized = false;
    const char* name = "";
    if (isChunkId(chunk, "PNG ")) {
        picture.format = Format::png;
        name = "PNG";
        static const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // The signature, the IHDR chunk's length and its id fill the first 16 bytes; width and
        // height follow at 16 and 20, so the size is known without decoding.
        sized = data + 24 <= dataEnd && readAt(state.file, data, header, 24) && std::equal(signature, signature + 8, header) &&
                isChunkId(header + 12, "IHDR");
        if (sized) {
            // Capped before the cast so that a side such as 0x80000000 does not turn negative; a
            // side of 0 is refused below.
            picture.width = static_cast<int>(std::min<uint32_t>(bigEndian32(header + 16), 0x7FFFFFFF));
            picture.height = static_cast<int>(std::min<uint32_t>(bigEndian32(header + 20), 0x7FFFFFFF));
            sized = picture.width > 0 && picture.height > 0;
        }
    } else if (isChunkId(chunk, "JPEG")) {
        picture.format = Format::jpeg;
        name = "JPEG";
        sized = jpegSize(data, dataEnd, picture.width, picture.height);
    } else if (isChunkId(chunk, "Rect")) {
        picture.format = Format::rect;
        name = "placeholder";
        // Unlike a PNG or JPEG, a placeholder may have a side of 0, and pictureSize keeps it 0.
        sized = data + 8 <= dataEnd && readAt(state.file, data, header, 8);
        if (sized) {
            picture.width = static_cast<int>(std::min<uint32_t>(bigEndian32(header), 0x7FFFFFFF));
            picture.height = static_cast<int>(std::min<uint32_t>(bigEndian32(header + 4), 0x7FFFFFFF));
        }
    } else {
        char id[8];
        // At most four characters are copied, since the id has no terminating zero; bytes that are
        // not printable ASCII become question marks before they reach standard error.
        std::snprintf(id, sizeof id, "%.4s", reinterpret_cast<const char*>(chunk));
        for (char* c = id; *c; ++c)
            if (static_cast<unsigned char>(*c) < 32 || static_cast<unsigned char>(*c) > 126) *c = '?';
        tell(number, std::string("its format '") + id + "' is not one this program draws");
        return &picture;
    }
    picture.exists = sized;
    // One message at most, the first that applies: a truncated chunk is reported as such even if
    // its header could not be read either.
    if (!whole) tell(number, "it is larger than its chunk in the Blorb file (truncated)");
    else if (!sized) tell(number, std::string("its header gives no size (a damaged ") + name + ")");
    else if (picture.format != Format::rect && picture.length > maxPictureBytes) tell(number, "it is too large");
    picture.drawable = whole && sized && picture.format != Format::rect && picture.length <= maxPictureBytes;
    return &picture;
}

// A window side within the standard window's limits (0: none).
double withinLimits(uint32_t side, uint32_t minimum, uint32_t maximum) {
    double value = side;
    // The maximum is applied last, so it wins if the two limits contradict each other.
    if (minimum && value < minimum) value = minimum;
    if (maximum && value > maximum) value = maximum;
    return value;
}

double scaleFor(int number, int screenWidth, int screenHeight) {
    const Resolution& reso = state.resolution;
    if (!reso.present) return 1;
    double room = 1;   // how much larger the window is than the standard one
    // The tighter side decides, which keeps the proportions. For a 640 by 480 standard window
    // without limits, a 1280 by 720 screen gives 2 and 1.5, so room is 1.5. A picture with a
    // standard ratio of 1 and a maximum of 1.25 is then drawn at 1.25.
    if (reso.width && reso.height && screenWidth > 0 && screenHeight > 0)
        room = std::min(withinLimits(static_cast<uint32_t>(screenWidth), reso.minWidth, reso.maxWidth) / reso.width,
                        withinLimits(static_cast<uint32_t>(screenHeight), reso.minHeight, reso.maxHeight) / reso.height);
    Ratios ratios;
    if (auto found = reso.ratios.find(number); found != reso.ratios.end()) ratios = found->second;
    double scale = ratios.standard * room;
    if (ratios.minimum > 0) scale = std::max(scale, ratios.minimum);
    if (ratios.maximum > 0) scale = std::min(scale, ratios.maximum);
    return scale;
}

double ratioOf(const uint8_t* p) {
    uint32_t numerator = bigEndian32(p), denominator = bigEndian32(p + 4);
    // A zero denominator gives 0, which means no limit for a minimum or maximum; readResolution
    // turns a standard ratio of 0 into 1.
    return denominator ? static_cast<double>(numerator) / denominator : 0;
}

void readResolution(uint64_t at, uint32_t length) {
    constexpr uint32_t headerBytes = 24, entryBytes = 28, maxEntries = 1u << 16;
    if (length < headerBytes) return;
    // Trailing bytes short of an entry are ignored: a length of 80 holds two entries, 79 only one.
    // The cap keeps a false length from asking for a huge buffer.
    const uint32_t entries = std::min((length - headerBytes) / entryBytes, maxEntries);
    std::vector<uint8_t> bytes(headerBytes + static_cast<size_t>(entries) * entryBytes);
    // Nothing in the state has changed yet, so after a failed read present stays false and
    // pictures keep a scale of 1.
    if (!readAt(state.file, at + 8, bytes.data(), bytes.size())) return;
    Resolution& reso = state.resolution;
    reso.present = true;
    reso.width = bigEndian32(&bytes[0]);
    reso.height = bigEndian32(&bytes[4]);
    reso.minWidth = bigEndian32(&bytes[8]);
    reso.minHeight = bigEndian32(&bytes[12]);
    reso.maxWidth = bigEndian32(&bytes[16]);
    reso.maxHeight = bigEndian32(&bytes[20]);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* entry = &bytes[headerBytes + static_cast<size_t>(i) * entryBytes];
        const uint32_t number = bigEndian32(entry);
        if (number > 0xFFFF) continue;
        Ratios ratios{ratioOf(entry + 4), ratioOf(entry + 12), ratioOf(entry + 20)};
        if (ratios.standard <= 0) ratios.standard = 1;
        reso.ratios[static_cast<int>(number)] = ratios;
    }
}

// The picture at its own size, or reduced by the JPEG decoder while still at least
// width by height; null when it cannot be decoded.
const DecodedPicture* decoded(int number, Picture& picture, int width, int height) {
    // Enlarging needs no more than the picture's own pixels: a 320 by 200 picture asked for at 640
    // by 400 wants 320 by 200. Without this, no kept copy would ever be large enough for it.
    const int wantedWidth = std::min(width, picture.width), wantedHeight = std::min(height, picture.height);
    for (auto i = state.decoded.begin(); i != state.decoded.end(); ++i) {
        if (i->number != number || i->picture.width < wantedWidth || i->picture.height < wantedHeight) continue;
        if (i != state.decoded.begin()) {
            // Moved out before the erase destroys the entry; the iterator is invalid afterwards,
            // so the result is taken from the front.
            Scaled kept = std::move(*i);
            state.decoded.erase(i);
            state.decoded.push_front(std::move(kept));
        }
        return &state.decoded.front().picture;
    }
    // The caller has checked drawable, so the length lies within the file and is at most
    // maxPictureBytes.
    std::vector<uint8_t> bytes(picture.length);
    DecodedPicture result;
    bool good = readAt(state.file, picture.at + 8, bytes.data(), bytes.size());
    if (good && picture.format == Format::png) {
        good = decodePng(bytes.data(), bytes.size(), result);
    } else if (good) {
        good = decodeJpeg(bytes.data(), bytes.size(), result,
                          [&](int w, int h) { return w >= wantedWidth && h >= wantedHeight; });
    }
    if (!good) {
        // Later picturePixels calls now stop before decoding, while exists stays true and the size
        // is still reported.
        picture.drawable = false;
        // Widened to 64 bits before multiplying, as two int sides can overflow. The test only
        // chooses the message: 5000 by 4000 is 20000000 pixels, above the limit of 16777216.
        const bool large = static_cast<uint64_t>(picture.width) * picture.height > maxDecodedPixels;
        tell(number,
             large ? "it is too large"
                   : std::string("it cannot be decoded (a damaged ") + (picture.format == Format::png ? "PNG" : "JPEG") + ")");
        return nullptr;
    }
    // A copy still listed here was too small for this request; the new one replaces it, so each
    // picture has one decoded entry.
    std::erase_if(state.decoded, [number](const Scaled& s) { return s.number == number; });
    state.decoded.push_front({number, std::move(result)});
    if (state.decoded.size() > decodedKept) state.decoded.pop_back();
    return &state.decoded.front().picture;
}

}  // namespace

void openPictures() {
    // Closes any earlier file and drops its pictures, so opening again mixes nothing from two
    // stories.
    closePictures();
    const std::string path = storyBlorbFor(loaded.storyPath);
    if (path.empty() || !(state.file = std::fopen(path.c_str(), "rb"))) return;
    state.end = blorbFormEnd(state.file);
    // If a number occurs twice, the later resource's offset replaces the earlier one.
    for (const BlorbResource& resource : blorbResources(state.file, state.end, "Pict"))
        if (resource.number <= 0xFFFF) state.pictures[static_cast<int>(resource.number)].at = resource.at;
    if (state.pictures.empty()) {
        closePictures();
        return;
    }
    forEachChunk(state.file, state.end, [](const uint8_t* id, uint64_t at, uint32_t length) {
        uint8_t release[2];
        // The first resolution chunk that can be read is kept; for the release number, the last
        // one wins.
        if (isChunkId(id, "Reso") && !state.resolution.present) readResolution(at, length);
        else if (isChunkId(id, "RelN") && length >= 2 && readAt(state.file, at + 8, release, 2))
            state.release = static_cast<uint16_t>(bigEndian16(release));
    });
}

void closePictures() {
    if (state.file) std::fclose(state.file);
    state.file = nullptr;
    state.end = 0;
    state.pictures.clear();
    // The sizes and limits may stay, since scaleFor ignores them without present and
    // readResolution overwrites them all.
    state.resolution.present = false;
    state.resolution.ratios.clear();
    state.release = 0;
    state.decoded.clear();
    state.scaled.clear();
}

// Counts the index, including pictures that may later prove damaged or of an unknown format.
int pictureCount() { return static_cast<int>(state.pictures.size()); }

uint16_t pictureRelease() { return state.release; }

// On false, width and height are left as they were.
bool pictureSize(int n, int screenWidth, int screenHeight, int& width, int& height) {
    const Picture* picture = probe(n);
    if (!picture || !picture->exists) return false;
    const double scale = scaleFor(n, screenWidth, screenHeight);
    // A side never vanishes by scaling, nor grows past what a word holds.
    auto scaled = [scale](int side) {
        if (side == 0) return 0;
        return static_cast<int>(std::clamp(std::lround(side * scale), 1l, 0x7FFFl));
    };
    width = scaled(picture->width);
    height = scaled(picture->height);
    return true;
}

bool picturePlaceholder(int n) {
    const Picture* picture = probe(n);
    return picture && picture->exists && picture->format == Format::rect;
}

const uint32_t* picturePixels(int n, int width, int height) {
    Picture* picture = probe(n);
    // The requested size is bounded as well, because enlarging a small picture could otherwise
    // allocate without limit.
    if (!picture || !picture->drawable || width <= 0 || height <= 0 ||
        static_cast<uint64_t>(width) * height > maxDecodedPixels)
        return nullptr;
    for (auto i = state.scaled.begin(); i != state.scaled.end(); ++i) {
        if (i->number != n || i->picture.width != width || i->picture.height != height) continue;
        if (i != state.scaled.begin()) {
            Scaled kept = std::move(*i);
            state.scaled.erase(i);
            state.scaled.push_front(std::move(kept));
        }
        return state.scaled.front().picture.argb.data();
    }
    const DecodedPicture* source = decoded(n, *picture, width, height);
    if (!source) return nullptr;
    // Unlike the decoded list, this one may hold the same picture at several sizes. Dropping the
    // oldest frees its pixels, so a caller must not keep the pointer.
    state.scaled.push_front({n, scalePicture(*source, width, height)});
    if (state.scaled.size() > scaledKept) state.scaled.pop_back();
    return state.scaled.front().picture.argb.data();
}

}  // namespace velbrin
