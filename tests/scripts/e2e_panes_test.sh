#!/bin/bash
# The screen story Panes through velbrin-batch: the screen grid after more than a
# screenful of text (upper window in versions 5 and 8, status line in version 3, no More
# prompt), the line editor's keys and history as bytes of standard input, lower-casing
# of typed input, and read_char's key translation.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
need_compiled "$stories"/panes.z{3,5,8}
make_work

# play_panes OUT VERSION INPUT [ARGS...]: both output streams in $work/OUT; INPUT is a
# printf format; status must be 0.
play_panes() {
    local out=$1 v=$2 input=$3
    shift 3
    # shellcheck disable=SC2059
    printf "$input" | run_batch "$@" "$stories/panes.z$v" > "$work/$out" 2>&1
    check_exit "v$v '$input'"
}

# The first screen: 32 rows. Versions 5 and 8 have a two-row upper window (its own status
# line, "Turn:" nine columns from the right); version 3 the interpreter's status line.
# The lower window ends with the last lines printed, a blank row and the prompt.
for v in 3 5 8; do
    play_panes screen$v $v 'quit\n' --screen
    first_screen "$work/screen$v" > "$work/got$v"
    {
        if [ "$v" -eq 3 ]; then
            printf ' %-59sScore: 0/1\n' "Screen Room"
            first=12
        else
            printf ' PANES%*s\n' 71 "Turn: 1"
            echo "Upper window, row two"
            first=13
        fi
        for ((i = first; i <= 40; i++)); do echo "Line $i of 40."; done
        echo
        echo "Type a line:"
    } > "$work/want$v"
    cmp -s "$work/want$v" "$work/got$v" || {
        fail "v$v: first screen differs:"
        diff "$work/want$v" "$work/got$v" | head -10
    }
    ! grep -qF "More" "$work/screen$v" || fail "v$v: a More prompt appeared"
    grep -qF "Line 1 of 40." "$work/screen$v" || fail "v$v: the transcript lacks the first line"
done
for v in 5 8; do
    grep -qF "Styles: bold, italic, fixed, reverse." "$work/screen$v" || fail "v$v: no styles line"
done

# On a screen taller than the text, versions 5 and 8 (which clear the screen first) show
# the lower window's first line on its first row, under the upper window, and the rest
# below it; version 3's text comes in at the bottom, under rows left blank.
for v in 3 5 8; do
    play_panes tall$v $v 'quit\n' --screen --rows 60
    first_screen "$work/tall$v" > "$work/tallgot$v"
    if [ "$v" -eq 3 ]; then
        [ "$(sed -n 2p "$work/tallgot$v")" = "" ] || fail "v3: row 1 of a tall screen is not blank"
        [ "$(sed -n 60p "$work/tallgot$v")" = "Type a line:" ] || fail "v3: the prompt is not on the last row"
    else
        [ "$(sed -n 3p "$work/tallgot$v")" = "Panes: a screen test." ] ||
            fail "v$v: row 2 of a tall screen is '$(sed -n 3p "$work/tallgot$v")', not the first line"
        [ "$(sed -n 6p "$work/tallgot$v")" = "Line 1 of 40." ] || fail "v$v: the lines do not follow the first"
        [ "$(sed -n 47p "$work/tallgot$v")" = "Type a line:" ] && [ "$(sed -n 60p "$work/tallgot$v")" = "" ] ||
            fail "v$v: the prompt is not right under the lines"
    fi
done

# Editing keys: the bytes typed (a printf format) and the line the story receives. The
# words are separated by single spaces, so version 3's word-by-word echo gives the same.
while IFS='|' read -r keys want; do
    for v in 3 5 8; do
        play_panes edit $v "$keys\n"
        got=$(grep '^You typed "' "$work/edit" | tail -1)
        [ "${got%% (*}" = "You typed \"$want\"" ] || fail "v$v keys '$keys': $got, expected \"$want\""
    done
done <<'EOF'
helo\x02l|hello
xyzabc\x01\x04\x04\x04|abc
abcdef\x02\x02\x02\x0b|abc
garbage\x15clean|clean
ab\x01\x06\x08|b
ab\x01\x05c|abc
tesx\x08t|test
\x08\x04ok|ok
ok\x04|ok
ab\x02\x02\x02x|xab
ab\x06\x06y|aby
a\x09b\x07c\x1b|abc
HeLLo WORLD|hello world
alpha\nbeta\n\x10|beta
alpha\nbeta\n\x10\x10|alpha
alpha\nbeta\n\x10\x10\x10|beta
alpha\nbeta\n\x0e|alpha
alpha\nbeta\n\x10\x0e|alpha
alpha\n\x10s|alphas
alpha\n\x10\x15x|x
\x10\x0eempty|empty
EOF

# The echo of the typed line keeps the player's capitals; the story's buffer has none.
play_panes case 5 'HeLLo WORLD\n'
grep -qF 'Type a line: HeLLo WORLD' "$work/case" || fail "the echoed line lost its capitals"
grep -qF 'You typed "hello world" (11 characters, 2 words).' "$work/case" || fail "lower-casing"

# read_char: the keys sent and the value stored; the line editor's control keys are skipped.
while IFS='|' read -r key want; do
    for v in 5 8; do
        play_panes key $v "key\n$key"
        grep -qF "Key code $want." "$work/key" || fail "v$v read_char '$key': $(grep 'Key code' "$work/key")"
    done
done <<'EOF'
\x02z|122
\x06z|122
\x0ez|122
\x10z|122
\x07z|122
\x0bz|122
\x1b[A|129
\x7f|8
\x1b|27
\n|13
\r|13
\x08|8
\tz|122
\xe9z|122
A|65
~|126
EOF

finish "panes: all checks passed"
