#!/bin/bash
# The team's game compiled for version 6 plays in the X window: its text and its status
# line (window 1) are drawn on the surface, the line being typed shows as it is typed, and
# the game takes moves and quits.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/cottage.z6
need_compiled "$STORY"

start_xvfb
BORDER=8 ROWS=24
font_geometry "${DEFAULT_FONTS[@]}"
start_velbrin -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" -xrm "*high: $ROWS" "$STORY"
focus_window
AREA_W=$((80 * MONO_WIDTH))
ink() { "$PROBE" count "$WIN" "$BORDER" "$BORDER" "$AREA_W" $((ROWS * LINE_HEIGHT)) 000000; }
status_ink() { "$PROBE" count "$WIN" "$BORDER" "$BORDER" "$AREA_W" "$LINE_HEIGHT" 000000; }
retry 10 eval '[ "$(ink)" -gt 500 ]' && pass "the story's text is drawn" || fail "no text drawn ($(ink))"
[ "$(status_ink)" -gt 20 ] && pass "the status line is drawn in window 1" || fail "no status line ($(status_ink))"
before=$(ink)
xdotool type --delay 10 "look at the well"
retry 5 eval '[ "$(ink)" -gt "$before" ]' && pass "the line shows as it is typed" ||
    fail "typing drew nothing ($(ink), $before before)"
xdotool key Return
for move in east west east west; do say "$move"; done
sleep 0.5
say quit
say y
sleep 0.3
xdotool key space
wait_exit 10
check "the game quits" 0 "$STATUS"
stop_velbrin
finish
