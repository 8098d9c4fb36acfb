#!/bin/bash
# The foreground and background resources are the text and page colours: -fg white -bg
# black gives light text on a black page and margins, as -rv does, the reverse action turns it
# to dark text on a light page, and the cursor shows in each, with and without the focus.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xchars.z5
need_compiled "$STORY"

# At 100 dpi the story's few characters have enough pixels in the exact ink; a margin of 8
# is 8 pixels there too.
XVFB_DPI=100 start_xvfb
BORDER=8 ROWS=8
font_geometry "${DEFAULT_FONTS[@]}"
AREA_W=$((80 * MONO_WIDTH))
WHITE=ffffff BLACK=000000
pixel() { "$PROBE" pixel "$WIN" "$1" "$2"; }
# The story clears the screen and prints five rows from the first; the cursor waits at the
# start of the next.
count_in_text() { "$PROBE" count "$WIN" "$BORDER" "$(row_y 0)" 200 $((5 * LINE_HEIGHT)) "$1"; }
cursor_count() { "$PROBE" count "$WIN" "$BORDER" "$(row_y 5)" $((MONO_WIDTH / 3)) "$LINE_HEIGHT" "$1"; }
painted() { [ "$(count_in_text "$1")" -gt 20 ]; }

# page ink: the page and margin colour and the text's, after each step.
check_look() {
    local page=$1 ink=$2 when=$3
    retry 10 painted "$ink" && pass "$when: text in $ink" || fail "$when: no text in $ink ($(count_in_text "$ink") pixels)"
    check "$when: page" "$page" "$(pixel $((BORDER + AREA_W - 2)) $(row_y 0))"
    check "$when: margin" "$page" "$(pixel 1 1)"
    [ "$(count_in_text "$page")" -gt "$(count_in_text "$ink")" ] || fail "$when: more ink than page"
    unfocus_window
    retry 5 eval '[ "$(cursor_count "$ink")" -gt 0 ]' && pass "$when: cursor frame shows without focus" ||
        fail "$when: no cursor without focus"
    focus_window
    retry 5 eval '[ "$(cursor_count "$ink")" -eq $((MONO_WIDTH / 3 * LINE_HEIGHT)) ]' &&
        pass "$when: cursor block shows with focus" || fail "$when: no cursor block with focus ($(cursor_count "$ink"))"
}
# options -> page ink; the first case also goes through the reverse action twice.
CASES=(
    "-fg white -bg black|$BLACK $WHITE"
    "-rv|$BLACK $WHITE"
    "-xrm *reverseVideo:true -fg navy -bg ivory|000080 fffff0"
    "-fg navy -bg ivory|fffff0 000080"
)
first=yes
for case in "${CASES[@]}"; do
    IFS='|' read -r options colours <<<"$case"
    read -r page ink <<<"$colours"
    set -f   # the options are split into words, never globbed
    # shellcheck disable=SC2086
    start_velbrin $options -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" -xrm "*high: $ROWS" \
        -xrm '*translations: #override <Key>F6: reverse()' "$STORY"
    set +f
    check_look "$page" "$ink" "$options"
    if [ $first = yes ]; then
        xdotool key F6
        check_look "$ink" "$page" "$options, after reverse"
        xdotool key F6
        check_look "$page" "$ink" "$options, after reverse twice"
        first=no
    fi
    stop_velbrin
done
finish
