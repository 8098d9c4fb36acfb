#!/bin/bash
# Reading back, resizing and the mouse: Shift-PageUp, Shift-PageDown and the wheel move the
# view through the scrollback with a marker, a key brings the live screen back; a resized
# window keeps the lower window's text and the story's status line follows the new width;
# dragging and clicking select text as PRIMARY (read back with xsel), the second button
# and Shift-Insert paste PRIMARY and CLIPBOARD into the input line.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xview.z5
ECHO=$STORIES/xecho.z5
need_compiled "$STORY"
need_compiled "$ECHO"
command -v xsel >/dev/null 2>&1 || missing "xsel is not installed (scripts/install-deps check brings it)"
start_xvfb
COLUMNS=40 ROWS=14 BORDER=6
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
AREA_W=$((COLUMNS * MONO_WIDTH))
LAST=$((ROWS - 1))
start_velbrin "${FONT_OPTIONS[@]}" -xrm "*wide: $COLUMNS" -xrm "*high: $ROWS" -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$STORY"
focus_window

# The status line is a black box: its width along its top pixel line.
status_width() { "$PROBE" count "$WIN" 0 "$BORDER" 4000 1 000000; }
status_is() { [ "$(status_width)" = "$1" ]; }
# row_hash ROW [WIDTH]: the row's pixels over the first WIDTH pixels of the area.
# AREA_X: the area's left edge, the margin until a resize leaves it more room.
AREA_X=$BORDER
row_hash() { "$PROBE" hash "$WIN" "$AREA_X" "$(row_y "$1")" "${2:-$AREA_W}" "$LINE_HEIGHT"; }
rows_hashes() {   # rows FIRST..END of the lower window, one hash a line
    local r
    for r in $(seq "$1" "$2"); do row_hash "$r" "${3:-$AREA_W}"; done
}
retry 10 status_is "$AREA_W" && pass "the status line spans $COLUMNS columns" || fail "status line $(status_width) wide"

# Output longer than the window, through its More prompts.
say lines
for _ in 1 2 3 4 5 6; do xdotool key space; sleep 0.2; done
xdotool key ctrl+u
sleep 0.3
lines_before=$(rows_hashes 1 $((LAST - 1)))
status_before=$(row_hash 0)

# The wheel: three lines back, then Shift-PageDown to the bottom again.
xdotool mousemove --window "$WIN" $((BORDER + 20)) "$(row_y 5)"
xdotool click 4
shifted() { [ "$(row_hash "$1")" = "$(echo "$lines_before" | sed -n "$2p")" ]; }
retry 5 shifted 4 1 && pass "the wheel shows three earlier lines" || fail "the wheel did not scroll back three lines"
shifted 5 2 && pass "the lines below follow" || fail "row 5 is not what row 2 was"
check "the status line stays while scrolled back" "$status_before" "$(row_hash 0)"
marker() { "$PROBE" pixel "$WIN" $((BORDER + AREA_W - 2)) $(($(row_y "$LAST") + 1)); }
check "a marker on the bottom row says the view is scrolled back" 000000 "$(marker)"
xdotool key shift+Next
retry 5 eval '[ "$(rows_hashes 1 $((LAST - 1)))" = "$lines_before" ]' && pass "Shift-PageDown returns to the bottom" ||
    fail "Shift-PageDown did not return to the live screen"
check "no marker at the bottom" ffffff "$(marker)"

# A page back: the line on the top row of the lower window shows on its bottom row, beside
# the marker.
PAGE=$((ROWS - 1 - 1))
top_left=$(row_hash 1 100)
top_then=$(row_hash 1)
xdotool key shift+Prior
retry 5 eval '[ "$(row_hash $((1 + PAGE)) 100)" = "$top_left" ]' && pass "Shift-PageUp brings a page of earlier text" ||
    fail "Shift-PageUp: the bottom row does not show the line that was on top"
[ "$(row_hash 1)" != "$top_then" ] && pass "earlier lines above it" || fail "the top row did not change"
xdotool key x
retry 5 eval '[ "$(rows_hashes 1 $((LAST - 1)))" = "$lines_before" ]' && pass "a key returns to the bottom" ||
    fail "the key did not bring the live screen back"
xdotool key BackSpace

