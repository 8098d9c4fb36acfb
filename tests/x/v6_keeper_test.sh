#!/bin/bash
# A game's first screens in version 6 in the X window (tests/stories/keeper6.inf): the
# title window's reverse band across the top, one font height, with the title in the
# page's colour inside it; the border picture at window 0's left and right edges and the
# text between them; the cursor at window 0's cursor while it waits, none while the menu
# waits with the cursor hidden, and at the editing place of a line being typed; a click in
# window 0 and a menu choice; after a resize, the band redrawn across the new width the
# story read from the header.
. "$(dirname "$0")/xtest-lib.sh"
. "$(dirname "$0")/../scripts/picture_lib.sh"
STORY=$STORIES/keeper6.z6
need_compiled "$STORY"
make_picture_blorb "$WORK/keeper.blb" zcode:"$STORY" png:1:16x200:FF808080:FF808080

start_xvfb
BORDER=8
font_geometry "${DEFAULT_FONTS[@]}"
INK=000000 PAGE=ffffff GREY=808080
start_velbrin -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$WORK/keeper.blb"
focus_window
read -r width height <<<"$("$PROBE" size "$WIN")"
AREA=$((width - 2 * BORDER))
count() { "$PROBE" count "$WIN" $((BORDER + $1)) $((BORDER + $2)) "$3" "$4" "$5"; }
painted() { [ "$(count 0 "$LINE_HEIGHT" 16 200 $GREY)" = 3200 ]; }
retry 10 painted && pass "the left border is drawn below the title window" ||
    fail "the left border: $(count 0 "$LINE_HEIGHT" 16 200 $GREY) grey pixels"
check "the right border at the screen's right edge" 3200 "$(count $((AREA - 16)) "$LINE_HEIGHT" 16 200 $GREY)"
check "the reverse band: the whole top row in the ink" "$AREA" "$(count 0 0 "$AREA" 1 $INK)"
check "the band's last row, left of the title" $((AREA / 4)) "$(count 0 $((LINE_HEIGHT - 1)) $((AREA / 4)) 1 $INK)"
check "the band is one font height" 0 "$(count 0 "$LINE_HEIGHT" $((AREA / 4)) 1 $INK)"
[ "$(count $((AREA / 3)) 0 $((AREA / 3)) "$LINE_HEIGHT" $PAGE)" -gt 20 ] && pass "the title in the page's colour" ||
    fail "no title in the band"
[ "$(count 16 "$LINE_HEIGHT" $((AREA - 32)) $((3 * LINE_HEIGHT)) $INK)" -gt 100 ] && pass "text between the borders" ||
    fail "no text in window 0"
check "no text over the border" 0 "$(count 0 "$LINE_HEIGHT" 16 200 $INK)"
# The cursor: a block of the ink a line high at window 0's cursor, the lowest ink there is
# (CARET_LEFT and CARET_RIGHT its columns, CARET_BOTTOM its bottom row, in the window).
caret() {
    local box bottom span
    box=$("$PROBE" box "$WIN" $((BORDER + 16)) $((BORDER + LINE_HEIGHT)) $((AREA - 32)) $((height - 2 * BORDER - LINE_HEIGHT)) $INK)
    [ "$box" = none ] && return 1
    bottom=$(echo "$box" | cut -d' ' -f4)
    span=$("$PROBE" inkspan "$WIN" $((BORDER + 16)) "$bottom" $((AREA - 32)) 1 $PAGE)
    [ "$span" = none ] && return 1
    set -- $span
    CARET_LEFT=$((BORDER + 16 + $1)) CARET_RIGHT=$((BORDER + 16 + $2)) CARET_BOTTOM=$bottom
}
# solid X BOTTOM WIDTH: the ink fills WIDTH columns from X, a line high up to row BOTTOM
# (but for a glyph's overhang, which the block shows in the page's colour).
solid() { [ "$("$PROBE" count "$WIN" "$1" $(($2 - LINE_HEIGHT + 1)) "$3" "$LINE_HEIGHT" $INK)" -ge $(($3 * LINE_HEIGHT * 9 / 10)) ]; }
caret || fail "no ink in window 0"
CARET_W=$((CARET_RIGHT - CARET_LEFT + 1))
solid "$CARET_LEFT" "$CARET_BOTTOM" "$CARET_W" && pass "the cursor waits at window 0's left margin, a line high" ||
    fail "no cursor block at window 0's cursor"
first_left=$CARET_LEFT first_bottom=$CARET_BOTTOM
# A click in window 0, the menu's second choice.
xdotool mousemove --window "$WIN" $((BORDER + 100)) $((BORDER + 5 * LINE_HEIGHT)) click 1
menu() { [ "$(count 0 0 "$AREA" $((height - 2 * BORDER)) "$Z_BLUE")" -gt 0 ]; }
retry 10 menu && pass "the click in window 0 brings the menu" || fail "no menu after the click"
# Window 2, a quarter across and from half a line above the middle: blue where no text is.
check "the menu's window" "$Z_BLUE" "$("$PROBE" pixel "$WIN" $((BORDER + AREA / 4 + 2)) $((BORDER + (height - 2 * BORDER) / 2 - LINE_HEIGHT + 1)))"
check "no cursor while the menu waits (set_cursor -1)" 0 \
    "$("$PROBE" count "$WIN" "$first_left" $((first_bottom + 1)) "$CARET_W" "$LINE_HEIGHT" $INK)"
xdotool key 2
sleep 0.3
check "the menu erased once chosen" 0 "$(count 0 0 "$AREA" $((height - 2 * BORDER)) "$Z_BLUE")"
# The line for the log: the cursor follows the editing place.
xdotool type --delay 20 light
sleep 0.3
caret
end_right=$CARET_RIGHT
solid $((CARET_RIGHT - CARET_W + 1)) "$CARET_BOTTOM" "$CARET_W" && pass "the cursor after the typed text" ||
    fail "no cursor block after the typed text"
xdotool key Left Left
sleep 0.3
caret
[ "$CARET_RIGHT" -lt "$end_right" ] && pass "the cursor goes back over the text with Left" ||
    fail "the cursor did not move left ($CARET_RIGHT, $end_right before)"
xdotool key Right Right
sleep 0.3
caret
check "and forward again with Right" "$end_right" "$CARET_RIGHT"
xdotool key Return
sleep 0.3
# A resize, then a key: the band across the new width.
xdotool windowsize "$WIN" $((width + 120)) "$height"
retry 10 eval '[ "$("$PROBE" size "$WIN")" = "$((width + 120)) $height" ]' || fail "the window was not resized"
sleep 0.3
xdotool key a
# The text area is a whole number of fixed-pitch columns: the band within one of the edge.
wide() { [ "$(count 0 0 $((AREA + 120)) 1 $INK)" -gt $((AREA + 120 - MONO_WIDTH)) ]; }
retry 10 wide && pass "the band redrawn across the new width" ||
    fail "the band after the resize: $(count 0 0 $((AREA + 120)) 1 $INK) of $((AREA + 120)) pixels"
xdotool key q
sleep 0.3
xdotool key space
wait_exit 10
check "q ends the story, a key the program" 0 "$STATUS"
[ -s "$WORK/stderr" ] && fail "messages: $(cat "$WORK/stderr")"
stop_velbrin
finish
