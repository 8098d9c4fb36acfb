#!/bin/bash
# Timed input in the window: a key wait whose routine prints on the screen every half
# second and then ends the wait, all with no key pressed; then a line whose routine prints
# while the player has typed "ab", after which the line is drawn again below its text.
# Then the routine's calls counted in a line typed into and one left alone.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xtimed.z5
need_compiled "$STORY"
start_xvfb
BORDER=4 ROWS=14
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
start_velbrin "${FONT_OPTIONS[@]}" -xrm '*wide: 40' -xrm "*high: $ROWS" -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$STORY"
focus_window

AREA_W=$(( $("$PROBE" size "$WIN" | cut -d' ' -f1) - 2 * BORDER ))
row_hash() { "$PROBE" hash "$WIN" "$BORDER" "$(row_y "$1")" "$AREA_W" "$LINE_HEIGHT"; }
# The story's text begins at the top of the window and never reaches its last row.
blank=$(row_hash $((ROWS - 1)))
has_text() { [ "$(row_hash "$1")" != "$blank" ]; }
same() { [ "$(row_hash "$1")" = "$(row_hash "$2")" ]; }

# The rows from row R down show the story's texts in this order (the window scrolls, so
# R is looked for): "tick" a Tick row, "-" a blank row, "key" another text, "ab" the line.
shows() {
    local first=$1 r=$1 tick="" ab="" what
    shift
    [ $((first + $#)) -le "$ROWS" ] || return 1
    for what in "$@"; do
        case $what in
            -) has_text $r && return 1 ;;
            tick) has_text $r || return 1; [ -z "$tick" ] && tick=$r; same $r $tick || return 1 ;;
            ab) has_text $r || return 1; [ -z "$ab" ] && ab=$r; same $r $ab || return 1 ;;
            *) has_text $r || return 1; [ -n "$tick" ] && same $r $tick && return 1 ;;
        esac
        r=$((r + 1))
    done
}
somewhere() {
    local r
    for ((r = 1; r < ROWS; r++)); do shows $r "$@" && return 0; done
    return 1
}

# With no key pressed, the routine's calls print "Tick" twice and end the wait ("Key 0").
retry 10 somewhere tick - tick key && pass "the routine's text appeared and ended the key wait, with no key pressed" ||
    fail "no Tick, Tick and Key 0 on the screen"

# The line: "ab" typed at once; two seconds later the routine prints "Tick" and ends the
# line, which is drawn again below the text; then "Done".
xdotool type --delay 20 ab
retry 10 somewhere tick - tick key ab tick ab done &&
    pass "the line typed so far came back after the routine's text, which ended it" ||
    fail "the rows do not show Tick, Tick, Key 0, ab, Tick, ab, Done"

xdotool key space
wait_exit 10
check "exit status" 0 "$STATUS"

# The routine keeps time while the player types: a line with a time of half a second, its
# routine counting its calls, is read for three and a quarter seconds, once with no key and
# once with a key every quarter second. Either way the count is the line's time in half
# seconds. The script sees the wait's start and end only between two times of its own,
# which bracket the count; one call either way is allowed for a loaded machine.
TICKS=$STORIES/xticks.z5
# The names typed are the story's folder's.
mkdir -p "$(story_home "$TICKS")" && cd "$(story_home "$TICKS")" || exit 1
need_compiled "$TICKS"
start_velbrin "${FONT_OPTIONS[@]}" "$TICKS"
focus_window
now() { echo $(($(date +%s%N) / 1000000)); }
# The transcript (the story opens it) holds this many counts and ends with the prompt.
counts() { grep -c '^Calls ' xticks.txt 2>/dev/null; }
waiting() { [ "$(counts)" = "$1" ] && [ "$(tail -c 1 xticks.txt)" = ">" ]; }
begun=$(now)
xdotool key Return   # the offered xticks.txt
for line in 1 2; do
    retry 20 waiting $((line - 1)) || { fail "line $line was not read"; break; }
    seen=$(now)
    while [ $(($(now) - seen)) -lt 3250 ]; do
        if [ $line = 2 ]; then xdotool key a; fi
        sleep 0.25
    done
    sent=$(now)
    xdotool key Return
    retry 20 eval '[ "$(counts)" = $line ]' || { fail "line $line did not end"; break; }
    ended=$(now)
    count=$(grep '^Calls ' xticks.txt | sed -n "${line}s/Calls //p")
    low=$(((sent - seen) / 500 - 1)) high=$(((ended - begun) / 500 + 1))
    what=$([ $line = 1 ] && echo "no key" || echo "a key every quarter second")
    if [ "$count" -ge "$low" ] && [ "$count" -le "$high" ]; then
        pass "$count calls in a line of about three seconds with $what"
    else
        fail "$count calls with $what, not from $low to $high"
    fi
    begun=$sent
done
grep -q '^>aaaaaaaaaaaa' xticks.txt || fail "the keys typed are not in the second line: $(cat xticks.txt)"
retry 10 grep -q '^Done' xticks.txt || fail "the story did not go on after the lines"
xdotool key space   # the closing prompt
wait_exit 10
check "exit status" 0 "$STATUS"
finish
