#!/bin/bash
# The speechCommand resource and toggleSpeech (Ctrl-Shift-T): the lines the command reads
# while the window is played, speech turned off and on again between them; with no command,
# the toggle changes nothing.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/speech.z5
need_compiled "$STORY"
start_xvfb
SAID=$WORK/said

# said_last LINE: the command has read LINE as its last line so far.
said_last() { [ "$(tail -n 1 "$SAID" 2>/dev/null)" = "$1" ]; }
# await LINE LABEL: waits for the command to read LINE.
await() { retry 10 said_last "$1" || fail "$2: the command did not read '$1' (last: '$(tail -n 1 "$SAID" 2>/dev/null)')"; }

start_velbrin -xrm "*speechCommand: cat >>'$SAID'" "$STORY"
focus_window
await "Hall Turns: 1" "start"
say wait
await "Time passes." "a command"
xdotool key ctrl+shift+t
await "Speech off." "toggled off"
say hello
# Turned on again: what the screen shows is heard at once, the upper window too.
xdotool key ctrl+shift+t
await "Hall Turns: 3" "toggled on"
say go
await "Garden Turns: 4" "after toggling"
say quit
await "Velbrin has terminated - press any key to quit" "the closing prompt"
xdotool key space
wait_exit 10
check "exit status" 0 "$STATUS"
# The banner comes first; then the story's lines and the commands in order, once each.
sed -n '/^Speech test\.$/,$p' "$SAID" >"$WORK/story-said"
cat >"$WORK/expected" <<'EOF'
Speech test.
You are in the hall.
Hall Turns: 1
wait
Time passes.
Speech off.
Speech on.
Hall Turns: 3
go
You walk to the Garden.
Garden Turns: 4
quit
Goodbye.
Velbrin has terminated - press any key to quit
EOF
if diff -u "$WORK/expected" "$WORK/story-said" >"$WORK/diff"; then
    pass "the lines read, speech off for one command"
else
    fail "the command read other lines (- expected, + read)"
    cat "$WORK/diff"
fi
[ "$(head -n 1 "$SAID")" != "Speech test." ] && pass "the banner is heard first ($(head -n 1 "$SAID"))" ||
    fail "the banner was not heard"

# Without a command the toggle does nothing the story sees: the line typed around it is whole.
start_velbrin "$STORY"
focus_window
xdotool type --delay 10 "qu"
xdotool key ctrl+shift+t
xdotool type --delay 10 "it"
xdotool key Return
sleep 0.3
xdotool key space
wait_exit 10
check "without a command: the toggle typed nothing into the line" 0 "$STATUS"
finish
