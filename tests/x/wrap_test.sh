#!/bin/bash
# Long lines in the window: a command longer than a row wraps onto the rows below its
# prompt while it is typed, the prompt staying where it was, and reaches the story whole;
# a failed save's message, longer than a row, is shown whole over two rows rather than cut
# at the edge. The story (xwrap.inf) shows the length and the end of each line it read.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xwrap.z5
need_compiled "$STORY"

start_xvfb
COLUMNS=60 ROWS=20 BORDER=8
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
AREA_W=$((COLUMNS * MONO_WIDTH))
readout() { "$PROBE" decode "$WIN" $((BORDER + MONO_WIDTH / 2)) $((BORDER + LINE_HEIGHT / 2)) "$MONO_WIDTH"; }
readout_is() { [ "$(readout)" = "$1" ]; }
# The story's ink (blue) on a row of the lower window.
ink() { "$PROBE" count "$WIN" "$BORDER" "$(row_y "$1")" "$AREA_W" "$LINE_HEIGHT" "$Z_BLUE"; }
# The lowest row with ink.
last_row() {
    local row
    for ((row = ROWS - 1; row >= 2; --row)); do
        [ "$(ink "$row")" -gt 0 ] && { echo "$row"; return; }
    done
    echo 0
}
last_row_is() { [ "$(last_row)" = "$1" ]; }
# inked FIRST LAST: every row from FIRST to LAST has ink.
inked() {
    local row
    for ((row = $1; row <= $2; ++row)); do [ "$(ink "$row")" -gt 0 ] || return 1; done
}

start_velbrin "${FONT_OPTIONS[@]}" -xrm "*wide: $COLUMNS" -xrm "*high: $ROWS" -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$STORY"
focus_window
retry 10 eval '[ "$(last_row)" -gt 2 ]' || fail "the story's prompt did not appear"
PROMPT_ROW=$(last_row)
PROMPT_W=$("$PROBE" textwidth "$NORMAL" ">")
prompt_hash() { "$PROBE" hash "$WIN" "$BORDER" "$(row_y "$PROMPT_ROW")" "$PROMPT_W" "$LINE_HEIGHT"; }
before=$(prompt_hash)

# 250 characters (a read takes at most 255), three rows or so of the proportional font.
command=""
for _ in $(seq 12); do command+="the quick brown fox "; done
command+="jumps over"
xdotool type --delay 4 "$command"
# While it is typed: the rows below the prompt take the rest, and the prompt stays.
if retry 10 last_row_is $((PROMPT_ROW + 2)) && inked "$PROMPT_ROW" $((PROMPT_ROW + 2)); then
    pass "the typed line takes three rows"
else
    fail "the typed line takes rows $PROMPT_ROW to $(last_row), not three"
fi
check "the prompt is still at the start of its row" "$before" "$(prompt_hash)"
xdotool key Return
expect_readout "the story got the whole line" "250ver"
retry 10 last_row_is $((PROMPT_ROW + 4)) || fail "the story's answer and prompt are not below the line"

# A failed save: its message is longer than a row.
say save
FILE_ROW=$((PROMPT_ROW + 5))
retry 10 last_row_is "$FILE_ROW" || fail "no file name prompt on row $FILE_ROW"
expect_readout "save read" "004ave"
folder=/nonexistent-velbrin-folder/with/a/rather/long/path/in/it
say "$folder/game.sav"
# The file name's row, the message's two, "Failed." and the prompt.
if retry 10 last_row_is $((FILE_ROW + 4)) && inked "$FILE_ROW" $((FILE_ROW + 4)); then
    pass "the message takes two rows"
else
    fail "the rows from the file name to the prompt are $FILE_ROW to $(last_row), not five"
fi
# The message's second row holds its last word, whole (the ink a few pixels narrower than
# the advance of the text).
read -r x0 _ x1 _ <<<"$("$PROBE" box "$WIN" "$BORDER" "$(row_y $((FILE_ROW + 2)))" "$AREA_W" "$LINE_HEIGHT" "$Z_BLUE")"
last_word=$("$PROBE" textwidth "$NORMAL" "directory.]")
if [ "$x0" != none ] && [ $((x1 - x0 + 5)) -ge "$last_word" ] && [ "$x1" -lt $((BORDER + AREA_W)) ]; then
    pass "the message's last word is on its second row"
else
    fail "the message's second row has ink from $x0 to $x1, narrower than its last word ($last_word)"
fi

say quit
xdotool key space   # the closing prompt
wait_exit 10
check "exit status after quit" 0 "$STATUS"
finish
