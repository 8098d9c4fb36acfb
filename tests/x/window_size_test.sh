#!/bin/bash
# The window's size from the wide, high and border resources and the fonts, including the
# fallbacks for sizes out of range or not numbers, and a font the server does not have.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xecho.z5
need_compiled "$STORY"
start_xvfb

# wide high border mono -> columns rows border used. A proportional mono font gives columns of
# its widest character; mono "-none-..." is a font the server does not have.
CASES=(
    "60 20 8 $MONO20 60 20 8"
    "0 0 -1 $MONO13 80 32 8"
    "-5 12 0 $MONO13 80 12 0"
    "200 10 3 $MONO13 200 10 3"
    "abc 12x 1x $MONO13 80 12 1"
    "40 10 xyz $MONO20 40 10 0"
    "20 10 4 $BOLD 20 10 4"
    "40 10 8 -none-nosuchfont-medium-r-normal--13-* 40 10 8"
)
for case in "${CASES[@]}"; do
    read -r wide high border mono columns rows used <<<"$case"
    expected_mono=$mono
    [ "${mono#-none-}" != "$mono" ] && expected_mono=fixed
    font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$expected_mono"
    font_options "$NORMAL" "$BOLD" "$ITALIC" "$mono"
    start_velbrin "${FONT_OPTIONS[@]}" -xrm "*wide: $wide" -xrm "*high: $high" -xrm "*border: $border" "$STORY"
    check "wide '$wide' high '$high' border '$border' mono ${mono:0:24}..." \
        "$((columns * MONO_WIDTH + 2 * used)) $((rows * LINE_HEIGHT + 2 * used))" "$("$PROBE" size "$WIN")"
    if [ "$expected_mono" = fixed ]; then
        grep -qF "cannot use font \"$mono\" for mono" "$WORK/stderr" && pass "missing font named on standard error" ||
            fail "no warning naming the missing font: $(cat "$WORK/stderr")"
    fi
    focus_window
    # Few rows bring More prompts: keys until the closing prompt has had its key.
    xdotool type quit
    xdotool key Return
    for _ in 1 2 3 4 5; do
        xdotool key space
        wait_exit 2
        [ -n "$STATUS" ] && break
    done
    check "exit status" 0 "$STATUS"
    stop_velbrin
done
finish
