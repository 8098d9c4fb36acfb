#!/bin/bash
# The character graphics font in a version 6 window (tests/x/xv6font.inf): each character's
# drawing fills its share of a cell of the fixed-pitch width by the font height, at the
# pixel the story placed it, so the lines of a box join across cells without gaps and full
# blocks make one solid area.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xv6font.z6
need_compiled "$STORY"

start_xvfb
BORDER=8
font_geometry "${DEFAULT_FONTS[@]}"
W=$MONO_WIDTH H=$LINE_HEIGHT INK=000000
# The box's top left, (11, 13) from 1 in window 0 at the text area's top left.
X0=$((BORDER + 12)) Y0=$((BORDER + 10))
start_velbrin -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$STORY"
focus_window
count() { "$PROBE" count "$WIN" "$@" $INK; }
painted() { [ "$(count "$X0" $((Y0 + 3 * H)) $((4 * W)) "$H")" -gt 0 ]; }
retry 10 painted || fail "the blocks were never drawn"

sed -n -E 's/^ *\{ *([0-9]+), 0x[0-9A-F]+, "([.# ]+)"\},$/\1 \2/p' "$source/chars/font3.cpp" > "$WORK/drawings"
drawings() { for code in "$@"; do awk -v c="$code" '$1 == c { $1 = ""; print substr($0, 2) }' "$WORK/drawings"; done; }
shown() { "$PROBE" samples "$WIN" "$X0" $((Y0 + $1 * H)) "$W" "$H" 6 $INK; }
for case in "0 47 39 39 39 39 48" "1 41 32 32 32 32 40" "2 46 38 38 38 38 49"; do
    read -r row codes <<<"$case"
    # shellcheck disable=SC2086
    if cmp -s <(drawings $codes) <(shown "$row"); then
        pass "row $row of the box shows the drawings of $codes"
    else
        fail "row $row of the box differs from the drawings of $codes:"
        # shellcheck disable=SC2086
        diff <(drawings $codes) <(shown "$row") | head -8
    fi
done
# The left side: pixel column 3 of 8 from the top line (row 3 of 8) down through three
# cells to the bottom line (row 4 of 8 of the third): ink in every pixel.
left=$((X0 + 3 * W / 8)) top=$((Y0 + 3 * H / 8)) bottom=$((Y0 + 2 * H + 5 * H / 8))
check "the box's left side joins across the rows" $((bottom - top)) "$(count "$left" "$top" 1 $((bottom - top)))"
# The top line: row 3 of 8 from the corner's column 3 to the right corner's column 4.
right=$((X0 + 5 * W + 5 * W / 8))
check "the box's top line joins across the cells" $((right - left)) "$(count "$left" "$top" $((right - left)) 1)"
check "full blocks join without gaps" $((8 * W * H)) "$(count "$X0" $((Y0 + 3 * H)) $((4 * W)) $((2 * H)))"
check "nothing beside the blocks" 0 "$(count $((X0 + 4 * W)) $((Y0 + 3 * H)) "$W" $((2 * H)))"
end_with_keys
finish
