#!/bin/bash
# The window manager's close (WM_DELETE_WINDOW, sent here as a window manager sends it) and a
# lost connection: announced in WM_PROTOCOLS, heard whether the story waits for a line, sits
# at the closing prompt or runs an endless loop without input, which still repaints.
. "$(dirname "$0")/xtest-lib.sh"
ECHO=$STORIES/xecho.z5
LOOP=$STORIES/xloop.z5
need_compiled "$ECHO" "$LOOP"
start_xvfb

# Each case: the story, the keys that bring it to its state (words in {} are key names), how
# it ends (close: WM_DELETE_WINDOW; kill: the server drops the connection), the status.
CASES=(
    "xecho-line  $ECHO -       close 0"
    "xecho-quit  $ECHO quit    close 0"
    "xloop       $LOOP -       close 0"
    "xecho-lost  $ECHO -       kill  1"
    "xloop-lost  $LOOP -       kill  1"
)
for case in "${CASES[@]}"; do
    read -r name story keys how expected <<<"$case"
    start_velbrin -xrm '*wide: 60' -xrm '*high: 20' "$story"
    check "$name: WM_PROTOCOLS holds WM_DELETE_WINDOW" WM_DELETE_WINDOW "$("$PROBE" protocols "$WIN")"
    focus_window
    if [ "$keys" != - ]; then
        xdotool type --delay 20 "$keys"
        xdotool key Return
    fi
    sleep 0.5
    kill -0 "$VELBRIN_PID" 2>/dev/null || fail "$name: the program ended before the $how"
    "$PROBE" "$how" "$WIN"
    wait_exit 5
    check "$name: exit status after $how" "$expected" "$STATUS"
    if [ "$how" = kill ]; then
        grep -qF "connection to the X display was lost" "$WORK/stderr" && pass "$name: the lost connection is named" ||
            fail "$name: no message on standard error: $(cat "$WORK/stderr")"
    fi
    stop_velbrin
done

# A story that never waits still has its window painted: the banner and its first line.
start_velbrin -xrm '*wide: 60' -xrm '*high: 20' -xrm '*margin: 8' "${WHOLE_WIDTH[@]}" "$LOOP"
painted() { [ "$("$PROBE" colours "$WIN" 0 0 $("$PROBE" size "$WIN") | wc -w)" -gt 1 ]; }
retry 5 painted && pass "the looping story's window is painted" || fail "the looping story's window stays blank"
"$PROBE" close "$WIN"
wait_exit 5
stop_velbrin

# The transcript that a close cuts short holds everything printed up to the close.
STORY=$shared/zork1.z3
if [ -f "$STORY" ]; then
    # The names typed are the story's folder's.
    mkdir -p "$(story_home "$STORY")" && cd "$(story_home "$STORY")" || exit 1
    start_velbrin "$STORY"
    focus_window
    for line in script transcript.txt look; do
        xdotool type --delay 10 "$line"
        xdotool key Return
    done
    retry 10 grep -q "West of House" transcript.txt 2>/dev/null
    "$PROBE" close "$WIN"
    wait_exit 5
    check "zork1: exit status after a close" 0 "$STATUS"
    grep -q "There is a small mailbox here" transcript.txt && pass "the transcript holds the last reply" ||
        fail "the transcript lacks the last reply: $(tail -c 200 transcript.txt)"
    stop_velbrin
fi
finish
