#!/bin/bash
# The story Look (tests/stories/look.inf) in versions 5 and 8 through velbrin-batch: text
# in the character graphics font comes out as the Unicode characters that stand for its
# drawings, on standard output, in the transcript and in the screen dump, and the dump
# says where the story used true colours of its own.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
need_batch
need_compiled "$stories"/look.z{5,8}
make_work
cd "$work" || exit 1

picture='┌────┐
│█←→ᚨ│
└────┘'
for v in 5 8; do
    play look$v "look$v.txt\nquit\n" --screen --rows 12 --columns 40 "$stories/look.z$v"
    without_screens "$work/look$v.out" > "$work/text$v"
    # Twice: before the transcript begins and while it takes the text.
    [ "$(grep -x -A2 '┌────┐' "$work/text$v" | grep -v '^--$')" = "$picture
$picture" ] || fail "v$v: the pictures on standard output: $(grep -A8 -x 'look: start' "$work/text$v")"
    has_lines "$work/text$v" "v$v" <<'LINES'
previous font: 3
after: abc
tinted
LINES
    # The transcript, in the story's folder, holds the same characters.
    log=$(story_home "$stories/look.z$v")/look$v.txt
    [ "$(head -3 "$log")" = "$picture" ] || fail "v$v: the picture in the transcript: $(head -3 "$log")"
    grep -qx 'after: abc' "$log" || fail "v$v: the transcript lacks the text after the picture"

    # The screen: the upper window's graphics, then its text in a true colour and in
    # set_colour's red, which the dump leaves unmarked as it does the default colours.
    # The dump at the story's read, after the one at the file name's prompt.
    nth_screen "$work/look$v.out" 2 > "$work/screen$v"
    {
        echo '╳┼▓ Hue red'
        echo '--- colours: 4-7 2A15 on 0421'
    } | cmp -s - <(sed -n 1,2p "$work/screen$v") || fail "v$v: the upper window: $(sed -n 1,2p "$work/screen$v")"
    [ "$(grep -x -A2 '┌────┐' "$work/screen$v" | head -3)" = "$picture" ] || fail "v$v: the screen dump lacks the picture"
    grep -x -A1 'tinted' "$work/screen$v" | grep -qx -- '--- colours: 1-6 03E0 on default' ||
        fail "v$v: no colour line after 'tinted': $(grep -x -A1 'tinted' "$work/screen$v")"
    [ "$(grep -c -- '^--- colours:' "$work/screen$v")" -eq 2 ] || fail "v$v: colour lines for more than the true colours"
done
finish "look: all checks passed"
