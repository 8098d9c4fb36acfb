#!/bin/bash
# Characters in the window: with the ISO 8859-1 fonts an accented letter is drawn and a
# Greek one is '?'; with ISO 10646 fonts the Greek letter is drawn through the 16-bit calls;
# with the default fonts (no font resources at all) it is drawn through Xft, anti-aliased, and
# check_unicode tells it from a character the fonts lack.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xchars.z5
need_compiled "$STORY"

start_xvfb
BORDER=8 ROWS=8
# The story clears the screen, so its five rows begin at the window's first: '?' on row 0.
cell_hash() { "$PROBE" hash "$WIN" "$BORDER" "$(row_y "$1")" "$MONO_WIDTH" "$LINE_HEIGHT"; }
shown() { [ "$(cell_hash 4)" != "$(cell_hash 7)" ]; }

for encoding in iso8859-1 iso10646-1 default; do
    if [ "$encoding" = default ]; then
        font_geometry "${DEFAULT_FONTS[@]}"
        FONT_OPTIONS=()
    else
        FONT=-misc-fixed-medium-r-normal--20-200-75-75-c-100-$encoding
        font_geometry "$FONT" "$FONT" "$FONT" "$FONT"
        font_options "$FONT" "$FONT" "$FONT" "$FONT"
    fi
    start_velbrin "${FONT_OPTIONS[@]}" -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" -xrm "*high: $ROWS" "$STORY"
    # Row 4 holds the last of check_unicode's answers; it is painted last, so wait for it.
    retry 10 shown || fail "$encoding: nothing painted"
    question=$(cell_hash 0) accented=$(cell_hash 1) greek=$(cell_hash 2)
    [ "$accented" != "$question" ] || fail "$encoding: the accented letter was drawn as '?'"
    # check_unicode's answer: 0 without a glyph, 1 with one (no key types it).
    answer=$(cell_hash 3)
    if [ "$encoding" = iso8859-1 ]; then
        [ "$greek" = "$question" ] || fail "$encoding: the Greek letter was not '?'"
        latin_answer=$answer
    elif [ "$encoding" = default ]; then
        [ "$greek" != "$question" ] || fail "$encoding: the Greek letter was drawn as '?'"
        [ "$greek" != "$accented" ] || fail "$encoding: the Greek letter looks like the accented one"
        [ "$answer" != "$(cell_hash 4)" ] || fail "$encoding: check_unicode gave the same answer for Greek and CJK"
        # Anti-aliased glyph edges: many shades between the ink and the page.
        shades=$("$PROBE" colours "$WIN" "$BORDER" "$(row_y 0)" 200 $((5 * LINE_HEIGHT)) | wc -w)
        [ "$shades" -ge 16 ] && pass "default fonts are anti-aliased ($shades shades)" ||
            fail "$encoding: only $shades shades in the text, not anti-aliased"
        # The resource file of the source tree gives the same window as the built-in defaults.
        built_in=$("$PROBE" hash "$WIN")
        stop_velbrin
        XFILESEARCHPATH="$source/doc/%N.ad" start_velbrin -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" -xrm "*high: $ROWS" "$STORY"
        retry 10 shown || fail "with doc/Velbrin.ad: nothing painted"
        check "doc/Velbrin.ad holds the built-in defaults" "$built_in" "$("$PROBE" hash "$WIN")"
    else
        [ "$answer" != "$latin_answer" ] || fail "$encoding: check_unicode gave the same answer as without the glyph"
        [ "$greek" != "$question" ] || fail "$encoding: the Greek letter was drawn as '?'"
        [ "$greek" != "$accented" ] || fail "$encoding: the Greek letter looks like the accented one"
    fi
    stop_velbrin
done
finish
