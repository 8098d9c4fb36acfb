#!/bin/bash
# The story's font: a row printed after set_font 4 is drawn in the mono font, one column a
# character, and a row after set_font 1 in the normal one, whose "i" is far narrower.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xfont.z5
need_compiled "$STORY"

start_xvfb
BORDER=8 ROWS=8 COLUMNS=40
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
AREA_W=$((COLUMNS * MONO_WIDTH))
BLACK=000000
start_velbrin "${FONT_OPTIONS[@]}" -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" -xrm "*wide: $COLUMNS" -xrm "*high: $ROWS" "$STORY"

# The story clears the screen, so its two rows are the window's first.
fixed=0 normal=1
ink_box() { "$PROBE" box "$WIN" "$BORDER" "$(row_y "$1")" "$AREA_W" "$LINE_HEIGHT" $BLACK; }
# ink_width ROW: from the first inked column of the row to its last.
ink_width() {
    local x0 y0 x1 y1
    read -r x0 y0 x1 y1 <<<"$(ink_box "$1")"
    [ "$x0" = none ] && { echo 0; return; }
    echo $((x1 - x0 + 1))
}
retry 10 eval '[ "$(ink_box $normal)" != none ]' || fail "the rows were never painted"
[ "$(ink_box $fixed)" != none ] && [ "$(ink_box $((ROWS - 1)))" = none ] &&
    pass "the first line is painted on the window's first row, the last row is empty" ||
    fail "the story's text is not at the top of the window"

fixed_width=$(ink_width $fixed) normal_width=$(ink_width $normal)
normal_text=$("$PROBE" textwidth "$NORMAL" iiiiii)
# Six mono cells put the last "i" five columns after the first.
[ "$fixed_width" -gt $((5 * MONO_WIDTH)) ] && [ "$fixed_width" -le $((6 * MONO_WIDTH)) ] &&
    pass "set_font 4 row is six mono columns wide ($fixed_width px)" ||
    fail "set_font 4 row is $fixed_width px wide, not six mono columns of $MONO_WIDTH"
[ "$normal_width" -gt 0 ] && [ "$normal_width" -le "$normal_text" ] &&
    pass "set_font 1 row is in the normal font ($normal_width px)" ||
    fail "set_font 1 row is $normal_width px wide, more than the normal font's $normal_text"
finish
