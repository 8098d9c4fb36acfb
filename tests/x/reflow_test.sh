#!/bin/bash
# Reflowing: a long transcript shown at 60 columns, then 120, 40 and 60 again. At every
# width every row of the screen and of the scrollback holds lines that fit the width (no
# ink at the area's right edge, with justification off) with ordinary word gaps (with it
# on); back at 60 columns the scrollback's first page is what it was.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xflow.z5
need_compiled "$STORY"
start_xvfb
ROWS=16 BORDER=6
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
WIDTHS=(60 120 40 60)
# Room for the stretched spaces of a justified narrow line, but far below what stretching a
# line to twice its width gives.
WIDEST_GAP=$((4 * MONO_WIDTH))

window_for() { echo $((2 * BORDER + $1 * MONO_WIDTH)) $((2 * BORDER + ROWS * LINE_HEIGHT)); }
span() { "$PROBE" inkspan "$WIN" "$BORDER" "$(row_y "$1")" "$AREA_W" "$LINE_HEIGHT" ffffff; }
steady() { local a; a=$("$PROBE" hash "$WIN"); sleep 0.3; [ "$("$PROBE" hash "$WIN")" = "$a" ]; }

# check_rows WHAT MODE: every row of the view fits (MODE edge) or has ordinary gaps (gaps).
check_rows() {
    local r first last widest bad=""
    for r in $(seq 0 $((ROWS - 1))); do
        read -r first last widest <<<"$(span "$r")"
        [ "$first" = none ] && continue
        # The marker of a scrolled-back view sits at the right of the bottom row.
        [ "${3:-}" = back ] && [ "$r" -eq $((ROWS - 1)) ] && continue
        if [ "$2" = edge ]; then
            [ "$last" -le $((AREA_W - 2)) ] || bad="$bad row $r ink to $last of $AREA_W;"
        else
            [ "$widest" -le "$WIDEST_GAP" ] || bad="$bad row $r gap $widest;"
        fi
    done
    [ -z "$bad" ] && pass "$1" || fail "$1:$bad"
}

# The scrollback's pages from the oldest: each checked, the first one's hash printed.
PAGES=6
check_scrollback() {
    local i
    for i in $(seq 1 $((PAGES * 3))); do xdotool key shift+Prior; done
    retry 10 steady || true
    FIRST_PAGE=$("$PROBE" hash "$WIN" "$BORDER" "$BORDER" "$AREA_W" $(((ROWS - 1) * LINE_HEIGHT)))
    for i in $(seq 1 "$PAGES"); do
        check_rows "$1, scrollback page $i" "$2" back
        xdotool key shift+Next
        retry 10 steady || true
    done
    xdotool key shift+Next shift+Next shift+Next shift+Next shift+Next shift+Next
    retry 10 steady || true
}

for mode in gaps edge; do
    JUSTIFY=true
    [ "$mode" = edge ] && JUSTIFY=false
    AREA_W=$((${WIDTHS[0]} * MONO_WIDTH))
    start_velbrin "${FONT_OPTIONS[@]}" -xrm "*wide: ${WIDTHS[0]}" -xrm "*high: $ROWS" -xrm "*margin: $BORDER" \
        -xrm "*justify: $JUSTIFY" -xrm "*saveLines: 1000" "${WHOLE_WIDTH[@]}" "$STORY"
    focus_window
    # Through the More prompts of the first screenful.
    for _ in 1 2 3 4 5 6 7 8; do xdotool key space; sleep 0.15; done
    xdotool key BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
    retry 10 steady || true
    FIRST=""
    for columns in "${WIDTHS[@]}"; do
        AREA_W=$((columns * MONO_WIDTH))
        read -r w h <<<"$(window_for "$columns")"
        xdotool windowsize "$WIN" "$w" "$h"
        retry 10 eval '[ "$("$PROBE" size "$WIN")" = "$w $h" ]' || fail "the window did not take $w x $h"
        retry 10 steady || true
        check_rows "justify $JUSTIFY at $columns columns: the screen" "$mode"
        check_scrollback "justify $JUSTIFY at $columns columns" "$mode"
        if [ -z "$FIRST" ]; then
            FIRST=$FIRST_PAGE
        elif [ "$columns" = "${WIDTHS[0]}" ]; then
            check "justify $JUSTIFY: back at $columns columns the scrollback's first page is as it was" "$FIRST" "$FIRST_PAGE"
        fi
    done
    # The story goes on at the new width, its text wrapped there.
    say text
    for _ in 1 2 3 4 5 6 7 8; do xdotool key space; sleep 0.15; done
    xdotool key BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace
    retry 10 steady || true
    check_rows "justify $JUSTIFY: text printed after the resizes" "$mode"
    "$PROBE" close "$WIN"
    wait_exit 5
    check "exit status" 0 "$STATUS"
    stop_velbrin
done
finish
