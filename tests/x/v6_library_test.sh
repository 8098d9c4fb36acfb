#!/bin/bash
# The team's game compiled for version 6 plays in the X window: its text and its status
# line (window 1) are drawn on the surface, the line being typed shows as it is typed, and
# the game takes ten moves, saves, restores, undoes and quits. The status line (room, score
# and moves) tells where the game stands: after the restore it is the saved game's, after
# the undo the one before the undone move.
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
# The status line once it has stopped changing: the move is over.
status_hash() { settled_hash "$BORDER" "$BORDER" "$AREA_W" "$LINE_HEIGHT"; }
move() { say "$1"; status_hash; }
start=$(status_hash)
for command in east 'open box' 'take key' west; do move "$command" >/dev/null; done
saved=$(status_hash)
[ "$saved" != "$start" ] && pass "the status line follows the moves" || fail "the status line never changed"
rm -f "$WORK/garden.sav"
say save
move "$WORK/garden.sav" >/dev/null
retry 10 test -s "$WORK/garden.sav" && pass "the game is saved" || fail "no saved game appeared"
for command in 'unlock door with key' 'open door'; do move "$command" >/dev/null; done
opened=$(status_hash)
kitchen=$(move north)
[ "$kitchen" != "$opened" ] && pass "north reaches another room" || fail "north changed nothing on the status line"
undone=$(move undo)
check "undo: the status line is the one before the undone move" "$opened" "$undone"
for command in look east west; do move "$command" >/dev/null; done
say restore
restored=$(move "$WORK/garden.sav")
check "restore: the status line is the saved game's" "$saved" "$restored"
say quit
say y
sleep 0.3
xdotool key space
wait_exit 10
check "the game quits" 0 "$STATUS"
stop_velbrin
finish
