#!/bin/bash
# The X program plays a story's sound through the same path as velbrin-batch, here into
# SDL's disk driver; closing the window, or SIGTERM, ends the sound and the program at once
# (status 0).
# With -nosound no output is opened at all.
. "$(dirname "$0")/xtest-lib.sh"
. "$(dirname "$0")/../scripts/sound_lib.sh"
need_compiled "$STORIES/sound.z5"
need_sox
make_sounds "$WORK"
cp "$STORIES/sound.z5" "$WORK/story.z5"
make_blorb "$WORK/story.blb" "3:FORM:$WORK/long.aiff"
start_xvfb
export SDL_AUDIODRIVER=disk

# peak FILE FROM: the loudest of FILE (44100 Hz, 16 bits, stereo) from FROM seconds on, in
# 1/1000 of full scale.
peak() {
    sox -t raw -r 44100 -e signed -b 16 -c 2 "$1" -n trim "$2" stat 2>&1 | awk '/Maximum amplitude/ { printf "%d\n", $3 * 1000 }'
}
size() { stat -c %s "$1" 2>/dev/null || echo 0; }

SDL_DISKAUDIOFILE=$WORK/heard.raw start_velbrin "$WORK/story.z5"
focus_window
sleep 0.5
check "nothing is heard before the story plays" 0 "$(peak "$WORK/heard.raw" 0)"
before=$(size "$WORK/heard.raw")
say "3 2 8 255"
sleep 1
loud=$(peak "$WORK/heard.raw" "$(awk -v b="$before" 'BEGIN { print b / 176400 }')")
[ "${loud:-0}" -gt 100 ] && pass "the sound is heard" || fail "the sound is not heard (peak $loud)"
"$PROBE" close "$WIN"
wait_exit 2
check "exit status after the close, while the sound plays" 0 "$STATUS"
stop_velbrin
# Nothing more is written once the program has gone.
ended=$(size "$WORK/heard.raw")
sleep 0.3
check "no sound after the window has gone" "$ended" "$(size "$WORK/heard.raw")"

# SIGTERM while the sound plays ends it with the program, status 0.
SDL_DISKAUDIOFILE=$WORK/term.raw start_velbrin "$WORK/story.z5"
focus_window
say "3 2 8 255"
sleep 0.5
kill -TERM "$VELBRIN_PID"
wait_exit 2
check "exit status after SIGTERM, while the sound plays" 0 "$STATUS"
stop_velbrin

SDL_DISKAUDIOFILE=$WORK/none.raw start_velbrin -nosound "$WORK/story.z5"
focus_window
say "3 2 8 255"
sleep 0.5
[ -e "$WORK/none.raw" ] && fail "-nosound opened the audio output" || pass "-nosound opens no audio output"
"$PROBE" close "$WIN"
wait_exit 2
check "exit status with -nosound" 0 "$STATUS"
stop_velbrin

finish
