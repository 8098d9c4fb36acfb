#!/bin/bash
# Characters in the window: with the ISO 8859-1 fonts an accented letter is drawn and a
# Greek one is '?'; with ISO 10646 fonts the Greek letter is drawn through the 16-bit calls.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xchars.z5
need_compiled "$STORY"

start_xvfb
BORDER=8 ROWS=8
# The story's four rows end above the cursor's, the last of the window: '?' on row 3.
cell_hash() { "$PROBE" hash "$WIN" "$BORDER" "$(row_y "$1")" "$MONO_WIDTH" "$LINE_HEIGHT"; }
shown() { [ "$(cell_hash 6)" != "$(cell_hash 0)" ]; }

for encoding in iso8859-1 iso10646-1; do
    FONT=-misc-fixed-medium-r-normal--20-200-75-75-c-100-$encoding
    font_geometry "$FONT" "$FONT" "$FONT" "$FONT"
    font_options "$FONT" "$FONT" "$FONT" "$FONT"
    start_velbrin "${FONT_OPTIONS[@]}" -xrm "*border: $BORDER" -xrm "*high: $ROWS" "$STORY"
    # Row 6 holds check_unicode's answer; it is painted last, so wait for it.
    retry 10 shown || fail "$encoding: nothing painted"
    question=$(cell_hash 3) accented=$(cell_hash 4) greek=$(cell_hash 5)
    [ "$accented" != "$question" ] || fail "$encoding: the accented letter was drawn as '?'"
    # check_unicode's answer: 0 without a glyph, 1 with one (no key types it).
    answer=$(cell_hash 6)
    if [ "$encoding" = iso8859-1 ]; then
        [ "$greek" = "$question" ] || fail "$encoding: the Greek letter was not '?'"
        latin_answer=$answer
    else
        [ "$answer" != "$latin_answer" ] || fail "$encoding: check_unicode gave the same answer as without the glyph"
        [ "$greek" != "$question" ] || fail "$encoding: the Greek letter was drawn as '?'"
        [ "$greek" != "$accented" ] || fail "$encoding: the Greek letter looks like the accented one"
    fi
    stop_velbrin
done
finish
