#!/bin/bash
# Version 6's pictures in the X window (tests/stories/pictures6.inf): the Blorb's standard
# window is 20 by 10 with a largest window of 40 by 20, so on any screen larger than that
# the pictures are drawn twice their size (picture 2 three times, by its own ratio of 3/2).
# Picture 1 is 20 by 10, on the left C03010 (drawn exactly, not as a 15-bit colour), on the
# right white at half opacity; picture 2 an 8 by 6 JPEG of grey, whose decoding is exact. The
# pictures go to window 3 at (1, 301) on window 0's blue.
. "$(dirname "$0")/xtest-lib.sh"
. "$(dirname "$0")/../scripts/picture_lib.sh"
STORY=$STORIES/pictures6.z6
need_compiled "$STORY"
make_picture_blorb "$WORK/pictures.blb" zcode:"$STORY" png:1:20x10:FFC03010:80FFFFFF jpeg:2:8x6:FF404040 rect:3:10x4 \
    reso:20:10:0:0:40:20 ratio:2:3/2:0/0:0/0 release:7

XVFB_DPI=100 start_xvfb
BORDER=8
RED=c03010 GREY=404040 BLUE=$Z_BLUE YELLOW=$Z_YELLOW
# Half white (alpha 128) over the grey and over the blue.
GREY_WHITE=a0a0a0 BLUE_WHITE=80b5da
# Pixels of window 3, whose left edge is 300 pixels into the text area.
pixel() { "$PROBE" pixel "$WIN" $((BORDER + 300 + $1)) $((BORDER + $2)); }
# box X Y W H COLOUR: where COLOUR lies in window 3's rectangle, "x0 y0 x1 y1" in the window.
box() {
    local found
    found=$("$PROBE" box "$WIN" $((BORDER + 300 + $1)) $((BORDER + $2)) "$3" "$4" "$5")
    [ "$found" = none ] && { echo none; return; }
    set -- $found
    echo "$(($1 - BORDER - 300)) $(($2 - BORDER)) $(($3 - BORDER - 300)) $(($4 - BORDER))"
}
start_velbrin -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$WORK/pictures.blb"
focus_window

# Picture 1 at (11, 11): 40 by 20 from pixel 10, its red half 20 wide.
retry 10 eval '[ "$(pixel 10 10)" = "$RED" ]' && pass "picture 1's top left is red" ||
    fail "picture 1's top left: $(pixel 10 10)"
check "picture 1's red half, scaled twice" "10 10 29 29" "$(box 0 0 100 45 "$RED")"
# Picture 2 at (11, 31): 24 by 18 from pixel 30, under picture 1's transparent half.
# Under picture 1's half-transparent half (to pixel 49 across, 29 down), picture 2 and the
# blue show through, each half white.
check "picture 2 shows through picture 1's transparent half" "$GREY_WHITE" "$(pixel 30 10)"
check "picture 2 under picture 1, three times its size" "30 10 49 27" "$(box 0 0 100 45 "$GREY_WHITE")"
check "picture 2's far corner" "$GREY" "$(pixel 53 27)"
check "picture 2 beside picture 1" "50 10 53 27" "$(box 0 0 100 45 "$GREY")"
check "beside the pictures, the window's blue" "$BLUE" "$(pixel 54 10)"
check "the blue under picture 1's transparent half" "$BLUE_WHITE" "$(pixel 49 29)"
check "picture 1's transparent half below picture 2" "30 28 49 29" "$(box 0 0 100 45 "$BLUE_WHITE")"
# Picture 1 at (51, 11), then erased in yellow: all of its 40 by 20 yellow, none red.
check "the erased picture is the window's background" "10 50 49 69" "$(box 0 45 100 40 "$YELLOW")"
check "nothing of the erased picture is left" none "$(box 0 45 100 40 "$RED")"
# Picture 2 at the cursor, (101, 11).
check "picture 2 at the cursor" "10 100 33 117" "$(box 0 90 100 40 "$GREY")"
# Window 2, 15 by 10 at (151, 311): picture 1's red half clipped to it.
check "a picture clipped to its window" "10 150 24 159" "$(box 0 140 100 40 "$RED")"
# Window 4, green when the header offers pictures.
check "the header offers pictures" "$Z_GREEN" "$(pixel 15 205)"
end_with_keys
finish
