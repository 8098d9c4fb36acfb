#!/bin/bash
# What cannot be played gives one message on standard error, and the story plays on
# silent: no audio device, a sound whose chunk runs past the end of its Blorb, and one in
# a format that no library here plays. None stops the run or changes its text.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/sound_lib.sh"
need_batch
need_compiled "$stories/sound.z5"
need_sox
make_work

make_sounds "$work"
printf 'RIFF....WAVEfmt ' > "$work/riff.wav"
for story in nodevice truncated unknown; do cp "$stories/sound.z5" "$work/$story.z5"; done
make_blorb "$work/nodevice.blb" "3:FORM:$work/tone.aiff"
make_blorb "$work/unknown.blb" "3:FORM:$work/tone.aiff" "8:WAVE:$work/riff.wav"
# The last sound's chunk says it is longer than the bytes left of the file.
make_blorb "$work/truncated.blb" "3:FORM:$work/tone.aiff" "9:FORM:$work/long.aiff" cut:1000

# messages NAME PATTERN: standard error holds exactly one line, and it matches PATTERN.
messages() {
    local lines
    lines=$(grep -v '^CRITICAL' "$work/$1.err" | wc -l)
    [ "$lines" -eq 1 ] || { fail "$1: $lines lines on standard error, expected one:"; cat "$work/$1.err"; }
    grep -q -- "$2" "$work/$1.err" || fail "$1: standard error lacks '$2'"
}

# The sound played twice and sound 3, which is sound, afterwards: the story goes on.
input='9 2 8 1 1\n8 2 8 1 1\n9 2 8\n8 2 8\n3 2 8 1 1\n....\nt\n'
SDL_AUDIODRIVER=no-such-driver play nodevice "$input" --sound --wait-char . "$work/nodevice.z5"
messages nodevice "velbrin-batch: no sound: "
has nodevice "Flags 2 sound bit: 0"
lacks nodevice "[Sound routine"

play truncated "$input" --wait-char . --sound-log "$work/truncated.log" "$work/truncated.z5"
messages truncated "velbrin-batch: sound 9 is not played: .*larger than its chunk"
has truncated "[Sound routine 1]"
grep -q 'sound 9 .* failed$' "$work/truncated.log" || fail "truncated: the log names the failure"

play unknown "$input" --wait-char . --sound-log "$work/unknown.log" "$work/unknown.z5"
messages unknown "velbrin-batch: sound 8 is not played: its format 'WAVE'"
has unknown "[Sound routine 1]"

# A SONG whose sample names a sound that is no AIFF one.
cp "$stories/sound.z5" "$work/song.z5"
make_song "$work/song.mod" SND4 "$work/bad.song"
make_blorb "$work/song.blb" "4:OGGV:$work/tone.ogg" "10:SONG:$work/bad.song"
play song '10 2 8 1 1
....
t
' --wait-char . --sound-log "$work/song.log" "$work/song.z5"
messages song "velbrin-batch: sound 10 is not played: its SONG names SND4, which is no AIFF sound"
has song "Flags 2 sound bit: 1"

# The story went on to its last line.
for run in truncated unknown; do
    [ "$(grep -c 'Flags 2 sound bit: 1' "$work/$run.out")" -eq 2 ] || fail "$run: the story did not read on to its end"
done

# Bytes that the audio library cannot decode, as a sample and as music: one message each,
# and sound 3 plays after them.
head -c 3000 /dev/urandom > "$work/noise"
for kind in OGGV 'MOD '; do
    name=damaged-${kind% }
    cp "$stories/sound.z5" "$work/$name.z5"
    make_blorb "$work/$name.blb" "3:FORM:$work/tone.aiff" "11:$kind:$work/noise"
    play "$name" '11 2 8 1 1
11 2 8 1 1
3 2 8 1 1
....
' --wait-char . --sound-log "$work/$name.log" "$work/$name.z5"
    messages "$name" "velbrin-batch: sound 11 is not played: "
    has "$name" "[Sound routine 1]"
done

# A number that the Blorb lacks plays nothing and says nothing.
play missing '12 2 8 1 1
....
' --wait-char . --sound-log "$work/missing.log" "$work/unknown.z5"
[ ! -s "$work/missing.err" ] || { fail "missing: a message:"; cat "$work/missing.err"; }
grep -q 'sound 12 .* missing$' "$work/missing.log" || fail "missing: the log says the sound is missing"
lacks missing "[Sound routine"

finish "each sound problem gives one message and the story plays on"
