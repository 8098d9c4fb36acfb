#!/bin/bash
# The scrollback as text and reading back a cleared opening: Ctrl-Shift-S writes the status
# line and the whole text, from the opening the story cleared long ago to the line being
# typed, as paragraphs to the file named at the prompt, and the line comes back to be
# finished; scrolling back shows the cleared opening; a triple click on a paragraph the
# wrap broke copies it whole (read back with xsel).
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xsave.z5
need_compiled "$STORY"
command -v xsel >/dev/null 2>&1 || missing "xsel is not installed (scripts/install-deps check brings it)"
start_xvfb
COLUMNS=40 ROWS=14 BORDER=6
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
AREA_W=$((COLUMNS * MONO_WIDTH))
start_velbrin "${FONT_OPTIONS[@]}" -xrm "*wide: $COLUMNS" -xrm "*high: $ROWS" -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$STORY"
focus_window

row_hash() { "$PROBE" hash "$WIN" "$BORDER" "$(row_y "$1")" "$AREA_W" "$LINE_HEIGHT"; }
# Ink on a row: the story has printed there.
inked() { [ "$("$PROBE" count "$WIN" "$BORDER" "$(row_y "$1")" "$AREA_W" "$LINE_HEIGHT" 000000)" -gt 0 ]; }
primary() { xsel -o -p 2>/dev/null; }

PARAGRAPH="This paragraph is long enough for the word wrap to break it over several rows of the window, with commas, short words and long ones, and it goes on a little further still before it ends here."

# The opening, under the status line, until a key clears it.
retry 10 inked 3 || fail "the opening is not drawn"
sleep 0.2
opening=$(row_hash 1; row_hash 2; row_hash 3)
xdotool key space
retry 10 eval '[ "$(row_hash 1; row_hash 2; row_hash 3)" != "$opening" ]' || fail "the opening was not cleared"
retry 10 inked 4 || fail "the paragraph is not drawn"
sleep 0.3

# The paragraph's second row, clicked three times.
xdotool mousemove --window "$WIN" $((BORDER + 5)) $(($(row_y 2) + LINE_HEIGHT / 2)) click --repeat 3 --delay 60 1
retry 5 eval '[ "$(primary)" = "$PARAGRAPH" ]' && pass "a triple click copies the whole wrapped paragraph" ||
    fail "PRIMARY after a triple click on the paragraph: '$(primary)'"

say more
say more
say more
sleep 0.5
live=$(row_hash 1; row_hash 2; row_hash 3)
# Back past the oldest line kept, the banner: the cleared opening follows it.
for _ in 1 2 3 4; do xdotool key shift+Prior; done
sleep 0.3
shows_opening() {
    local r
    for r in $(seq 1 $((ROWS - 3))); do
        [ "$(row_hash "$r"; row_hash $((r + 1)); row_hash $((r + 2)))" = "$opening" ] && return 0
    done
    return 1
}
retry 5 shows_opening && pass "scrolling back shows the cleared opening" ||
    fail "scrolled back to the top, the lower window does not show the opening"
for _ in 1 2 3 4; do xdotool key shift+Next; done
retry 5 eval '[ "$(row_hash 1; row_hash 2; row_hash 3)" = "$live" ]' || fail "the view did not come back to the live screen"

# saved_as NAME: Ctrl-Shift-S, NAME typed over the offered name, Return; waits for the file.
saved_as() {
    xdotool key ctrl+shift+s
    sleep 0.3
    xdotool type --delay 10 "$1"
    xdotool key Return
    retry 10 test -s "$1"
}
numbered() { local i; for i in $(seq 8); do echo "Numbered line $i of eight."; done; }

xdotool type --delay 10 exa
sleep 0.2
saved_as "$WORK/one.txt" || fail "Ctrl-Shift-S wrote no file"
expected=$(
    printf 'Saving Room\n\nVelbrin interpreter for X11\nVersion\nOpening line one.\nOpening line two \xe2\x86\x90\nOpening line three.\n'
    echo "$PARAGRAPH"
    for _ in 1 2 3; do echo ">more"; echo "You said: more."; numbered; done
    echo ">exa"
)
# The banner's version line says only that it is there.
if [ "$(sed '4s/^Version .*/Version/' "$WORK/one.txt")" = "$expected" ]; then
    pass "the file holds the status line and all the text to the line being typed, as paragraphs"
else
    fail "the saved text differs:"; diff <(echo "$expected") "$WORK/one.txt"
fi

# The line typed so far is back after the message, as the next save shows, and typing
# finishes it.
saved_as "$WORK/between.txt" || fail "the second Ctrl-Shift-S wrote no file"
said() { echo "Filename: $WORK/$1"; echo "[Scrollback saved to \"$WORK/$1\".]"; }
check "below the prompt and the message, the story's prompt and the line typed so far" \
    "$(said one.txt; echo ">exa")" "$(tail -n 3 "$WORK/between.txt")"
say mine
sleep 0.3
saved_as "$WORK/two.txt" || fail "the third Ctrl-Shift-S wrote no file"
check "the line finished is the one the story reads" "$(said between.txt; echo ">examine"; echo "You said: examine."; echo ">")" \
    "$(tail -n 5 "$WORK/two.txt")"

say quit
xdotool key space
wait_exit 10
check "exit status" 0 "$STATUS"
finish
