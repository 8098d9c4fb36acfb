#!/bin/bash
# Real key presses (XTest through xdotool) into a running story: the line editor with
# arrows, Begin/End/Delete/BackSpace, control keys and history, and single keys.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xecho.z5
need_compiled "$STORY"

start_xvfb
BORDER=8
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
start_velbrin "${FONT_OPTIONS[@]}" -xrm '*wide: 60' -xrm '*high: 20' -xrm "*border: $BORDER" "$STORY"
focus_window

readout() { "$PROBE" decode "$WIN" $((BORDER + MONO_WIDTH / 2)) $((BORDER + LINE_HEIGHT / 2)) "$MONO_WIDTH"; }
readout_is() { [ "$(readout)" = "$1" ]; }

# Each case: the keys pressed (letters typed as they stand, words in {} are key names) and
# what the story received, after its sequence digit. The story lower-cases what read gives it.
SEQUENCE=0
edit() {
    local description=$1 expected=$2
    shift 2
    local part
    for part in "$@"; do
        case $part in
            "{"*"}") part=${part#\{}; xdotool key --delay 20 ${part%\}} ;;
            *) xdotool type --delay 20 "$part" ;;
        esac
    done
    xdotool key Return
    SEQUENCE=$(((SEQUENCE + 1) % 10))
    if retry 10 readout_is "$SEQUENCE$expected"; then
        pass "$description"
    else
        fail "$description: expected '$SEQUENCE$expected', the story shows '$(readout)'"
        SEQUENCE=$(readout | cut -c1)
    fi
}

edit "Left inserts before the last letter" a2b ab "{Left}" 2
edit "Right, arrows both ways" axb ab "{Left Left Right}" X
edit "Ctrl-A and End" 1xyz9 xyz "{ctrl+a}" 1 "{End}" 9
edit "Home and Begin go to the start, End to the end" 01xyz9 xyz "{Home}" 1 "{End}" 9 "{Begin}" 0
edit "Ctrl-K cuts the rest of the line" abc abcdef "{Left Left Left ctrl+k}"
edit "Delete under the cursor, BackSpace before it" ad abcd "{Left Left Delete BackSpace}"
edit "Ctrl-U empties the line" ok qq "{ctrl+u}" ok
edit "Ctrl-B and Ctrl-F move" abcd ac "{ctrl+b}" b "{ctrl+f}" d
edit "Ctrl-H and Ctrl-D delete" bde abcde "{ctrl+a ctrl+d ctrl+f ctrl+f ctrl+h}"
edit "Up recalls the newest line" bde "{Up}"
edit "Up four times" ok "{Up Up Up Up}"
edit "Down from outside the history gives the oldest line" a2b "{Down}"
edit "Ctrl-P and Ctrl-N walk the history" abc "{ctrl+p ctrl+p ctrl+n ctrl+n ctrl+n ctrl+n ctrl+n ctrl+n}"

# Single keys (read_char): the cursor and function keys, Escape, BackSpace and Delete give
# the story's key codes; Tab, Home and End are no keys of their own there.
edit "keys command" keys keys
SEQUENCE=$(((SEQUENCE + 1) % 10))
xdotool type --delay 20 w
xdotool key --delay 20 Left Right Up Down F1 F12 Escape Tab Home End BackSpace Delete Return
expected="$SEQUENCE"'w\x83\x84\x81\x82\x85\x90\x1b\x08\x08'
retry 10 readout_is "$expected" && pass "read_char gets translated keys" ||
    fail "read_char: expected '$expected', the story shows '$(readout)'"

# Keys typed while the story is busy wait in the server's queue and arrive in order.
xdotool type --delay 1 more
xdotool key Return
xdotool type --delay 1 zlate
xdotool key Return
SEQUENCE=$(((SEQUENCE + 2) % 10))
retry 10 readout_is "${SEQUENCE}late" && pass "keys typed ahead are kept in order (the first one went to More)" ||
    fail "typed ahead: expected '${SEQUENCE}late', the story shows '$(readout)'"

xdotool type quit
xdotool key Return x
wait_exit 10
check "exit status after quit and a key" 0 "$STATUS"
finish
