#!/bin/bash
# What the window shows: margins, colours, reverse and fixed-pitch text, the empty-row fill,
# the cursor with and without focus, justification and the justify/reverse actions bound
# through translation resources, the More prompt, and repainting after unmap and map.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xecho.z5
need_compiled "$STORY"

start_xvfb
COLUMNS=60 ROWS=24 BORDER=8
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
AREA_W=$((COLUMNS * MONO_WIDTH))
AREA_H=$((ROWS * LINE_HEIGHT))
LAST=$((ROWS - 1))
# RED is the foreground resource; the story's own colours are set_colour's.
RED=ff0000 BLUE=$Z_BLUE WHITE=$Z_WHITE STORY_RED=$Z_RED GREY=808080

start_velbrin "${FONT_OPTIONS[@]}" -xrm "*wide: $COLUMNS" -xrm "*high: $ROWS" -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" \
    -xrm '*foreground: red' -xrm "velbrin.Velbrin.background: #$GREY" \
    -xrm '*translations: #override <Key>F5: justify()\n<Key>F6: reverse()' "$STORY"

readout() { "$PROBE" decode "$WIN" $((BORDER + MONO_WIDTH / 2)) $((BORDER + LINE_HEIGHT / 2)) "$MONO_WIDTH"; }
readout_is() { [ "$(readout)" = "$1" ]; }
# enter LINE EXPECTED-READOUT: types a command and waits until the story has read it.
enter() {
    xdotool type --delay 15 "$1"
    xdotool key Return
    retry 10 readout_is "$2" || fail "the story did not receive '$1' (readout '$(readout)')"
}
row_colours() { "$PROBE" colours "$WIN" "$BORDER" "$(row_y "$1")" "$AREA_W" "$LINE_HEIGHT"; }
# Colours of a row, without their counts, sorted.
row_palette() { row_colours "$1" | tr ' ' '\n' | cut -d: -f1 | sort | tr '\n' ' ' | sed 's/ $//'; }
pixel() { "$PROBE" pixel "$WIN" "$1" "$2"; }
area_hash() { "$PROBE" hash "$WIN" "$BORDER" "$BORDER" "$AREA_W" "$AREA_H"; }

# The story clears the screen and splits off two rows: its title is on row 2, the first
# prompt on row 3, and the text goes on down from there until the window is full. The
# prompt row is painted once the story waits for input.
prompt_x=$((BORDER + $("$PROBE" textwidth "$NORMAL" ">")))
prompt_row=3
prompt_shown() { [ "$("$PROBE" count "$WIN" "$BORDER" "$(row_y $prompt_row)" $((prompt_x - BORDER)) "$LINE_HEIGHT" $BLUE)" -gt 0 ]; }
retry 10 prompt_shown || fail "the first prompt never appeared"

check "window size" "$((AREA_W + 2 * BORDER)) $((AREA_H + 2 * BORDER))" "$("$PROBE" size "$WIN")"
check "the margins show the page colour, not the drawing widget's own background" "$WHITE $WHITE" "$(pixel 1 1) $(pixel $((AREA_W + 2 * BORDER - 2)) $((AREA_H + BORDER + 3)))"

# Cursor: just after the prompt, a frame in the colour of the text typed there (the story's
# blue) without focus; with focus a block where that colour and the page's are exchanged.
mid=$(($(row_y $prompt_row) + LINE_HEIGHT / 2))
top=$(row_y $prompt_row)
frame_shown() {
    [ "$(pixel $prompt_x $mid) $(pixel $((prompt_x + 1)) $mid) $(pixel $((prompt_x + 2)) $mid) $(pixel $((prompt_x + 1)) $top)" = "$BLUE $WHITE $BLUE $BLUE" ]
}
block_shown() {
    [ "$(pixel $prompt_x $mid) $(pixel $((prompt_x + 1)) $mid) $(pixel $((prompt_x + 2)) $mid) $(pixel $((prompt_x + 3)) $mid)" = "$BLUE $BLUE $BLUE $WHITE" ]
}
retry 5 frame_shown && pass "cursor is a frame without focus" || fail "no cursor frame without focus"
focus_window
retry 5 block_shown && pass "cursor is an inverted block with focus" || fail "no inverted cursor block with focus"
unfocus_window
retry 5 frame_shown && pass "cursor frame again after losing focus" || fail "no cursor frame after losing focus"
focus_window
retry 5 block_shown || fail "no cursor block after focusing again"

