#!/bin/bash
# Styles, the character graphics font and true colours as the window shows them: "Wig" in
# each of the sixteen combinations of reverse, bold, italic and fixed pitch is drawn in the
# face of its combination (the default fonts) exactly as that face draws it; every
# character of font 3 shows its drawing, one mono cell each, in the story's exact true
# colours, reversed in reverse video, also on a display of 256 colours; full blocks join
# without gaps.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xlook.z5
need_compiled "$STORY"

start_xvfb
BORDER=8 ROWS=30 COLUMNS=80
font_geometry "${DEFAULT_FONTS[@]}"
start_velbrin -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" -xrm "*wide: $COLUMNS" -xrm "*high: $ROWS" "$STORY"
INK=ad8452 PAPER=bdbdbd   # 0x2A15 and 0x5EF7, five bits a channel made eight
col_x() { echo $((BORDER + $1 * MONO_WIDTH)); }
painted() { [ "$("$PROBE" count "$WIN" "$BORDER" "$(row_y 5)" $((8 * MONO_WIDTH)) "$LINE_HEIGHT" $INK)" -gt 0 ]; }
retry 10 painted || fail "the upper window was never painted"

# The drawings, as the program holds them: code and eight groups of '#' and '.'.
sed -n -E 's/^ *\{ *([0-9]+), 0x[0-9A-F]+, "([.# ]+)"\},$/\1 \2/p' "$source/chars/font3.cpp" > "$WORK/drawings"
[ "$(wc -l < "$WORK/drawings")" -eq 95 ] || fail "the drawings were not read from chars/font3.cpp"
drawings() { awk -v a="$1" -v b="$2" '$1 >= a && $1 <= b { $1 = ""; print substr($0, 2) }' "$WORK/drawings"; }
# row FIRST LAST INK: what the cells of row ROW from column 0 show of the ink.
shown() { "$PROBE" samples "$WIN" "$BORDER" "$(row_y "$1")" "$MONO_WIDTH" "$LINE_HEIGHT" "$(($3 - $2 + 1))" "$4"; }
for case in "0 32 63" "1 64 95" "2 96 126"; do
    read -r row first last <<<"$case"
    if cmp -s <(drawings "$first" "$last") <(shown "$row" "$first" "$last" $INK); then
        pass "font 3 characters $first to $last show their drawings in the exact ink"
    else
        fail "font 3 characters $first to $last differ from their drawings:"
        diff <(drawings "$first" "$last") <(shown "$row" "$first" "$last" $INK) | head -6
    fi
done
# In reverse video the drawing is in the paper's colour on a box of the ink's.
cmp -s <(drawings 33 64) <(shown 3 33 64 $PAPER) && pass "reverse video: the drawings in the paper's colour" ||
    fail "reverse video: the drawings of 33 to 64 are not in the paper's colour"
check "the space of font 3 is the exact paper colour" $PAPER "$("$PROBE" pixel "$WIN" $((BORDER + 1)) $(($(row_y 0) + 1)))"
check "reverse video: the box is the exact ink colour" $INK "$("$PROBE" pixel "$WIN" $((BORDER + 1)) $(($(row_y 3) + 1)))"
# Sixteen full blocks, eight a row on two rows: one solid area.
check "full blocks join without gaps" $((16 * MONO_WIDTH * LINE_HEIGHT)) \
    "$("$PROBE" count "$WIN" "$BORDER" "$(row_y 4)" $((8 * MONO_WIDTH)) $((2 * LINE_HEIGHT)) $INK)"

# The styles: each combination's face, by the bits bold 2, italic 4 and fixed pitch 8.
faces=("${DEFAULT_FONTS[0]}" "${DEFAULT_FONTS[1]}" "${DEFAULT_FONTS[2]}" "${DEFAULT_FONTS[4]}"
    "${DEFAULT_FONTS[3]}" "${DEFAULT_FONTS[5]}" "${DEFAULT_FONTS[6]}" "${DEFAULT_FONTS[7]}")
expected=()
for c in $(seq 0 15); do
    ink=000000 page=ffffff
    [ $((c & 1)) = 1 ] && ink=ffffff page=000000
    expected[c]=$("$PROBE" drawn "${faces[$((c >> 1))]}" Wig "$MAX_ASCENT" "$LINE_HEIGHT" $ink $page)
done
[ "$(for c in 0 2 4 6 8 10 12 14; do echo "${expected[c]}"; done | sort -u | wc -l)" -eq 8 ] ||
    fail "the eight faces do not all draw Wig differently: the test shows nothing"
drawn_at() {
    local width=${expected[$2]%% *}
    echo "$width $("$PROBE" hash "$WIN" "$BORDER" "$(row_y "$1")" "$width" "$LINE_HEIGHT")"
}
# The lower window's text may begin at its top or its bottom: the row of the roman one.
first=""
for r in $(seq 6 $((ROWS - 16))); do
    [ "$(drawn_at "$r" 0)" = "${expected[0]}" ] && { first=$r; break; }
done
[ -n "$first" ] || fail "no row shows the roman Wig"
for c in $(seq 0 15); do
    [ -n "$first" ] || break
    name="style $c:"
    [ $((c & 1)) = 1 ] && name="$name reverse"
    [ $((c & 2)) = 2 ] && name="$name bold"
    [ $((c & 4)) = 4 ] && name="$name italic"
    [ $((c & 8)) = 8 ] && name="$name fixed"
    check "$name, drawn in its face" "${expected[c]}" "$(drawn_at $((first + c)) "$c")"
done
stop_velbrin

# A display of 256 colours (PseudoColor) allocates the story's colours: exact here too.
kill "$XVFB_PID"; wait "$XVFB_PID" 2>/dev/null
start_xvfb 8
start_velbrin -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" -xrm "*wide: $COLUMNS" -xrm "*high: $ROWS" "$STORY"
retry 10 painted || fail "256 colours: the upper window was never painted"
cmp -s <(drawings 32 63) <(shown 0 32 63 $INK) && pass "256 colours: the drawings in the exact ink" ||
    fail "256 colours: font 3 characters 32 to 63 are not their drawings in the exact ink"
check "256 colours: the exact paper colour" $PAPER "$("$PROBE" pixel "$WIN" $((BORDER + 1)) $(($(row_y 0) + 1)))"
finish
