#!/bin/bash
# A version 6 story's windows on the X window's surface: an erased window's colour, text
# inside a window's margin, and a window scrolled up with its uncovered part in its colour.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xv6.z6
need_compiled "$STORY"

XVFB_DPI=100 start_xvfb
BORDER=8
RED=ef0000 GREEN=00d600 WHITE=ffffff
pixel() { "$PROBE" pixel "$WIN" $((BORDER + $1)) $((BORDER + $2)); }
# count X Y W H COLOUR: pixels of COLOUR in the text area's rectangle.
count() { "$PROBE" count "$WIN" $((BORDER + $1)) $((BORDER + $2)) "$3" "$4" "$5"; }
start_velbrin -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$STORY"
focus_window

# Window 2: 60 by 40 at (11, 11) from 1, so pixels 10 to 69 across and 10 to 49 down.
retry 10 eval '[ "$(pixel 10 10)" = "$RED" ]' && pass "window 2's corner is red" ||
    fail "window 2's top left: $(pixel 10 10)"
check "window 2's far corner" "$RED" "$(pixel 69 49)"
check "beside window 2" "$WHITE" "$(pixel 70 49)"
# Window 3: 120 by 60 at (61, 11): pixels 10 to 129 across, 60 to 119 down.
check "window 3's corner" "$GREEN" "$(pixel 10 60)"
check "window 3's far corner" "$GREEN" "$(pixel 129 119)"
# Its text, 35 down and scrolled up by 30, is in the top rows, right of the margin.
[ "$(count 30 60 100 30 "$WHITE")" -gt 10 ] && pass "the text after the scroll is near the top" ||
    fail "no white text at window 3's top ($(count 30 60 100 30 "$WHITE"))"
check "nothing drawn in the left margin" 0 "$(count 10 60 20 60 "$WHITE")"
check "the scrolled-in rows are the window's colour" 0 "$(count 10 90 120 30 "$WHITE")"
end_with_keys
finish
