#!/bin/bash
# The window's icon: a Blorb's frontispiece scaled to each size of _NET_WM_ICON and put in
# WM_HINTS as a pixmap and mask; without one (or with a picture that does not decode),
# Velbrin's own icon, the PNGs of doc/icons.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xecho.z5
need_compiled "$STORY"
for tool in python3 xprop; do
    command -v "$tool" >/dev/null 2>&1 || missing "$tool is not installed (scripts/install-deps check brings it)"
done
start_xvfb

# icons.py blorb STORY PICTURE-ID PICTURE-FILE OUT: a Blorb of the story whose Fspc names Pict 1.
# icons.py png W H OUT: a picture of W x H, its left half red, its right half half-transparent blue.
# icons.py property: reads `xprop -f _NET_WM_ICON 32c` output, prints "WxH" and the pixels
#   (ARGB hex, a line each).
# icons.py decode FILE: a PNG's size and pixels the same way (8-bit RGBA, as doc/icons has them).
cat >"$WORK/icons.py" <<'EOF'
import struct, sys, zlib

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

def png(width, height, out):
    rows = b"".join(b"\0" + b"".join(b"\xff\0\0\xff" if x < width // 2 else b"\0\0\xff\x80"
                                      for x in range(width)) for _ in range(height))
    with open(out, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

def iff(kind, data):
    return kind + struct.pack(">I", len(data)) + data + (b"\0" if len(data) % 2 else b"")

def blorb(story, kind, picture, out):
    code = open(story, "rb").read()
    pict = open(picture, "rb").read()
    index_length = 4 + 2 * 12
    at = 12 + 8 + index_length
    fspc = iff(b"Fspc", struct.pack(">I", 1))
    exec_at = at + len(fspc)
    pict_at = exec_at + len(iff(b"ZCOD", code))
    index = struct.pack(">I", 2) + b"Exec" + struct.pack(">II", 0, exec_at) + b"Pict" + struct.pack(">II", 1, pict_at)
    body = b"IFRS" + iff(b"RIdx", index) + fspc + iff(b"ZCOD", code) + iff(kind.encode().ljust(4), pict)
    with open(out, "wb") as f:
        f.write(b"FORM" + struct.pack(">I", len(body)) + body)

def show(width, height, pixels):
    print("%dx%d" % (width, height))
    for p in pixels:
        print("%08x" % p)

def prop():
    text = sys.stdin.read()
    values = [int(v) for v in text.split("=", 1)[1].replace(",", " ").split()]
    while values:
        width, height = values[0], values[1]
        show(width, height, values[2:2 + width * height])
        values = values[2 + width * height:]

def decode(name):
    data = open(name, "rb").read()
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 6
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride, previous, pixels = zlib.decompress(idat), width * 4, bytearray(width * 4), []
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, corner = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1: line[i] = (line[i] + left) & 255
            elif kind == 2: line[i] = (line[i] + up) & 255
            elif kind == 3: line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        pixels += [line[i + 3] << 24 | line[i] << 16 | line[i + 1] << 8 | line[i + 2] for i in range(0, stride, 4)]
        previous = line
    show(width, height, pixels)

command = sys.argv[1]
if command == "png": png(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
elif command == "blorb": blorb(*sys.argv[2:6])
elif command == "property": prop()
elif command == "decode": decode(sys.argv[2])
EOF
icons() { python3 "$WORK/icons.py" "$@"; }

# The icon property of the window as "WxH" lines and pixels, into FILE.
read_icons() {
    xprop -id "$WIN" -notype -f _NET_WM_ICON 32c _NET_WM_ICON | icons property >"$1"
}

# pixel FILE N X Y: the pixel at X Y of the Nth icon (from 1) in FILE.
pixel() {
    awk -v n="$2" -v x="$3" -v y="$4" '/x/ { i++; split($0, s, "x"); w = s[1]; at = 0; next }
        i == n { if (at == y * w + x) print; at++ }' "$1"
}

# The frontispiece, 128 x 64, in a square of each size: centred, its proportions kept, the
# rows above and below transparent; area averaging makes the middle column of the 16-pixel
# icon the blend of red and blue (alpha 0xff and 0x80 each half), premultiplied.
icons png 128 64 "$WORK/picture.png"
icons blorb "$STORY" "PNG" "$WORK/picture.png" "$WORK/pictured.zblorb"
start_velbrin "$WORK/pictured.zblorb"
read_icons "$WORK/icons"
check "frontispiece: the sizes offered" "16x16 32x32 48x48 64x64" "$(grep x "$WORK/icons" | tr '\n' ' ' | sed 's/ $//')"
n=0
for size in 16 32 48 64; do
    n=$((n + 1))
    quarter=$((size / 4))
    check "frontispiece $size: red on the left" ffff0000 "$(pixel "$WORK/icons" $n $quarter $((size / 2)))"
    check "frontispiece $size: blue on the right" 800000ff "$(pixel "$WORK/icons" $n $((size - quarter)) $((size / 2)))"
    check "frontispiece $size: clear above" 00000000 "$(pixel "$WORK/icons" $n $quarter $((quarter - 1)))"
    check "frontispiece $size: clear below" 00000000 "$(pixel "$WORK/icons" $n $quarter $((size - quarter)))"
    check "frontispiece $size: drawn to its last row" ffff0000 "$(pixel "$WORK/icons" $n 0 $((size - quarter - 1)))"
done
# A 3 x 1 picture in 16 pixels, 5 rows high: column 5 takes a third of the red pixel
# (alpha ff) and two thirds of a blue one (alpha 80), blended with their alphas as weights.
icons png 3 1 "$WORK/small.png"
icons blorb "$STORY" "PNG" "$WORK/small.png" "$WORK/small.zblorb"
stop_velbrin
start_velbrin "$WORK/small.zblorb"
read_icons "$WORK/small"
check "a small picture blends where its pixels meet" "aa7f0080" "$(pixel "$WORK/small" 1 5 8)"
check "a small picture is averaged within a pixel" "ffff0000" "$(pixel "$WORK/small" 1 4 8)"
stop_velbrin
start_velbrin "$WORK/pictured.zblorb"
# The WM_HINTS pixmap: the 48-pixel icon, shown where at least half opaque.
check "icon pixmap: red, shown" "48x48 ff0000 1" "$("$PROBE" icon "$WIN" 12 24)"
check "icon pixmap: half-transparent blue, shown" "48x48 0000ff 1" "$("$PROBE" icon "$WIN" 36 24)"
check "icon pixmap: transparent, masked" "48x48 000000 0" "$("$PROBE" icon "$WIN" 12 2)"
stop_velbrin

# Without a frontispiece, and with one that is not a picture, Velbrin's own icon.
printf 'not a picture' >"$WORK/broken.png"
icons blorb "$STORY" "PNG" "$WORK/broken.png" "$WORK/broken.zblorb"
for story in "$STORY" "$WORK/broken.zblorb"; do
    name=$(basename "$story")
    start_velbrin "$story"
    read_icons "$WORK/own"
    for size in 16 32 48 64; do icons decode "$source/doc/icons/velbrin-$size.png"; done >"$WORK/expected"
    cmp -s "$WORK/expected" "$WORK/own" && pass "$name: Velbrin's own icon at every size" ||
        fail "$name: the icon is not doc/icons' ($(grep x "$WORK/own" | tr '\n' ' '))"
    check "$name: its pixmap" "48x48 2b3340 1" "$("$PROBE" icon "$WIN" 30 30)"
    stop_velbrin
done
finish
