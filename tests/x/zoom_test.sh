#!/bin/bash
# Zooming: Ctrl-plus, Ctrl-equal, Ctrl-minus, Ctrl-0 and the keypad's keys with Ctrl scale
# every face by 1.2 a step from its start-up size, within 6 pixels and four times the em;
# the window keeps its size, the story is told the rows and columns that now fit (the text
# width in ems of the new em), the upper window's cells take the new mono cell and Ctrl-0
# gives back exactly the start; a version 3 status line takes the new cell size at once,
# with Xft fonts and with core fonts asked for at the scaled pixel size.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xecho.z5
need_compiled "$STORY"
start_xvfb
BORDER=8

# fonts_at NORMAL_PIXELS MONO_PIXELS: the program's default faces at those pixel sizes, or
# with "start" as they are at the start (FONTS).
fonts_at() {
    FONTS=()
    [ "$1" = start ] && { FONTS=("${DEFAULT_FONTS[@]}"); return; }
    local font
    for font in "${DEFAULT_FONTS[@]}"; do
        case $font in
            *Mono*) FONTS+=("$font:pixelsize=$2") ;;
            *) FONTS+=("$font:pixelsize=$1") ;;
        esac
    done
}

# The default fonts at 96 dpi: an em of 16 pixels, the mono font 14.67. The text width is
# the default 40 ems; 120 columns make the window wider than that at every level.
start_velbrin -xrm "*margin: $BORDER" -xrm "*wide: 120" -xrm "*high: 20" "$STORY"
read -r WIDTH HEIGHT <<<"$("$PROBE" size "$WIN")"
focus_window
# area_x COLUMNS: the left edge of the text area of that many mono cells, centred.
area_x() {
    local x=$(((WIDTH - $1 * MONO_WIDTH) / 2))
    echo $((x < BORDER ? BORDER : x))
}
readout() { "$PROBE" decode "$WIN" $(($(area_x "$columns") + MONO_WIDTH / 2)) $((BORDER + LINE_HEIGHT / 2)) "$MONO_WIDTH"; }
readout_is() { [ "$(readout)" = "$1" ]; }

# keys | the level's normal and mono pixel sizes (the em and the cell follow them)
CASES=(
    "ctrl+plus ctrl+equal|23 21"
    "ctrl+0|start"
    "ctrl+minus|13 12"
    "ctrl+KP_Add ctrl+KP_Add ctrl+KP_Add|23 21"
    "ctrl+KP_Subtract|19 18"
    "ctrl+KP_0|start"
    "ctrl+minus ctrl+minus ctrl+minus ctrl+minus ctrl+minus ctrl+minus ctrl+minus|6 6"
    "ctrl+0 $(printf 'ctrl+plus %.0s' $(seq 9))|57 53"
    "ctrl+0|start"
)
for case in "${CASES[@]}"; do
    IFS='|' read -r keys sizes <<<"$case"
    read -r em mono <<<"$sizes"
    fonts_at "$em" "$mono"
    [ "$em" = start ] && em=16
    font_geometry "${FONTS[@]}"
    # shellcheck disable=SC2086
    xdotool key --delay 30 $keys
    columns=$(((WIDTH - 2 * BORDER) / MONO_WIDTH)) limit=$((40 * em / MONO_WIDTH))
    [ "$limit" -lt "$columns" ] && columns=$limit
    rows=$(((HEIGHT - 2 * BORDER) / LINE_HEIGHT))
    # The upper window keeps the cells the story printed, drawn in the new cell.
    if [ -n "${previous:-}" ]; then
        retry 10 readout_is "$SEQUENCE$previous" && pass "$keys: the upper window repainted in the new cells" ||
            fail "$keys: the upper window shows '$(readout)', expected '$SEQUENCE$previous'"
    fi
    previous=${rows}x$columns
    say size
    # The line read and then the size: the story's counter goes on by two.
    SEQUENCE=$(((SEQUENCE + 1) % 10))
    expect_readout "$keys: ${rows}x$columns cells of ${MONO_WIDTH}x$LINE_HEIGHT" "${rows}x$columns"
    check "$keys: the window keeps its size" "$WIDTH $HEIGHT" "$("$PROBE" size "$WIN")"
done
say quit
xdotool key space
wait_exit 5
check "exit status" 0 "$STATUS"
stop_velbrin

# The status line of a version 3 story: its reverse band is the row's height and the
# header's columns of mono cells wide, redrawn at once at every level.
STORY=$STORIES/xstatus.z3
need_compiled "$STORY"
band() { "$PROBE" box "$WIN" 0 0 "$WIDTH" $((BORDER + 3 * LINE_HEIGHT)) 000000; }
expected_band() {
    local columns=$(((WIDTH - 2 * BORDER) / MONO_WIDTH)) x
    x=$(area_x "$columns")
    echo "$x $BORDER $((x + columns * MONO_WIDTH - 1)) $((BORDER + LINE_HEIGHT - 1))"
}
# fonts | keys | the fonts expected after them, "start" for the start-up ones
core() { echo "-adobe-helvetica-medium-r-normal--$1-*-75-75-p-*-iso8859-1 -adobe-helvetica-bold-r-normal--$1-*-75-75-p-*-iso8859-1 -adobe-helvetica-medium-o-normal--$1-*-75-75-p-*-iso8859-1 -misc-fixed-medium-r-normal--$2-*-75-75-c-*-iso8859-1"; }
STATUS_CASES=(
    "xft|ctrl+plus ctrl+plus|23 21"
    "xft|ctrl+0|start"
    "xft|ctrl+minus|13 12"
    "core|ctrl+plus ctrl+plus|$(core 17 19)"
    "core|ctrl+0|start"
)
for case in "${STATUS_CASES[@]}"; do
    IFS='|' read -r kind keys expected <<<"$case"
    if [ "$kind" != "${running:-}" ]; then
        stop_velbrin
        if [ "$kind" = core ]; then
            START_FONTS=("$NORMAL" "$BOLD" "$ITALIC" "$MONO13")
            font_options "${START_FONTS[@]}"
        else
            START_FONTS=("${DEFAULT_FONTS[@]}")
            FONT_OPTIONS=()
        fi
        font_geometry "${START_FONTS[@]}"
        start_velbrin "${FONT_OPTIONS[@]}" "${WHOLE_WIDTH[@]}" -xrm "*margin: $BORDER" -xrm "*wide: 50" -xrm "*high: 16" "$STORY"
        read -r WIDTH HEIGHT <<<"$("$PROBE" size "$WIN")"
        focus_window
        START_BAND=$(expected_band)
        retry 10 eval '[ "$(band)" = "$START_BAND" ]' && pass "$kind: the status band at the start" ||
            fail "$kind: the status band '$(band)' at the start, expected '$START_BAND'"
        running=$kind
    fi
    # shellcheck disable=SC2086
    xdotool key --delay 30 $keys
    if [ "$expected" = start ]; then
        font_geometry "${START_FONTS[@]}"
    elif [ "$kind" = core ]; then
        # shellcheck disable=SC2086
        font_geometry $expected
    else
        fonts_at $expected
        font_geometry "${FONTS[@]}"
    fi
    want=$(expected_band)
    [ "$expected" = start ] && want=$START_BAND
    retry 10 eval '[ "$(band)" = "$want" ]' && pass "$kind $keys: the status band is $want" ||
        fail "$kind $keys: the status band '$(band)', expected '$want'"
done
stop_velbrin
finish
