#!/bin/bash
# A version 6 window made larger while the story waits: the new part of the surface is
# window 0's colour, as the rest of the screen the story erased, not the program's default.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xv6grow.z6
need_compiled "$STORY"

start_xvfb
BORDER=8
GREEN=00d600
start_velbrin -xrm "*margin: $BORDER" -xrm "*background: white" "${WHOLE_WIDTH[@]}" "$STORY"
focus_window
read -r width height <<<"$("$PROBE" size "$WIN")"
pixel() { "$PROBE" pixel "$WIN" "$1" "$2"; }
retry 10 eval '[ "$(pixel $((width - BORDER - 2)) $((height - BORDER - 2)))" = "$GREEN" ]' &&
    pass "window 0 erased to green" || fail "window 0's far corner: $(pixel $((width - BORDER - 2)) $((height - BORDER - 2)))"
xdotool windowsize "$WIN" $((width + 100)) $((height + 60))
retry 10 eval '[ "$("$PROBE" size "$WIN")" = "$((width + 100)) $((height + 60))" ]' || fail "the window was not resized"
xdotool key a
sleep 0.3
check "the new part at the right is window 0's colour" "$GREEN" "$(pixel $((width + 100 - BORDER - 30)) $((height / 2)))"
check "the new part below is window 0's colour" "$GREEN" "$(pixel $((width / 2)) $((height + 60 - BORDER - 20)))"
xdotool key q
sleep 0.3
xdotool key space
wait_exit 10
check "q ends the story, a key the program" 0 "$STATUS"
stop_velbrin
finish
