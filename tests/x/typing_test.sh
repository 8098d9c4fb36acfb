#!/bin/bash
# Typing beyond ASCII with real key presses (XTest through xdotool): keysyms of the older
# sets and Unicode keysyms, a dead key and a compose sequence through the input method, and
# characters the story's table lacks, which are not typed. The story (xtyping.inf) shows
# the ZSCII codes that read_char got; its table adds the euro sign (224), zhe (225) and
# r with caron (226) to the default characters, which give oe 220 and e acute 170.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xtyping.z5
need_compiled "$STORY"
# Xlib's compose table comes with its UTF-8 locales.
locale -a 2>/dev/null | grep -qix 'C\.utf-\?8' || skip "the C.UTF-8 locale is not installed"

start_xvfb
BORDER=8
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
readout() { "$PROBE" decode "$WIN" $((BORDER + MONO_WIDTH / 2)) $((BORDER + LINE_HEIGHT / 2)) "$MONO_WIDTH"; }
readout_is() { [ "$(readout)" = "$1" ]; }

# Each case: its description, the keys pressed (xdotool key names) before Return, and the
# codes the story got.
CASES=(
    "Latin-9, Latin-2, Cyrillic and currency keysyms|oe rcaron Cyrillic_zhe EuroSign|\xdc\xe2\xe1\xe0"
    "Latin-1 and Unicode keysyms|eacute U0153 U20AC a|\xaa\xdc\xe0a"
    "a dead key|dead_acute e|\xaa"
    "a compose sequence|Multi_key o e|\xdc"
    "characters the table lacks are not typed|Cyrillic_sha Greek_alpha a U1F600|a"
)

# run_cases NAME: types every case into a started program.
run_cases() {
    local sequence=0 case description keys expected
    for case in "${CASES[@]}"; do
        IFS='|' read -r description keys expected <<<"$case"
        xdotool key --delay 40 $keys Return
        sequence=$(((sequence + 1) % 10))
        if retry 10 readout_is "$sequence$expected"; then
            pass "$1: $description"
        else
            fail "$1: $description: expected '$sequence$expected', the story shows '$(readout)'"
            sequence=$(readout | cut -c1)
        fi
    done
}

export LANG=C.UTF-8
unset LC_ALL LC_CTYPE XMODIFIERS
start_velbrin "${FONT_OPTIONS[@]}" -xrm '*wide: 60' -xrm '*high: 12' -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$STORY"
focus_window
run_cases "input method"
stop_velbrin

# Input method modifiers that name a server that is not running: Xlib's own method.
XMODIFIERS=@im=nowhere start_velbrin "${FONT_OPTIONS[@]}" -xrm '*wide: 60' -xrm '*high: 12' -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$STORY"
focus_window
run_cases "no input method server"
[ -s "$WORK/stderr" ] && fail "messages on standard error: $(cat "$WORK/stderr")"
stop_velbrin
finish
