#!/bin/bash
# Text round a picture in the X window (tests/stories/margins6.inf): picture 1, 120 by 40
# of C03010, at window 0's top left with the left margin its width and a newline
# countdown of the lines beside it. The text's ink is right of the picture while beside it,
# none over the picture, and from the window's left below it. With the screen's stream off
# picture 2 (40 by 40 of 0000FF) is not drawn in window 2, erased green all the same; back
# on, it is drawn in window 3 beside it.
. "$(dirname "$0")/xtest-lib.sh"
. "$(dirname "$0")/../scripts/picture_lib.sh"
STORY=$STORIES/margins6.z6
need_compiled "$STORY"
make_picture_blorb "$WORK/margins.blb" zcode:"$STORY" png:1:120x40:FFC03010:FFC03010 png:2:40x40:FF0000FF:FF0000FF

start_xvfb
BORDER=8
font_geometry "${DEFAULT_FONTS[@]}"
RED=c03010 BLUE=0000ff INK=000000
# The lines beside the picture: 40 pixels in lines of LINE_HEIGHT, rounded up.
BESIDE=$(((40 + LINE_HEIGHT - 1) / LINE_HEIGHT * LINE_HEIGHT))
count() { "$PROBE" count "$WIN" $((BORDER + $1)) $((BORDER + $2)) "$3" "$4" "$5"; }
start_velbrin -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$WORK/margins.blb"
focus_window
drawn() { [ "$(count 0 0 120 40 $RED)" = 4800 ]; }
retry 10 drawn && pass "picture 1 is whole, no text over it" || fail "picture 1: $(count 0 0 120 40 $RED) red pixels"
[ "$(count 120 0 400 40 $INK)" -gt 20 ] && pass "text right of the picture while beside it" ||
    fail "no text right of the picture ($(count 120 0 400 40 $INK))"
[ "$(count 0 "$BESIDE" 120 "$LINE_HEIGHT" $INK)" -gt 20 ] && pass "below the picture the text starts at the left" ||
    fail "no text at the left below the picture ($(count 0 "$BESIDE" 120 "$LINE_HEIGHT" $INK))"
# Windows 2 and 3 at the screen's bottom left: the green of window 2, its 40 by 40.
read -r gx0 gy0 gx1 gy1 <<<"$("$PROBE" box "$WIN" 0 0 2000 2000 $Z_GREEN)"
check "window 2 erased with the screen's stream off" "40 40" "$((gx1 - gx0 + 1)) $((gy1 - gy0 + 1))"
check "no picture drawn while the screen's stream is off" 0 "$("$PROBE" count "$WIN" "$gx0" "$gy0" 40 40 $BLUE)"
check "picture 2 drawn once the stream is on again" 1600 "$("$PROBE" count "$WIN" $((gx0 + 40)) "$gy0" 40 40 $BLUE)"
end_with_keys
finish