# Resizing: larger, with whole cells and a few pixels more, then back.
grow() { echo $((2 * BORDER + $1 * MONO_WIDTH + 3)) $((2 * BORDER + $2 * LINE_HEIGHT + 5)); }
read -r big_w big_h <<<"$(grow 60 20)"
xdotool windowsize "$WIN" "$big_w" "$big_h"
check "the window takes the new size" "$big_w $big_h" "$("$PROBE" size "$WIN")"
# The 3 pixels past the whole columns are shared by the two side margins.
AREA_X=$((BORDER + 1))
kept_text() { [ "$(rows_hashes 7 $((LAST - 1 + 6)) "$AREA_W")" = "$lines_before" ]; }
retry 5 kept_text && pass "the lower window keeps its text at its bottom, earlier lines above" ||
    fail "the lower window's text moved or changed after growing"
say look
retry 10 status_is $((60 * MONO_WIDTH)) && pass "the story's status line spans the new 60 columns" ||
    fail "status line $(status_width) wide after growing, expected $((60 * MONO_WIDTH))"
read -r small_w small_h <<<"$(grow 30 10)"
xdotool windowsize "$WIN" "$small_w" "$small_h"
say look
retry 10 status_is $((30 * MONO_WIDTH)) && pass "and 30 columns after shrinking" ||
    fail "status line $(status_width) wide after shrinking, expected $((30 * MONO_WIDTH))"
xdotool windowsize "$WIN" $((2 * BORDER + AREA_W)) $((2 * BORDER + ROWS * LINE_HEIGHT))
retry 10 status_is "$AREA_W" || true
say quit
xdotool key space
wait_exit 10
check "exit status" 0 "$STATUS"
stop_velbrin

# A story that never waits for a key still follows a resize and keeps its text.
LOOP=$STORIES/xloop.z5
need_compiled "$LOOP"
start_velbrin "${FONT_OPTIONS[@]}" -xrm "*wide: $COLUMNS" -xrm "*high: $ROWS" -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$LOOP"
ink() { "$PROBE" count "$WIN" 0 0 4000 4000 000000; }
# Ink that stays the same for a moment: the window has painted what it has.
steady_ink() { local a; a=$(ink); sleep 0.3; [ "$a" -gt 0 ] && [ "$(ink)" = "$a" ]; }
retry 10 steady_ink || fail "the busy story's text is not drawn"
ink_before=$(ink)
# The text as before, give or take the cursor (a few dozen pixels): a lost or doubled
# line of text is hundreds.
about_as_before() { local n; n=$(ink); [ $((n - ink_before)) -le 80 ] && [ $((ink_before - n)) -le 80 ]; }
for size in "60 20" "$COLUMNS 10" "$COLUMNS $ROWS"; do
    read -r w h <<<"$(grow $size)"
    xdotool windowsize "$WIN" "$w" "$h"
    retry 15 eval '[ "$("$PROBE" size "$WIN")" = "$w $h" ] && about_as_before' &&
        pass "busy story resized to $size: its text is drawn as before" ||
        fail "busy story resized to $size: $(ink) ink pixels, $ink_before before"
done
"$PROBE" close "$WIN"
wait_exit 5
check "the busy story closes" 0 "$STATUS"
stop_velbrin

# The header follows the window: xecho's size readout after a resize.
COLUMNS=80 ROWS=12
AREA_W=$((COLUMNS * MONO_WIDTH))
start_velbrin "${FONT_OPTIONS[@]}" -xrm "*wide: $COLUMNS" -xrm "*high: $ROWS" -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$ECHO"
focus_window
readout() { "$PROBE" decode "$WIN" $((BORDER + MONO_WIDTH / 2)) $((BORDER + LINE_HEIGHT / 2)) "$MONO_WIDTH"; }
readout_is() { [ "$(readout)" = "$1" ]; }
xdotool windowsize "$WIN" $((2 * BORDER + 90 * MONO_WIDTH)) $((2 * BORDER + 16 * LINE_HEIGHT))
say size
# The readout is the sequence digit, then the rows and columns the window shows.
retry 10 readout_is "216x90" && pass "the story reads the new size from the header" || fail "size readout '$(readout)'"
xdotool windowsize "$WIN" $((2 * BORDER + AREA_W)) $((2 * BORDER + ROWS * LINE_HEIGHT))
say size
retry 10 readout_is "412x80" && pass "and the old size again" || fail "size readout '$(readout)'"

