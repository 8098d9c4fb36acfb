#!/bin/bash
# The page: a wide window keeps the text to the text width, centred, with the status line
# and upper window across the same columns (the header's width); textWidth 0 takes the whole
# width within the margins; margin and lineSpacing move the rows; lengths and the em follow
# Xft.dpi; the margins take the story's page colour out to the window's edges.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xpage.z5
need_compiled "$STORY"
XVFB_SCREEN=2560x1440 start_xvfb
WHITE=ffffff BLACK=000000
pixel() { "$PROBE" pixel "$WIN" "$1" "$2"; }
box() { "$PROBE" box "$WIN" "$1" "$2" "$3" "$4" "$5"; }
# An em of the normal font, DejaVu Serif 12 points: 16 pixels at 96 dpi.
EM=16

# options | margin | text width in pixels (0: no limit) | line spacing | dpi (fonts follow it)
CASES=(
    "-geometry 1920x900|20|$((40 * EM))|0|96"
    "|20|$((40 * EM))|0|96"
    "-geometry 1920x900 -xrm *textWidth:0|20|0|0|96"
    "-geometry 1920x900 -xrm *margin:50 -xrm *textWidth:0|50|0|0|96"
    "-geometry 1920x900 -xrm *textWidth:25.5 -xrm *lineSpacing:6|20|$((51 * EM / 2))|6|96"
    "-geometry 1920x900 -xrm *Xft.dpi:192|40|$((40 * 2 * EM))|0|192"
)
for case in "${CASES[@]}"; do
    IFS='|' read -r options margin limit spacing dpi <<<"$case"
    fonts=()
    for font in "${DEFAULT_FONTS[@]}"; do fonts+=("$font:dpi=$dpi"); done
    font_geometry "${fonts[@]}"
    set -f   # the options are split into words, never globbed
    # shellcheck disable=SC2086
    start_velbrin $options "$STORY"
    set +f
    read -r width height <<<"$("$PROBE" size "$WIN")"
    [ -n "$options" ] || check "${options:-defaults}: the window is 80 columns wide" $((80 * MONO_WIDTH + 2 * margin)) "$width"
    columns=$(((width - 2 * margin) / MONO_WIDTH))
    [ "$limit" -gt 0 ] && [ $((limit / MONO_WIDTH)) -lt $columns ] && columns=$((limit / MONO_WIDTH))
    area=$((columns * MONO_WIDTH)) line=$((LINE_HEIGHT + spacing))
    x=$(((width - area) / 2))
    [ $x -lt "$margin" ] && x=$margin
    name="${options:-defaults}"
    # The bar: reverse video across every column of the header (which stops at the grid's
    # 160), on the first row.
    bar=$((columns > 160 ? 160 * MONO_WIDTH : area))
    expected_bar="$x $margin $((x + bar - 1)) $((margin + line - 1))"
    bar_at() { [ "$(box 0 0 "$width" $((margin + line + 2)) "$1")" = "$expected_bar" ]; }
    retry 10 bar_at $BLACK && pass "$name: the upper window spans the $columns columns at $x" ||
        fail "$name: bar $(box 0 0 "$width" $((margin + line + 2)) $BLACK), expected $expected_bar"
    # The paragraph: its justified lines from the area's left edge to its right edge.
    read -r x0 y0 x1 y1 <<<"$(box 0 $((margin + line)) "$width" $((8 * line)) $BLACK)"
    [ "$x0" -ge $x ] && [ "$x0" -le $((x + 2)) ] && [ "$x1" -le $((x + area - 1)) ] && [ "$x1" -ge $((x + area - 6)) ] &&
        pass "$name: the text runs from $x0 to $x1" || fail "$name: the text runs from $x0 to $x1, the area $x to $((x + area - 1))"
    [ "$limit" -eq 0 ] || [ $((x1 - x0 + 1)) -le "$limit" ] && pass "$name: no line is wider than the text width" ||
        fail "$name: a line $((x1 - x0 + 1)) wide, the text width $limit"
    # One row below the next: the tops of the ink of rows 1 and 2 are a line apart.
    top1=$(box 0 $((margin + line)) "$width" "$line" $BLACK | cut -d' ' -f2)
    top2=$(box 0 $((margin + 2 * line)) "$width" "$line" $BLACK | cut -d' ' -f2)
    check "$name: rows $line pixels apart" $line $((top2 - top1))
    check "$name: the margins show the page" "$WHITE $WHITE" "$(pixel 0 0) $(pixel $((width - 1)) $((height - 1)))"
    # A black page: black to the window's edges, on every side of the text.
    focus_window
    xdotool key b
    edges() { echo "$(pixel 0 0) $(pixel $((width - 1)) $((height - 1))) $(pixel $((x - 1)) $((margin + line))) $(pixel $((x + area)) $((margin + line))) $(pixel $((width / 2)) $((margin - 1)))"; }
    retry 10 bar_at $WHITE && pass "$name: the black page is drawn" || fail "$name: no white bar on the black page"
    check "$name: the black page's margins are black" "$BLACK $BLACK $BLACK $BLACK $BLACK" "$(edges)"
    # q, and a key for the closing prompt.
    xdotool key q
    sleep 0.2
    xdotool key space
    wait_exit 5
    check "$name: exit status" 0 "$STATUS"
    stop_velbrin
done
finish
