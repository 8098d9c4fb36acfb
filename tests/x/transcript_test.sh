#!/bin/bash
# The window with a transcript and the file-name prompt: Return takes the offered name
# (the story's, with .txt or .sav; then the last one given), typing replaces it, the
# transcript can be read while the program runs, and SIGTERM or SIGHUP end the program
# with status 0 and the transcript complete.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/cottage.z5
need_compiled "$STORY"
# Files are named relative to the program's current folder.
# The names typed are the story's folder's.
mkdir -p "$(story_home "$STORY")" && cd "$(story_home "$STORY")" || exit 1
start_xvfb
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
# waiting_after TEXT FILE: FILE holds TEXT and ends with the prompt of the next command.
waiting_after() { grep -q "$1" "$2" 2>/dev/null && [ "$(tail -c 1 "$2")" = ">" ]; }

# end_with SIGNAL LABEL: the signal ends the program, with status 0.
end_with() {
    kill -"$1" "$VELBRIN_PID"
    wait_exit 10
    check "$2: exit status after SIG$1" 0 "$STATUS"
    stop_velbrin
}

start_velbrin "${FONT_OPTIONS[@]}" "$STORY"
focus_window
say script
xdotool key Return   # the offered cottage.txt
say look
if retry 20 waiting_after 'You can see a green door' cottage.txt; then
    pass "the transcript is on disk while the program waits"
else
    fail "the transcript under the offered name is not on disk: $(cat cottage.txt 2>&1)"
fi
grep -qx '>look' cottage.txt || fail "the command typed is not in the transcript"
end_with TERM transcript
! grep -q ' $' cottage.txt || fail "lines of the transcript end in spaces"
[ "$(tail -c 1 cottage.txt)" = ">" ] || fail "the transcript lost its end at SIGTERM"

start_velbrin "${FONT_OPTIONS[@]}" "$STORY"
focus_window
say script
say again.txt        # typed over the offered cottage.txt
say save
xdotool key Return   # the offered cottage.sav
say east
say save
say other.sav        # typed over the offered name
say west
say restore
xdotool key Return   # the offered name is now other.sav: back in the shed
say look
# The reply to the one look of this run, complete.
looked_in_shed() { sed -n '/^>look$/,$p' again.txt | grep -q 'wooden box' && [ "$(tail -c 1 again.txt)" = ">" ]; }
if retry 20 looked_in_shed; then
    pass "Return restored the name last given"
else
    fail "the restore of the offered other.sav did not bring back the shed: $(cat again.txt 2>&1)"
fi
test -s other.sav || fail "a typed name did not replace the offered one"
test -s cottage.sav || fail "no cottage.sav from the offered name"
end_with HUP prompt
finish
