#!/bin/bash
# Autosave and resume in the X program: five moves and a line half typed, then the window
# closed by the window manager, a SIGTERM, or the X server killed; the next start shows the
# same window, pixel for pixel, status line and typed text included, says in its title that
# it resumed, and the sixth move shows what an uninterrupted game shows. -new starts afresh.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/cottage.z3
need_compiled "$STORY"
start_xvfb
OPTIONS=(-xrm '*wide: 60' -xrm '*high: 16')
MOVES=(east "open box" "take key" west "unlock door with key")

play_moves() {
    focus_window
    local move
    for move in "${MOVES[@]}"; do say "$move"; done
    # The sixth move, half typed.
    xdotool type --delay 10 "open d"
}

# The uninterrupted game: the same moves, the sixth finished.
start_velbrin "${OPTIONS[@]}" "$STORY"
play_moves
# The scrollback a page up from there (the story's first moves have scrolled off).
xdotool key shift+Prior
BACK=$(settled_hash)
xdotool key shift+Next
xdotool type --delay 10 "oor"
xdotool key Return
WHOLE=$(settled_hash)
"$PROBE" close "$WIN"
wait_exit 5
stop_velbrin

for how in close term server; do
    export STATE_HOME=$WORK/resume-$how
    start_velbrin "${OPTIONS[@]}" "$STORY"
    play_moves
    BEFORE=$(settled_hash)
    [ "$BEFORE" != "$BACK" ] || fail "$how: the scrollback shows nothing of its own"
    [ "$BEFORE" != "$WHOLE" ] || fail "$how: the window shows the same before the sixth move as after it"
    case $how in
        close) "$PROBE" close "$WIN" ;;
        term) kill -TERM "$VELBRIN_PID" ;;
        server)
            kill "$XVFB_PID"
            wait "$XVFB_PID" 2>/dev/null
            ;;
    esac
    wait_exit 5
    [ -n "$STATUS" ] || fail "$how: the program did not end"
    stop_velbrin
    [ "$how" = server ] && start_xvfb
    [ -f "$STATE_HOME/velbrin/$(story_name "$STORY").autosave" ] || fail "$how: no autosave in $STATE_HOME/velbrin"
    start_velbrin "${OPTIONS[@]}" "$STORY"
    focus_window
    check "$how: the resumed window equals the window before" "$BEFORE" "$(settled_hash)"
    grep -q "resumed the game left in $STATE_HOME/velbrin/$(story_name "$STORY").autosave" "$WORK/stderr" &&
        pass "$how: the resume is noted on standard error" || fail "$how: no note: $(cat "$WORK/stderr")"
    "$PROBE" names "$WIN" | head -n 1 | grep -q "(resumed)" && pass "$how: the title says resumed" ||
        fail "$how: the title is '$("$PROBE" names "$WIN" | head -n 1)'"
    xdotool key shift+Prior
    check "$how: the scrollback a page up is as it was" "$BACK" "$(settled_hash)"
    xdotool key shift+Next
    xdotool type --delay 10 "oor"
    xdotool key Return
    check "$how: the sixth move shows what the uninterrupted game shows" "$WHOLE" "$(settled_hash)"
    "$PROBE" names "$WIN" | head -n 1 | grep -q "(resumed)" && fail "$how: the title still says resumed"
    "$PROBE" close "$WIN"
    wait_exit 5
    stop_velbrin
done

# The window comes back at the size it was given.
export STATE_HOME=$WORK/resume-size
start_velbrin "${OPTIONS[@]}" "$STORY"
focus_window
say look
xdotool windowsize "$WIN" 700 420
retry 5 eval '[ "$("$PROBE" size "$WIN")" = "700 420" ]' || fail "the window was not resized: $("$PROBE" size "$WIN")"
sleep 0.3
"$PROBE" close "$WIN"
wait_exit 5
stop_velbrin
start_velbrin "${OPTIONS[@]}" "$STORY"
check "the resumed window has the size it was left at" "700 420" "$("$PROBE" size "$WIN")"
"$PROBE" close "$WIN"
wait_exit 5
stop_velbrin

# The autosave resource off: nothing is written.
export STATE_HOME=$WORK/resume-off
start_velbrin -xrm '*autosave: false' "${OPTIONS[@]}" "$STORY"
focus_window
say look
sleep 0.3
"$PROBE" close "$WIN"
wait_exit 5
stop_velbrin
[ -e "$STATE_HOME/velbrin" ] && fail "autosave off: $STATE_HOME/velbrin was made" || pass "autosave off writes nothing"

# -new: a fresh game, the autosave left as it was until the first move.
export STATE_HOME=$WORK/resume-close
cp "$STATE_HOME/velbrin/$(story_name "$STORY").autosave" "$WORK/kept"
start_velbrin -new "${OPTIONS[@]}" "$STORY"
FRESH=$(settled_hash)
"$PROBE" close "$WIN"
wait_exit 5
stop_velbrin
cmp -s "$WORK/kept" "$STATE_HOME/velbrin/$(story_name "$STORY").autosave" && pass "-new keeps the autosave until a move" ||
    fail "-new changed the autosave before any move"
unset STATE_HOME
start_velbrin "${OPTIONS[@]}" "$STORY"
check "-new starts as a fresh game starts" "$(settled_hash)" "$FRESH"
[ "$FRESH" != "$BEFORE" ] || fail "-new: the fresh window equals the resumed one"
stop_velbrin
finish
