# Sound fixtures for the shell tests, sourced after lib.sh: samples made by sox, a small
# MOD written byte by byte, and Blorb files that hold them.
# shellcheck shell=bash

need_sox() {
    command -v sox >/dev/null 2>&1 || missing "sox is not installed (scripts/install-deps check installs it)"
}

# be32 N: N as four bytes, most significant first.
be32() {
    printf "\\$(printf %03o $(($1 >> 24 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))"
    printf "\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 & 255)))"
}

# bytes COUNT VALUE: COUNT bytes of VALUE (0 to 255).
bytes() { head -c "$1" /dev/zero | tr '\000' "\\$(printf %03o "$2")"; }

# make_mod FILE: a four-channel MOD of one sample, a square wave that loops, played on
# channel 1 from row 0 at speed 2 until a pattern break at row 15: 16 rows of 40 ms.
make_mod() {
    {
        printf 'velbrin test'; bytes 8 0                  # title, 20 bytes
        printf 'square'; bytes 16 0                       # sample 1: name
        printf '\000\040\000\100\000\000\000\040'         # 32 words, volume 64, loop 0 + 32
        for _ in $(seq 2 31); do bytes 22 0; printf '\000\000\000\000\000\000\000\001'; done
        printf '\001\177'                                 # one position; 127
        bytes 128 0                                       # the order: pattern 0
        printf 'M.K.'
        # Row 0: C-3 (period 428) with sample 1 on channel 1, speed 2 on channel 2.
        printf '\001\254\020\000\000\000\017\002'; bytes 8 0
        for _ in $(seq 1 14); do bytes 16 0; done
        # Row 15: a pattern break on channel 1 ends the song.
        printf '\000\000\015\000'; bytes 12 0
        for _ in $(seq 16 63); do bytes 16 0; done
        bytes 32 100; bytes 32 156                        # the square wave, signed bytes
    } > "$1"
}

# make_song MOD NAME OUT: the MOD as a Blorb SONG: its sample data left out, sample 1 named
# NAME ("SND" and the number of the AIFF resource that holds it).
make_song() {
    { head -c 20 "$1"; printf '%s' "$2"; bytes $((22 - ${#2})) 0
      tail -c +43 "$1" | head -c $((1084 + 1024 - 42)); } > "$3"
}

# make_sounds DIR: DIR/tone.aiff (0.3 s), DIR/tone.ogg (0.5 s), DIR/song.mod, DIR/long.aiff (2 s).
make_sounds() {
    sox -n -r 22050 -c 1 -b 16 "$1/tone.aiff" synth 0.3 sine 440 vol 0.5 || fail "sox: tone.aiff"
    sox -n -r 22050 -c 1 "$1/tone.ogg" synth 0.5 sine 660 vol 0.5 || fail "sox: tone.ogg"
    sox -n -r 22050 -c 1 -b 16 "$1/long.aiff" synth 2 sine 330 vol 0.5 || fail "sox: long.aiff"
    make_mod "$1/song.mod"
}

# make_blorb OUT ENTRY...: a Blorb of resources, each ENTRY NUMBER:ID:FILE. ID FORM takes
# FILE as a whole chunk (an AIFF file is one); other IDs wrap the file's bytes. Entry
# "zcode:FILE" adds the story as the Exec resource; "loop:NUMBER:VALUE..." a 'Loop'
# chunk; "cut:N" drops the last N bytes of the file.
make_blorb() {
    local out=$1 entry number id file size at count=0 cut=0 loops="" zcode=""
    shift
    local resources=()
    for entry in "$@"; do
        case $entry in
            zcode:*) zcode=${entry#zcode:} ;;
            loop:*) loops=${entry#loop:} ;;
            cut:*) cut=${entry#cut:} ;;
            *) resources+=("$entry"); count=$((count + 1)) ;;
        esac
    done
    [ -n "$zcode" ] && count=$((count + 1))
    local body="$out.body" index="$out.index"
    : > "$body"; : > "$index"
    at=$((12 + 12 + 12 * count))
    if [ -n "$zcode" ]; then
        size=$(stat -c %s "$zcode")
        { printf 'Exec'; be32 0; be32 $at; } >> "$index"
        { printf 'ZCOD'; be32 "$size"; cat "$zcode"; [ $((size % 2)) -eq 1 ] && printf '\000'; } >> "$body"
        at=$((12 + 12 + 12 * count + $(stat -c %s "$body")))
    fi
    for entry in "${resources[@]}"; do
        number=${entry%%:*}; entry=${entry#*:}; id=${entry%%:*}; file=${entry#*:}
        size=$(stat -c %s "$file")
        { printf 'Snd '; be32 "$number"; be32 $at; } >> "$index"
        if [ "$id" = FORM ]; then
            cat "$file" >> "$body"
        else
            { printf '%s' "$id"; be32 "$size"; cat "$file"; } >> "$body"
            size=$((size + 8))
        fi
        [ $((size % 2)) -eq 1 ] && printf '\000' >> "$body"
        at=$((12 + 12 + 12 * count + $(stat -c %s "$body")))
    done
    if [ -n "$loops" ]; then
        local values=(${loops//:/ }) i
        { printf 'Loop'; be32 $((4 * ${#values[@]}))
          for i in "${values[@]}"; do be32 "$i"; done; } >> "$body"
    fi
    size=$(stat -c %s "$body")
    { printf 'FORM'; be32 $((4 + 12 + 12 * count + size)); printf 'IFRS'
      printf 'RIdx'; be32 $((4 + 12 * count)); be32 $count; cat "$index" "$body"; } > "$out"
    rm -f "$body" "$index"
    [ "$cut" -gt 0 ] && truncate -s "-$cut" "$out"
    return 0
}
