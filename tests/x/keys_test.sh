#!/bin/bash
# Real key presses (XTest through xdotool) into a running story: the line editor with
# arrows, Home/Begin/End/Delete/BackSpace and their keypad twins, keypad digits with Num
# Lock, control keys and history, and single keys: cursor, function and keypad keys.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xecho.z5
need_compiled "$STORY"

start_xvfb
BORDER=8
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
start_velbrin "${FONT_OPTIONS[@]}" -xrm '*wide: 60' -xrm '*high: 20' -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$STORY"
focus_window

readout() { "$PROBE" decode "$WIN" $((BORDER + MONO_WIDTH / 2)) $((BORDER + LINE_HEIGHT / 2)) "$MONO_WIDTH"; }
readout_is() { [ "$(readout)" = "$1" ]; }

# Each case: the keys pressed (letters typed as they stand, words in {} are key names sent
# by xdotool, words in [] keys tapped as they lie on the keyboard, so that the keypad gives
# what Num Lock makes of it) and what the story received, after its sequence digit. The
# story lower-cases what read gives it.
SEQUENCE=0
edit() {
    local description=$1 expected=$2
    shift 2
    local part
    for part in "$@"; do
        case $part in
            "{"*"}") part=${part#\{}; xdotool key --delay 20 ${part%\}} ;;
            "["*"]") part=${part#[}; "$PROBE" tap ${part%]} ;;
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

edit "keypad Home, End, Begin, Left, Right, Delete (Num Lock off)" 01axz9 xyz "[KP_Home]" 1 "[KP_End]" 9 \
    "[KP_Begin]" 0 "[KP_Right]" a "[KP_End KP_Left KP_Left KP_Left KP_Delete]"
edit "keypad digits with Num Lock type digits" a0123456789b ab "[KP_Left Num_Lock KP_0 KP_1 KP_2 KP_3 KP_4]" \
    "[KP_5 KP_6 KP_7 KP_8 KP_9 Num_Lock]"

# Single keys (read_char): each case the keys of one "keys" command and the codes the story
# got; the command ends at Return, or at the keypad's Enter where that is pressed. Home,
# End, Begin, Tab and the keypad's Insert, Prior and Next are no keys of their own there.
KEY_CASES=(
    "cursor keys|{Left Right Up Down Return}|\x83\x84\x81\x82"
    "function keys|{F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 Return}|\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90"
    "Escape, BackSpace, Delete|{Escape Tab Home End Begin BackSpace Delete Return}|\x1b\x08\x08"
    "keypad without Num Lock|[KP_Left KP_Right KP_Up KP_Down KP_Home KP_End KP_Begin KP_Insert KP_Prior KP_Next KP_Delete KP_Enter]|\x83\x84\x81\x82\x08"
    "keypad with Num Lock|[Num_Lock KP_0 KP_1 KP_2 KP_3 KP_4 KP_5 KP_6 KP_7 KP_8 KP_9 KP_Decimal KP_Add Num_Lock KP_Enter]|\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a.+"
    "keypad function keys|{KP_F1 KP_F2 KP_F3 KP_F4 Return}|\x85\x86\x87\x88"
    "printable keys|w{Return}|w"
)
for case in "${KEY_CASES[@]}"; do
    IFS='|' read -r description keys expected <<<"$case"
    edit "keys command" keys keys
    SEQUENCE=$(((SEQUENCE + 1) % 10))
    case $keys in
        "{"*) keys=${keys#\{}; xdotool key --delay 20 ${keys%\}} ;;
        "["*) keys=${keys#[}; "$PROBE" tap ${keys%]} ;;
        *) xdotool type --delay 20 "${keys%%\{*}"; keys=${keys#*\{}; xdotool key --delay 20 ${keys%\}} ;;
    esac
    retry 10 readout_is "$SEQUENCE$expected" && pass "read_char: $description" ||
        fail "read_char, $description: expected '$SEQUENCE$expected', the story shows '$(readout)'"
done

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