# Selecting, on the row of "Velbrin X test story": the row with blue ink.
text_row() {
    local r
    for r in $(seq 2 $((ROWS - 1))); do
        w=$("$PROBE" box "$WIN" "$BORDER" "$(row_y "$r")" "$AREA_W" "$LINE_HEIGHT" $Z_BLUE)
        [ "$w" != none ] && { echo "$r"; return; }
    done
}
primary() { xsel -o -p 2>/dev/null; }
primary_is() { [ "$(primary)" = "$1" ]; }
ROW=$(text_row)
Y=$(($(row_y "$ROW") + LINE_HEIGHT / 2))
word_w=$("$PROBE" textwidth "$NORMAL" Velbrin)
xdotool mousemove --window "$WIN" $((BORDER + 1)) "$Y" mousedown 1
xdotool mousemove --window "$WIN" $((BORDER + word_w / 2)) "$Y"
xdotool mousemove --window "$WIN" $((BORDER + word_w - 1)) "$Y" mouseup 1
retry 5 primary_is Velbrin && pass "a drag makes PRIMARY hold the dragged text" || fail "PRIMARY after a drag: '$(primary)'"
# Inverted: blue ink becomes its complement.
inverted=$("$PROBE" count "$WIN" "$BORDER" "$(row_y "$ROW")" "$word_w" "$LINE_HEIGHT" ff944a)
[ "$inverted" -gt 0 ] && pass "the selection is highlighted" || fail "no highlight over the selection"
test_x=$((BORDER + $("$PROBE" textwidth "$NORMAL" "Velbrin X t")))
sleep 0.5
xdotool mousemove --window "$WIN" "$test_x" "$Y" click --repeat 2 --delay 60 1
retry 5 primary_is test && pass "a double click selects a word" || fail "PRIMARY after a double click: '$(primary)'"
sleep 0.5
xdotool click --repeat 3 --delay 60 1
retry 5 primary_is "Velbrin X test story" && pass "a triple click selects the line" ||
    fail "PRIMARY after a triple click: '$(primary)'"

# Pasting: the second button types PRIMARY at the cursor, Shift-Insert the CLIPBOARD; both
# filtered to what can be typed and cut at a line end. The readout is the line as the
# story read it (lower case) after its sequence digit.
xdotool type "x"
xdotool key Left
xdotool click 2
sleep 0.3
xdotool key Return
retry 10 readout_is "5velbrin x test storyx" && pass "the middle button pastes PRIMARY at the cursor" ||
    fail "after a middle click the story read '$(readout)'"
printf 'take lamp\tnow\001\nxyzzy' | xsel -b -i
retry 5 eval 'xsel -o -b | grep -q xyzzy' || fail "xsel did not take the CLIPBOARD"
xdotool key shift+Insert
sleep 0.3
xdotool key Return
retry 10 readout_is "6take lamp now" && pass "Shift-Insert pastes the CLIPBOARD up to its new line" ||
    fail "after Shift-Insert the story read '$(readout)'"

# Selecting in the scrollback.
say more
for _ in 1 2 3 4 5 6; do xdotool key space; sleep 0.2; done
xdotool key ctrl+u
sleep 0.3
xdotool mousemove --window "$WIN" $((BORDER + 5)) $(($(row_y 2) + LINE_HEIGHT / 2))
xdotool click 4
sleep 0.3
xdotool click --repeat 3 --delay 60 1
retry 5 eval 'primary | grep -qx "Line [0-9]*"' && pass "a line selected in the scrollback: $(primary)" ||
    fail "PRIMARY from the scrollback: '$(primary)'"
xdotool click 5
say quit
xdotool key space
wait_exit 10
check "exit status" 0 "$STATUS"
stop_velbrin

# The bindings are translations: a resource makes the selection fill the CLIPBOARD too.
start_velbrin "${FONT_OPTIONS[@]}" -xrm "*wide: $COLUMNS" -xrm "*high: $ROWS" -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" \
    -xrm 'Velbrin*Velbrin.translations: #override <Btn1Up>: selectEnd(PRIMARY, CLIPBOARD)' "$ECHO"
focus_window
ROW=$(text_row)
xdotool mousemove --window "$WIN" $((BORDER + 5)) $(($(row_y "$ROW") + LINE_HEIGHT / 2)) click --repeat 3 --delay 60 1
retry 5 eval '[ "$(xsel -o -b 2>/dev/null)" = "Velbrin X test story" ]' && pass "selectEnd(PRIMARY, CLIPBOARD) fills both" ||
    fail "CLIPBOARD after a rebound selectEnd: '$(xsel -o -b 2>/dev/null)'"
"$PROBE" close "$WIN"
wait_exit 5
finish
