#!/bin/bash
# Autosave and resume of a version 6 game in the X window (tests/stories/resume6.inf, with a
# picture in window 3): two moves and a third half typed, then the window closed by the
# window manager or a SIGTERM; the next start shows the same window, pixel for pixel (the
# picture, the text of windows 0, 1 and 2, the typed text), and the third move shows what an
# uninterrupted game shows.
. "$(dirname "$0")/xtest-lib.sh"
. "$(dirname "$0")/../scripts/picture_lib.sh"
need_compiled "$STORIES/resume6.z6"
STORY=$WORK/resume6.blb
make_picture_blorb "$STORY" zcode:"$STORIES/resume6.z6" png:1:24x12:FFC03010:80FFFFFF
start_xvfb
OPTIONS=(-xrm '*wide: 50' -xrm '*high: 16')
RED=c03010

play_moves() {
    focus_window
    say one
    say two
    xdotool type --delay 10 "thr"
}

red_pixels() {
    local size
    size=$("$PROBE" size "$WIN")
    "$PROBE" count "$WIN" 0 0 ${size% *} ${size#* } "$RED"
}

start_velbrin "${OPTIONS[@]}" "$STORY"
play_moves
settled_hash > /dev/null
[ "$(red_pixels)" -gt 0 ] && pass "the picture is drawn" || fail "no picture in the window"
xdotool type --delay 10 "ee"
xdotool key Return
WHOLE=$(settled_hash)
"$PROBE" close "$WIN"
wait_exit 5
stop_velbrin

for how in close term; do
    export STATE_HOME=$WORK/resume-$how
    start_velbrin "${OPTIONS[@]}" "$STORY"
    play_moves
    BEFORE=$(settled_hash)
    [ "$BEFORE" != "$WHOLE" ] || fail "$how: the window shows the same before the third move as after it"
    case $how in
        close) "$PROBE" close "$WIN" ;;
        term) kill -TERM "$VELBRIN_PID" ;;
    esac
    wait_exit 5
    [ -n "$STATUS" ] || fail "$how: the program did not end"
    stop_velbrin
    start_velbrin "${OPTIONS[@]}" "$STORY"
    focus_window
    check "$how: the resumed window equals the window before" "$BEFORE" "$(settled_hash)"
    grep -q "resumed the game left in" "$WORK/stderr" || fail "$how: not resumed: $(cat "$WORK/stderr")"
    xdotool type --delay 10 "ee"
    xdotool key Return
    check "$how: the third move shows what the uninterrupted game shows" "$WHOLE" "$(settled_hash)"
    "$PROBE" close "$WIN"
    wait_exit 5
    stop_velbrin
done
finish
