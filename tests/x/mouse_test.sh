#!/bin/bash
# The mouse in the window, for a story that asks for it: a click of the first button while
# the story reads is the key 254 with the clicked cell (column, row from 1) in the header
# extension; a double click is 254 and then 253. With Shift the first button selects as
# ever, PRIMARY holding the text, and the second pastes; the story gets no key. (A story
# that does not ask keeps the selection without Shift: the view test.)
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xmouse.z5
need_compiled "$STORY"
command -v xsel >/dev/null 2>&1 || missing "xsel is not installed (scripts/install-deps check brings it)"
mkdir -p "$(story_home "$STORY")" && cd "$(story_home "$STORY")" || exit 1
start_xvfb
BORDER=6
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
start_velbrin "${FONT_OPTIONS[@]}" -xrm '*wide: 40' -xrm '*high: 14' -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$STORY"
focus_window
xdotool key Return   # the offered xmouse.txt

# at COLUMN ROW: the middle of that cell (from 1), in the window.
at() { echo $((BORDER + ($1 - 1) * MONO_WIDTH + MONO_WIDTH / 2)) $(($(row_y $(($2 - 1))) + LINE_HEIGHT / 2)); }
written() { grep -E '^(Line ended|Key\? Key)' xmouse.txt 2>/dev/null | sed 's/^Key? //'; }
has_written() { [ "$(written | sed -n "${1}p")" = "$2" ]; }
expect() {
    if retry 10 has_written "$1" "$2"; then pass "$3"; else fail "$3: line $1 is '$(written | sed -n "${1}p")', not '$2'"; fi
}
retry 10 grep -q '^>' xmouse.txt || fail "the story did not begin its read"

xdotool type --delay 20 ab
# shellcheck disable=SC2046
xdotool mousemove --window "$WIN" $(at 7 3) click 1
expect 1 'Line ended by 254 at 7,3: "ab"' "a click ends the line with 254, its cell in the header"

sleep 0.5
# shellcheck disable=SC2046
xdotool mousemove --window "$WIN" $(at 12 5) click --repeat 2 --delay 60 1
expect 2 'Key 254 at 12,5.' "the first click of a double is read_char's 254"
expect 3 'Line ended by 253 at 12,5: ""' "its second ends the next line with 253"

# With Shift, while read_char waits: a selection of the story's first line, no key.
sleep 0.5
y=$(($(row_y 0) + LINE_HEIGHT / 2))
xdotool keydown shift mousemove --window "$WIN" $((BORDER + 1)) "$y" mousedown 1
xdotool mousemove --window "$WIN" $((BORDER + 30)) "$y"
xdotool mousemove --window "$WIN" $((BORDER + 200)) "$y" mouseup 1 keyup shift
primary_is() { [ "$(xsel -o -p 2>/dev/null)" = "$1" ]; }
retry 5 primary_is "Mouse test" && pass "Shift and the first button select" ||
    fail "PRIMARY after a Shift drag: '$(xsel -o -p 2>/dev/null)'"
xdotool type --delay 20 x
expect 4 'Key 120 at 12,5.' "read_char did not take the Shift click"

# The middle button pastes PRIMARY into the line with Shift only: without it the button is
# the story's, which takes only the first.
xdotool click 2
sleep 0.3
xdotool keydown shift click 2 keyup shift
sleep 0.3
xdotool key Return
expect 5 'Line ended by 13 at 12,5: "mouse test"' "the middle button pastes once, with Shift"
xdotool type z
expect 6 'Key 122 at 12,5.' "read_char goes on"

say q
expect 7 'Line ended by 13 at 12,5: "q"' "the line ends as ever"
xdotool key space   # the closing prompt
wait_exit 10
check "exit status" 0 "$STATUS"
finish
