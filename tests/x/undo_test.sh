#!/bin/bash
# The undoLevels resource in the window: the team's game (version 5) typed into through
# key presses, with a transcript of the turns that undo takes back, at the default level
# count and with one level kept.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/cottage.z5
need_compiled "$STORY"
start_xvfb
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
# The transcript is named relative to the program's current folder.
# The names typed are the story's folder's.
mkdir -p "$(story_home "$STORY")" && cd "$(story_home "$STORY")" || exit 1

say() { xdotool type --delay 10 "$1"; xdotool key Return; }
undone() { grep -c '^\[Previous turn undone\.\]' "$1" 2>/dev/null; }

# play NAME RESOURCES...: two turns, two undos, a look, all into the transcript NAME.txt.
play() {
    local name=$1
    shift
    start_velbrin "${FONT_OPTIONS[@]}" "$@" "$STORY"
    focus_window
    for command in script "$name.txt" east 'open box' undo undo look unscript quit y; do say "$command"; done
    xdotool key space
    wait_exit 20
    check "$name: exit status after quit" 0 "$STATUS"
    stop_velbrin
}

play levels
check "default levels: both undos take a turn back" 2 "$(undone levels.txt)"
grep -q '^Walled Garden' levels.txt || fail "default levels: the look is not in the garden"

play one -xrm '*undoLevels: 1'
check "one level: only the first undo takes a turn back" 1 "$(undone one.txt)"
grep -q 'Undo" failed' one.txt || fail "one level: the second undo did not fail"
grep -q 'wooden box (which is closed)' one.txt || fail "one level: the look is not in the shed"
finish
