#!/bin/bash
# The story Sound through velbrin-batch with Blorbs made here: an AIFF and an Ogg sample
# and a MOD. --sound-log shows each event on the clock of the input (a wait character is a
# tenth of a second); --sound with SDL's disk driver renders what is heard to a file.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/sound_lib.sh"
need_batch
need_compiled "$stories"/sound.z{3,5}
need_sox
make_work

make_sounds "$work"
cp "$stories/sound.z5" "$work/five.z5"
make_blorb "$work/five.blb" "3:FORM:$work/tone.aiff" "4:OGGV:$work/tone.ogg" "5:MOD :$work/song.mod" \
    "7:FORM:$work/long.aiff"

# log NAME: the sound log of run NAME without its instruction counts, which move with the
# story's code.
log() { sed 's/^instruction [0-9]* //' "$work/$1.log"; }
# same_log NAME: the log is standard input.
same_log() {
    diff - <(log "$1") > "$work/$1.diff" || { fail "$1: the sound log differs:"; cat "$work/$1.diff"; }
}

# Repeats and routines: sample 3 twice (0.3 s each) calls its routine once, after the
# second play; the Ogg sample started in a later move replaces the AIFF one, whose routine
# is then never called; a stopped sound calls none either.
play five 't\n3 2 8 2 1\n........\n3 2 6 3 1\n..\n4 2 4 1 1\n.......\n4 2 8 255 1\n..\n4 3\n.....\n' \
    --wait-char . --sound-log "$work/five.log" "$work/five.z5"
has five "Flags 2 sound bit: 1"
same_log five <<'LOG'
time 0 sound 3 volume 8 repeats 2 started
time 600 sound 3 volume 8 repeats 2 finished
time 600 sound 3 volume 8 repeats 2 routine
time 800 sound 3 volume 6 repeats 3 started
time 1000 sound 3 volume 6 repeats 3 replaced
time 1000 sound 4 volume 4 repeats 1 started
time 1500 sound 4 volume 4 repeats 1 finished
time 1500 sound 4 volume 4 repeats 1 routine
time 1700 sound 4 volume 8 repeats forever started
time 1900 sound 4 volume 8 repeats forever stopped
LOG
[ "$(grep -c '\[Sound routine' "$work/five.out")" -eq 2 ] || fail "five: two routines run"
has five "[Sound routine 2]"

# A routine runs while the story waits for a key, too, and the wait goes on after it.
play key '3 2 8 1 1;k
.....x' --wait-char . --sound-log "$work/key.log" "$work/five.z5"
has key "[Sound routine 1]"
has key "Key 120"
grep -q '^instruction [0-9]* time 300 sound 3 .* routine$' "$work/key.log" || fail "key: the routine is logged at 300 ms"

# A sample plays over music; music replaces music, not the sample.
play mix '5 2 8 255\n3 2 8 1 1\n5 2 5 1\n.....\n' --wait-char . --sound-log "$work/mix.log" "$work/five.z5"
same_log mix <<'LOG'
time 0 sound 5 volume 8 repeats forever started
time 0 sound 3 volume 8 repeats 1 started
time 0 sound 5 volume 8 repeats forever replaced
time 0 sound 5 volume 5 repeats 1 started
time 300 sound 3 volume 8 repeats 1 finished
time 300 sound 3 volume 8 repeats 1 routine
LOG

# A SONG plays as music, its sample taken from the AIFF resource it names.
make_song "$work/song.mod" SND3 "$work/tone.song"
cp "$stories/sound.z5" "$work/song.z5"
make_blorb "$work/song.blb" "3:FORM:$work/tone.aiff" "10:SONG:$work/tone.song"
play song '10 2 8 1 1
.....................
' --wait-char . --sound-log "$work/song.log" "$work/song.z5"
grep -q 'sound 10 volume 8 repeats 1 started$' "$work/song.log" || fail "song: the SONG does not start: $(cat "$work/song.log" "$work/song.err")"
has song "[Sound routine 1]"

# In version 5 a sample started in the same move as another replaces it at once: only
# version 3 waits for each to play.
play same '3 2 8 1 0;4 2 8 1 0\n.......\n' --wait-char . --sound-log "$work/same.log" "$work/five.z5"
same_log same <<'LOG'
time 0 sound 3 volume 8 repeats 1 started
time 0 sound 3 volume 8 repeats 1 replaced
time 0 sound 4 volume 8 repeats 1 started
time 500 sound 4 volume 8 repeats 1 finished
LOG

