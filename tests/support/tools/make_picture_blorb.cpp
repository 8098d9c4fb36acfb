// make_picture_blorb OUT ENTRY...: a Blorb with pictures for the shell tests, built with
// tests/support/blorb_builder.h. Each ENTRY:
//   zcode:FILE                        the story, as the Exec resource
//   png:N:WxH:COLOUR[:COLOUR]         picture N, one colour, or the first in its left half
//   jpeg:N:WxH:COLOUR[:COLOUR]        the same as a JPEG
//   rect:N:WxH                        a placeholder
//   chunk:N:ID:FILE                   picture N as chunk ID (4 characters) holding FILE
//   reso:W:H:MINW:MINH:MAXW:MAXH      the Reso chunk (0: no limit)
//   ratio:N:NUM/DEN:MIN/DEN:MAX/DEN   picture N's entry in it (0/0: no limit)
//   release:N                         the RelN chunk
//   cut:N                             the last N bytes left off the file
// Colours are AARRGGBB in hexadecimal (FFFF0000 is opaque red, 0 transparent).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/blorb_builder.h"

namespace {

using velbrin::test::BlorbBuilder;
using velbrin::test::ResoEntry;

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    // An empty part between two separators is kept, but a separator at the very end adds none:
    // "rect::4x2" gives three parts, "rect:1:" two. The part counts checked in main() rely on
    // this.
    for (std::string part; std::getline(in, part, by);) parts.push_back(part);
    return parts;
}

// Ends the program with status 2. The output is written after the last entry has been read, so a
// refused entry leaves OUT as it was.
[[noreturn]] void refuse(const std::string& entry) {
    std::fprintf(stderr, "make_picture_blorb: cannot read the entry '%s'\n", entry.c_str());
    std::exit(2);
}

uint32_t number(const std::string& text, const std::string& entry, int base = 10) {
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, base);
    // The whole text must be digits of the base: "12x" stops at the 'x'. Empty text needs its own
    // check, because strtoul then leaves `end` on the terminating zero, as it does after a good
    // number.
    if (text.empty() || *end) refuse(entry);
    return static_cast<uint32_t>(value);
}

std::vector<uint8_t> fileBytes(const std::string& path, const std::string& entry) {
    std::ifstream in(path, std::ios::binary);
    if (!in) refuse(entry);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_picture_blorb OUT ENTRY...\n");
        return 2;
    }
    BlorbBuilder blorb;
    // The Reso values and the ratios go to the builder in one call after the loop, so ratio
    // entries may stand before the reso entry they belong to.
    std::vector<uint32_t> reso;
    std::vector<ResoEntry> ratios;
    for (int i = 2; i < argc; ++i) {
        const std::string entry = argv[i];
        const std::vector<std::string> p = split(entry, ':');
        const std::string& kind = p[0];
        auto size = [&](const std::string& text, int& width, int& height) {
            std::vector<std::string> sides = split(text, 'x');
            // Exactly two sides: "320x200" gives width 320 and height 200, while "320" and
            // "320x200x1" are refused.
            if (sides.size() != 2) refuse(entry);
            width = static_cast<int>(number(sides[0], entry));
            height = static_cast<int>(number(sides[1], entry));
        };
        auto fraction = [&](const std::string& text, uint32_t& num, uint32_t& den) {
            std::vector<std::string> parts = split(text, '/');
            if (parts.size() != 2) refuse(entry);
            num = number(parts[0], entry);
            den = number(parts[1], entry);
        };
        // An entry must match both its kind and its number of parts, or it falls through to
        // refuse() at the end of the chain. A file name that contains a colon splits into more
        // parts and is refused as well.
        if (kind == "zcode" && p.size() == 2) {
            blorb.zcode(fileBytes(p[1], entry));
        } else if ((kind == "png" || kind == "jpeg") && (p.size() == 4 || p.size() == 5)) {
            int width = 0, height = 0;
            size(p[2], width, height);
            // With a single colour both halves get the same one, which makes a plain picture.
            const uint32_t left = number(p[3], entry, 16), right = p.size() == 5 ? number(p[4], entry, 16) : left;
            std::vector<uint32_t> pixels = velbrin::test::halvesPicture(width, height, left, right);
            if (kind == "png") blorb.png(number(p[1], entry), width, height, pixels);
            else blorb.jpeg(number(p[1], entry), width, height, pixels);
        } else if (kind == "rect" && p.size() == 3) {
            int width = 0, height = 0;
            size(p[2], width, height);
            blorb.placeholder(number(p[1], entry), static_cast<uint32_t>(width), static_cast<uint32_t>(height));
        } else if (kind == "chunk" && p.size() == 4 && p[2].size() == 4) {
            // The chunk ID must be exactly four characters long, blanks included.
            blorb.picture(number(p[1], entry), p[2].c_str(), fileBytes(p[3], entry));
        } else if (kind == "reso" && p.size() == 7) {
            // A later reso entry replaces an earlier one, whereas ratio entries add up.
            reso.clear();
            for (size_t k = 1; k < 7; ++k) reso.push_back(number(p[k], entry));
        } else if (kind == "ratio" && p.size() == 5) {
            // The entry starts with the picture's number and six zeros, which the three fractions
            // below fill in pairs.
            ResoEntry e{number(p[1], entry), 0, 0, 0, 0, 0, 0};
            fraction(p[2], e.ratioNum, e.ratioDen);
            fraction(p[3], e.minNum, e.minDen);
            fraction(p[4], e.maxNum, e.maxDen);
            ratios.push_back(e);
        } else if (kind == "release" && p.size() == 2) {
            blorb.release(static_cast<uint16_t>(number(p[1], entry)));
        } else if (kind == "cut" && p.size() == 2) {
            blorb.cut(number(p[1], entry));
        } else {
            refuse(entry);
        }
    }
    // When reso isn't empty it holds exactly six values, in the order of the entry: width, height,
    // the two minimums, the two maximums.
    if (!reso.empty()) blorb.reso(reso[0], reso[1], reso[2], reso[3], reso[4], reso[5], ratios);
    else if (!ratios.empty()) refuse("ratio without reso");
    try {
        // A failure thrown while the file is written ends with status 1, apart from the 2 for a
        // bad command line.
        blorb.write(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_picture_blorb: %s\n", e.what());
        return 1;
    }
    return 0;
}
