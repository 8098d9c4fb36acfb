#!/bin/bash
# Start-up and shutdown of the X program: the command line, story files that cannot be
# run, no display, toolkit options, and the closing prompt.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xecho.z5
need_compiled "$STORY"

# run_plain ARGS...: runs the program to its end (it must not wait); sets STATUS.
run_plain() {
    timeout 20 "$VELBRIN" "$@" >"$WORK/stdout" 2>"$WORK/stderr"
    STATUS=$?
}

# No display at all: the toolkit reports it and the status says failure.
run_plain "$STORY"
[ "$STATUS" -ne 0 ] && [ "$STATUS" -ne 124 ] && pass "no display: status $STATUS" || fail "no display: status $STATUS"
[ -s "$WORK/stderr" ] && pass "no display: message on stderr ($(head -n 1 "$WORK/stderr"))" ||
    fail "no display: nothing on stderr"

start_xvfb
no_window() { ! "$PROBE" find 0.3 >/dev/null 2>&1; }

# Usage line: none or two story names, after the toolkit took its own options.
for args in "" "$STORY $STORY" "-xrm *wide:40"; do
    # shellcheck disable=SC2086
    run_plain $args
    check "usage status for '$args'" 2 "$STATUS"
    check "usage line for '$args'" "Usage: $VELBRIN gamefile [xoptions]" "$(cat "$WORK/stderr")"
    no_window && pass "no window for '$args'" || fail "a window appeared for '$args'"
done

# A story file that cannot be opened.
run_plain "$WORK/no-such-story.z5"
check "missing story status" 1 "$STATUS"
grep -qF "no-such-story.z5" "$WORK/stderr" && pass "missing story named on stderr" ||
    fail "missing story: stderr was '$(cat "$WORK/stderr")'"
no_window && pass "no window for a missing story" || fail "a window appeared for a missing story"

# A story name that is a named pipe is refused at once, with no window.
mkfifo "$WORK/pipe.z5"
run_plain "$WORK/pipe.z5"
check "named pipe status" 1 "$STATUS"
grep -qF "a named pipe, not a story file" "$WORK/stderr" && pass "named pipe refused on stderr" ||
    fail "named pipe: stderr was '$(cat "$WORK/stderr")'"
no_window && pass "no window for a named pipe" || fail "a window appeared for a named pipe"

# Files that hold no story (bad version numbers, a Blorb without Z-code): the window with
# the message, the closing prompt, then status 1 after a key.
head -c 1024 /dev/zero >"$WORK/bad0.z5"
head -c 1024 /dev/zero >"$WORK/bad9.z5"
printf '\x09' | dd of="$WORK/bad9.z5" conv=notrunc status=none
printf 'FORM\0\0\0\4IFRS' >"$WORK/bad.zblorb"
for bad in bad0.z5 bad9.z5 bad.zblorb; do
    start_velbrin "$WORK/$bad"
    sleep 0.3
    kill -0 "$VELBRIN_PID" 2>/dev/null && pass "$bad: waits at the closing prompt" ||
        fail "$bad: ended without a key"
    focus_window
    xdotool key space
    wait_exit 10
    check "$bad: exit status after a key" 1 "$STATUS"
done

# Toolkit options around the story name are removed by the toolkit.
start_velbrin -xrm '*wide: 40' -synchronous -xrm '*margin: 0' "${WHOLE_WIDTH[@]}" "$STORY"
size=$("$PROBE" size "$WIN")
[ "${size%% *}" -lt 600 ] && pass "toolkit options applied ($size)" || fail "toolkit options ignored ($size)"
focus_window
xdotool type quit
xdotool key Return
sleep 0.3
kill -0 "$VELBRIN_PID" 2>/dev/null && pass "quit: waits at the closing prompt" || fail "quit: ended without a key"
xdotool key a
wait_exit 10
check "quit: exit status after a key" 0 "$STATUS"
finish
