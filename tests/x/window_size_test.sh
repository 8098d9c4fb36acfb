#!/bin/bash
# The window's size from the wide, high and margin resources and the fonts, including the
# fallbacks for sizes out of range or not numbers, and a font the server does not have; the
# size that -geometry asks for and the grid that fits it; a window larger than the screen
# reduced with a note; the story's name as the title and icon name.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xecho.z5
need_compiled "$STORY"
start_xvfb

# resource wide high margin mono -> columns rows margin used. The resource is margin, or its
# older name border, or "both" (border 1 and margin): margin wins. A proportional mono font
# gives columns of its widest character; mono "-none-..." is a font the server does not
# have, replaced by the default mono font.
CASES=(
    "margin 60 20 8 $MONO20 60 20 8"
    "margin 0 0 -1 $MONO13 80 32 20"
    "margin -5 12 0 $MONO13 80 12 0"
    "margin 170 10 3 $MONO13 170 10 3"
    "margin abc 12x 1x $MONO13 80 12 20"
    "margin 40 10 xyz $MONO20 40 10 20"
    "border 20 10 4 $BOLD 20 10 4"
    "both 30 10 6 $MONO13 30 10 6"
    "border 40 10 8 -none-nosuchfont-medium-r-normal--13-* 40 10 8"
)
for case in "${CASES[@]}"; do
    read -r resource wide high border mono columns rows used <<<"$case"
    expected_mono=$mono
    [ "${mono#-none-}" != "$mono" ] && expected_mono="DejaVu Sans Mono-11"
    font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$expected_mono"
    font_options "$NORMAL" "$BOLD" "$ITALIC" "$mono"
    case $resource in
        both) LENGTH=(-xrm "*border: 1" -xrm "*margin: $border") ;;
        *) LENGTH=(-xrm "*$resource: $border") ;;
    esac
    start_velbrin "${FONT_OPTIONS[@]}" "${WHOLE_WIDTH[@]}" -xrm "*wide: $wide" -xrm "*high: $high" "${LENGTH[@]}" "$STORY"
    check "wide '$wide' high '$high' $resource '$border' mono ${mono:0:24}..." \
        "$((columns * MONO_WIDTH + 2 * used)) $((rows * LINE_HEIGHT + 2 * used))" "$("$PROBE" size "$WIN")"
    if [ "$expected_mono" != "$mono" ]; then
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

# Each case: the options, the window size expected (from the geometry or reduced to the
# 1280x1024 screen less the shell's X border), the grid's rows and columns, whether a note
# is expected. Fonts: MONO13.
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
BORDER=8
fit() { echo $((($1 - 2 * BORDER) / $2)); }
SHELL_BORDER=1
SCREEN_W=$((1280 - 2 * SHELL_BORDER)) SCREEN_H=$((1024 - 2 * SHELL_BORDER))
SCREEN_ROWS=$(fit $SCREEN_H "$LINE_HEIGHT") SCREEN_COLUMNS=$(fit $SCREEN_W "$MONO_WIDTH")
GEOMETRY_CASES=(
    "-geometry|400x300|400 300|$(fit 300 "$LINE_HEIGHT") $(fit 400 "$MONO_WIDTH")|no"
    "-geometry|300x200+30+40|300 200|$(fit 200 "$LINE_HEIGHT") $(fit 300 "$MONO_WIDTH")|no"
    "-geometry|2000x3000|$SCREEN_W $SCREEN_H|$SCREEN_ROWS $SCREEN_COLUMNS|yes"
    "-xrm|*high: 300|$((80 * MONO_WIDTH + 2 * BORDER)) $((SCREEN_ROWS * LINE_HEIGHT + 2 * BORDER))|$SCREEN_ROWS 80|yes"
    "-xrm|*wide: 400|$((SCREEN_COLUMNS * MONO_WIDTH + 2 * BORDER)) $((32 * LINE_HEIGHT + 2 * BORDER))|32 $SCREEN_COLUMNS|yes"
)
readout() { "$PROBE" decode "$WIN" $((BORDER + MONO_WIDTH / 2)) $((BORDER + LINE_HEIGHT / 2)) "$MONO_WIDTH"; }
readout_is() { [ "$(readout)" = "$1" ]; }
for case in "${GEOMETRY_CASES[@]}"; do
    IFS='|' read -r option value size grid note <<<"$case"
    read -r rows columns <<<"$grid"
    # The grid stops at 80 rows and 160 columns; the header says what the grid has.
    header_rows=$((rows > 80 ? 80 : rows)) header_columns=$((columns > 160 ? 160 : columns))
    start_velbrin "${FONT_OPTIONS[@]}" "${WHOLE_WIDTH[@]}" -xrm "*margin: $BORDER" "$option" "$value" "$STORY"
    check "$option $value: window size" "$size" "$("$PROBE" size "$WIN")"
    if [[ $value == *+*+* ]]; then
        position=${value#*+}
        check "$option $value: window position" "${position/+/,}" \
            "$(xdotool getwindowgeometry "$WIN" | sed -n 's/ *Position: \([0-9]*,[0-9]*\).*/\1/p')"
    fi
    focus_window
    xdotool type --delay 20 size
    xdotool key Return
    expected="2${header_rows}x$header_columns"
    retry 10 readout_is "$expected" && pass "$option $value: the story has ${rows}x$columns" ||
        fail "$option $value: expected the readout $expected, the story shows '$(readout)'"
    # The grid's last row is inside the window; the story's text begins below its two-row
    # upper window, so after "size" the prompt is on row 4, under the command.
    shown=$(("$(echo "$size" | cut -d' ' -f2)" - BORDER - rows * LINE_HEIGHT >= 0))
    check "$option $value: the grid's last row is inside the window" 1 "$shown"
    prompt=$("$PROBE" count "$WIN" "$BORDER" $((BORDER + 4 * LINE_HEIGHT)) $((2 * MONO_WIDTH)) "$LINE_HEIGHT" $Z_BLUE)
    [ "$prompt" -gt 0 ] && pass "$option $value: the prompt is visible" || fail "$option $value: no prompt on row 4"
    if [ "$note" = yes ]; then
        grep -qF "would not fit the screen; using $columns columns and $rows rows" "$WORK/stderr" &&
            pass "$option $value: the reduction is noted" || fail "$option $value: no note: $(cat "$WORK/stderr")"
    else
        check "$option $value: nothing on standard error" "" "$(cat "$WORK/stderr")"
    fi
    "$PROBE" close "$WIN"
    wait_exit 5
    stop_velbrin
done

# Title and icon name: the story file's name without its extension, or what the user named.
NAME_CASES=(
    "-|xecho xecho"
    "-title|Custom Custom"
    "-xrm|*iconName: Icon|Icon Icon"
)
for case in "${NAME_CASES[@]}"; do
    IFS='|' read -r option rest <<<"$case"
    if [ "$option" = - ]; then
        start_velbrin "$STORY"
        expected=$rest
    elif [ "$option" = -title ]; then
        start_velbrin -title Custom "$STORY"
        expected=$rest
    else
        value=${rest%|*}
        expected=${rest#*|}
        start_velbrin -xrm "$value" "$STORY"
    fi
    check "names with ${option} ${rest%%|*}" "$expected" "$("$PROBE" names "$WIN" | tr '\n' ' ' | sed 's/ $//')"
    "$PROBE" close "$WIN"
    wait_exit 5
    stop_velbrin
done
finish
