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

# Stories that cannot run (bad version numbers): the window, the closing prompt, then a key.
for version in 0 9; do
    head -c 1024 /dev/zero >"$WORK/bad.z5"
    printf "\\x$(printf %02x $version)" | dd of="$WORK/bad.z5" conv=notrunc status=none
    start_velbrin "$WORK/bad.z5"
    sleep 0.3
    kill -0 "$VELBRIN_PID" 2>/dev/null && pass "version $version: waits at the closing prompt" ||
        fail "version $version: ended without a key"
    focus_window
    xdotool key space
    wait_exit 10
    check "version $version: exit status after a key" 0 "$STATUS"
done

# Toolkit options around the story name are removed by the toolkit.
start_velbrin -xrm '*wide: 40' -synchronous -xrm '*border: 0' "$STORY"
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