# Prepare, finish with, and restart, which stops what plays without its routine.
play over '3 1\n7 2 8 1 1\n3 4\nr\n.........................\n' --wait-char . --sound-log "$work/over.log" "$work/five.z5"
same_log over <<'LOG'
time 0 sound 3 volume 8 repeats 1 prepared
time 0 sound 7 volume 8 repeats 1 started
time 0 sound 3 volume 8 repeats 1 unloaded
time 0 sound 7 volume 8 repeats 1 stopped
LOG
lacks over "[Sound routine"

# Without --sound or --sound-log nothing plays, and with --no-sound the header offers none.
play quiet 't\n3 2 8 1 1\n....\n' --wait-char . "$work/five.z5"
has quiet "Flags 2 sound bit: 0"
play off 't\n3 2 8 1 1\n....\n' --wait-char . --no-sound --sound-log "$work/off.log" "$work/five.z5"
has off "Flags 2 sound bit: 0"
[ ! -s "$work/off.log" ] || fail "off: --no-sound logs nothing"
lacks off "[Sound routine"

# The story inside the Blorb finds its sounds there.
make_blorb "$work/inside.zblorb" "zcode:$stories/sound.z5" "3:FORM:$work/tone.aiff"
play inside '3 2 8 1 1\n....\n' --wait-char . --sound-log "$work/inside.log" "$work/inside.zblorb"
has inside "[Sound routine 1]"

# Version 3 with a .blorb beside it: its 'Loop' chunk makes sound 3 repeat until stopped
# and leaves 4 to play once (the volume's high byte counts for nothing there). Three
# samples started in one move play one after another, each once, the looping one too; a
# sample started after the next line replaces the one playing at once.
cp "$stories/sound.z3" "$work/three.z3"
make_blorb "$work/three.blorb" "3:FORM:$work/tone.aiff" "4:OGGV:$work/tone.ogg" "6:FORM:$work/long.aiff" \
    "loop:3:0:4:1"
play three '3 2 8 5;4 2 8 5;6 2 8\n..........\n3 2 8\n.....\n4 2 8\n.......\n' \
    --wait-char . --sound-log "$work/three.log" "$work/three.z3"
same_log three <<'LOG'
time 0 sound 3 volume 8 repeats forever started
time 0 sound 4 volume 8 repeats 1 delayed
time 0 sound 6 volume 8 repeats 1 delayed
time 300 sound 3 volume 8 repeats forever replaced
time 300 sound 4 volume 8 repeats 1 started
time 800 sound 4 volume 8 repeats 1 finished
time 800 sound 6 volume 8 repeats 1 started
time 1000 sound 6 volume 8 repeats 1 replaced
time 1000 sound 3 volume 8 repeats forever started
time 1500 sound 3 volume 8 repeats forever replaced
time 1500 sound 4 volume 8 repeats 1 started
time 2000 sound 4 volume 8 repeats 1 finished
LOG

# Heard: SDL's disk driver writes what would be played (44100 Hz, 16 bits, stereo) in
# real time. Silence before the first sound, the sample, silence, then the music.
(sleep 0.6; printf '3 2 8 1\n'; sleep 1.2; printf '5 2 8 1\n'; sleep 1.6) |
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/heard.raw" run_batch --sound "$work/five.z5" > "$work/heard.out" 2> "$work/heard.err"
check_exit heard
# loudest FROM SECONDS: the peak of the rendering in that stretch, in 1/1000 of full scale.
loudest() {
    sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/heard.raw" -n trim "$1" "$2" stat 2>&1 |
        awk '/Maximum amplitude/ { printf "%d\n", $3 * 1000 }'
}
[ "$(loudest 0 0.4)" -eq 0 ] || fail "heard: sound before the first sound_effect"
ends=0
for at in 0.6 0.8 1.0 1.2 1.4 1.6 1.8 2.0 2.2 2.4 2.6; do
    peak=$(loudest $at 0.2)
    [ -n "$peak" ] || { fail "heard: no rendering at $at s"; break; }
    [ "$peak" -gt 100 ] && printf '%s ' "$at" >> "$work/loud"
done
loud=$(cat "$work/loud" 2>/dev/null)
# The sample (0.3 s) near 0.6 s, none for a second, then the music (about 1 s) near 1.8 s.
case " $loud" in
    *" 0.6 "*|*" 0.8 "*) ;;
    *) fail "heard: the sample is not heard (loud at: $loud)" ;;
esac
case " $loud" in
    *" 1.2 "*|*" 1.4 "*) fail "heard: sound where none plays (loud at: $loud)" ;;
esac
case " $loud" in
    *" 2.0 "*|*" 2.2 "*) ;;
    *) fail "heard: the music is not heard (loud at: $loud)" ;;
esac
: "$ends"

finish "the sounds play, repeat, stop and call their routines as the story asks"
