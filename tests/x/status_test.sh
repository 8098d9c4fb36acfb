#!/bin/bash
# A version 3 story: the status line in the fixed layer of row 0, reverse video across the
# whole width, redrawn before every read; and on a display without colours, text in the
# foreground and background resources.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xstatus.z3
need_compiled "$STORY"
start_xvfb
COLUMNS=50 ROWS=16 BORDER=6
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
AREA_W=$((COLUMNS * MONO_WIDTH))
start_velbrin "${FONT_OPTIONS[@]}" -xrm "*wide: $COLUMNS" -xrm "*high: $ROWS" -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$STORY"
focus_window

# columns FIRST END: the window x range of fixed columns FIRST .. END - 1.
columns() { echo "$((BORDER + $1 * MONO_WIDTH)) $(((${2} - ${1}) * MONO_WIDTH))"; }
status_ink() {   # white ink of the status text in columns FIRST .. END - 1
    read -r x w < <(columns "$1" "$2")
    "$PROBE" count "$WIN" "$x" "$BORDER" "$w" "$LINE_HEIGHT" ffffff
}
status_box() { "$PROBE" count "$WIN" "$BORDER" "$BORDER" "$AREA_W" 1 000000; }
retry 10 eval '[ "$(status_box)" = "$AREA_W" ]' && pass "status line box spans the row" ||
    fail "status line box: $(status_box) black pixels of $AREA_W on its top line"
[ "$(status_ink 1 14)" -gt 20 ] && pass "location name in columns 1..13" || fail "no location name ink"
[ "$(status_ink 14 $((COLUMNS - 20)))" = 0 ] && pass "spaces between name and score" || fail "ink between name and score"
[ "$(status_ink $((COLUMNS - 20)) $((COLUMNS - 9)))" -gt 20 ] && pass "score part from column width - 20" ||
    fail "no score ink"
before=$("$PROBE" hash "$WIN" "$BORDER" "$BORDER" "$AREA_W" "$LINE_HEIGHT")
lower_before=$("$PROBE" hash "$WIN" "$BORDER" $((BORDER + (ROWS - 2) * LINE_HEIGHT)) "$AREA_W" "$LINE_HEIGHT")
xdotool type hello
xdotool key Return
lower_changed() {
    [ "$("$PROBE" hash "$WIN" "$BORDER" $((BORDER + (ROWS - 2) * LINE_HEIGHT)) "$AREA_W" "$LINE_HEIGHT")" != "$lower_before" ]
}
retry 10 lower_changed || fail "the story did not answer"
check "status line unchanged after a command" "$before" "$("$PROBE" hash "$WIN" "$BORDER" "$BORDER" "$AREA_W" "$LINE_HEIGHT")"
xdotool type quit
xdotool key Return space
wait_exit 10
check "exit status" 0 "$STATUS"
stop_velbrin

# No colours to be had: every cell in the foreground and background resources. On a
# grey-scale display whose free cells are all taken, black and white still exist but red
# cannot be allocated.
kill "$XVFB_PID"; wait "$XVFB_PID" 2>/dev/null
start_xvfb 8 -cc 1
taken=$("$PROBE" hogcolours)
[ "$taken" -gt 0 ] && pass "colour cells taken: $taken" || fail "could not take the colour cells"
STORY=$STORIES/xecho.z5
need_compiled "$STORY"
ROWS=12
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
AREA_W=$((COLUMNS * MONO_WIDTH))
start_velbrin "${FONT_OPTIONS[@]}" -xrm "*wide: $COLUMNS" -xrm "*high: $ROWS" -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$STORY"
focus_window
xdotool type show
xdotool key Return
# The story's text begins below its two-row upper window: the title on row 2, the prompt
# and the command on row 3, then "show"'s rows: Ink on row 4, Rev on row 5.
INK=4 REV=5
row_palette() {
    "$PROBE" colours "$WIN" "$BORDER" "$(row_y "$1")" "$AREA_W" "$LINE_HEIGHT" | tr ' ' '\n' | cut -d: -f1 | sort |
        tr '\n' ' ' | sed 's/ $//'
}
reverse_box() { "$PROBE" box "$WIN" "$BORDER" "$(row_y $REV)" "$AREA_W" "$LINE_HEIGHT" 000000; }
rev_width=$("$PROBE" textwidth "$NORMAL" Rev)
expected_box="$BORDER $(row_y $REV) $((BORDER + rev_width - 1)) $(($(row_y $REV) + LINE_HEIGHT - 1))"
retry 10 eval '[ "$(reverse_box)" = "$expected_box" ]' && pass "no colour: reverse text is a foreground box" ||
    fail "no colour: reverse box '$(reverse_box)', expected '$expected_box'"
check "no colour: coloured text is drawn black on white" "000000 ffffff" "$(row_palette $INK)"
xdotool type quit
xdotool key Return space
wait_exit 10
check "no colour: exit status" 0 "$STATUS"
finish