# Repainting after unmap and map: every row comes back as it was.
enter show 1show
before=$(area_hash)
xdotool windowunmap "$WIN"
retry 5 eval '! "$PROBE" hash "$WIN" >/dev/null 2>&1' || fail "the window did not unmap"
xdotool windowmap "$WIN"
focus_window
retry 10 eval '[ "$(area_hash)" = "$before" ]' && pass "all rows repainted after unmap and map" ||
    fail "the window did not come back as it was after unmap and map"

# Colour samples printed by "show" below its command: text colours, reverse and fixed
# reverse, empty rows.
ink=4 rev=5 fix=6 empty=8
check "roman text: red ink on blue" "$BLUE $STORY_RED" "$(row_palette $ink)"
check "reverse text: blue ink on red" "$BLUE $STORY_RED" "$(row_palette $rev)"
rev_width=$("$PROBE" textwidth "$NORMAL" Rev)
check "reverse box covers the text and no trailing spaces" \
    "$BORDER $(row_y $rev) $((BORDER + rev_width - 1)) $(($(row_y $rev) + LINE_HEIGHT - 1))" \
    "$("$PROBE" box "$WIN" "$BORDER" "$(row_y $rev)" "$AREA_W" "$LINE_HEIGHT" $STORY_RED)"
check "fixed reverse spaces are drawn, one mono column each" \
    "$BORDER $(row_y $fix) $((BORDER + 4 * MONO_WIDTH - 1)) $(($(row_y $fix) + LINE_HEIGHT - 1))" \
    "$("$PROBE" box "$WIN" "$BORDER" "$(row_y $fix)" "$AREA_W" "$LINE_HEIGHT" $STORY_RED)"
check "an empty row is filled with the background" "$WHITE:$((AREA_W * LINE_HEIGHT))" "$(row_colours $empty)"

# The upper window (fixed layer) shows the story's read-back over the flow layer.
check "upper window readout at mono columns" "1show" "$(readout)"

# Justification: the first line of the paragraph reaches the right edge of the area.
enter para 2para
line=10   # below the command on row 9
right_edge() { "$PROBE" box "$WIN" "$BORDER" "$(row_y $line)" "$AREA_W" "$LINE_HEIGHT" $BLUE | cut -d' ' -f3; }
justified=$(area_hash)
edge=$(right_edge)
[ "$edge" -ge $((BORDER + AREA_W - 3)) ] && pass "justified row reaches the right edge ($edge)" ||
    fail "justified row ends at $edge, area ends at $((BORDER + AREA_W - 1))"
xdotool key F5
retry 5 eval '[ "$(right_edge)" -lt $((BORDER + AREA_W - 60)) ]' && pass "justify action: the row is drawn plain" ||
    fail "justify action did not redraw the row plain (right edge $(right_edge))"
xdotool key F5
retry 5 eval '[ "$(area_hash)" = "$justified" ]' && pass "justify action twice restores the screen" ||
    fail "justify action twice did not restore the screen"

# Reverse: the resources' colours change places; the story's own page colour (white) stays
# in the margins as its cells keep their colours.
xdotool key F6
sleep 0.3
check "reverse action keeps the story's page in the margins" "$WHITE $WHITE" \
    "$(pixel 1 1) $(pixel $((AREA_W + BORDER + 2)) $((AREA_H + BORDER + 3)))"
check "reverse action keeps coloured cells" "$BLUE $STORY_RED" "$(row_palette $ink)"
xdotool key F6

# More prompt after a screenful; the key that dismisses it does not reach the story.
enter more 3more
more_width=$("$PROBE" textwidth "$ITALIC" More)
# The prompt is in the default colours: the foreground's red ink in the bottom row, right of
# where the input cursor would be.
more_shown() {
    [ "$("$PROBE" count "$WIN" $((prompt_x + 4)) "$(row_y $LAST)" $((BORDER + more_width - prompt_x - 4)) \
        "$LINE_HEIGHT" $RED)" -gt 10 ]
}
# The listing fills the window and scrolls: the prompt comes on its last row.
retry 10 more_shown && pass "More prompt shown" || fail "no More prompt"
sleep 0.3
more_shown && pass "More prompt waits" || fail "More prompt went away by itself"
xdotool key z
retry 10 eval '! more_shown' && pass "More prompt dismissed by a key" || fail "More prompt stayed after a key"
prompt_row=$LAST
retry 10 prompt_shown || fail "no prompt after the listing"
enter ok 4ok
check "the More key was not given to the story" 4ok "$(readout)"

xdotool type quit
xdotool key Return
sleep 0.3
kill -0 "$VELBRIN_PID" 2>/dev/null && pass "closing prompt waits for a key" || fail "the program ended before a key"
xdotool key space
wait_exit 10
check "exit status after the closing prompt" 0 "$STATUS"
finish
