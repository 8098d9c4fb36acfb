#!/bin/bash
# The story Menu through velbrin-batch: the terminal's sequences for the cursor, function and
# keypad keys reach read_char as key codes and move a menu; a lone ESC is Escape; keys of
# the story's table of terminating keys end a line and are stored by read; the story's own
# start of a line is edited by the player, Home and End included.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
need_compiled "$stories"/menu.z{5,8}
make_work

# The menu: Down, Down, Down (stays on the last), Up, Escape (back to the first), Down,
# Return; then a line ended by F1, one ended by Down, and the story's "look" finished.
for v in 5 8; do
    play menu$v '\x1b[B\x1bOB\x1b[B\x1b[A\x1b\x1b[B\nfruit\x1bOPgo north\x1b[B around\n' "$stories/menu.z$v"
    has_lines "$work/menu$v.out" "v$v" <<'LINES'
Key 130.
Key 129.
Key 27.
Key 13.
Chosen: Bread
Type a line: fruit
Ended by 133: "fruit", 1 words.
Type a line: go north
Ended by 130: "go north", 2 words.
Command: look around
Finished: "look around", 2 words.
LINES
    [ "$(grep -c '^Key ' "$work/menu$v.out")" -eq 7 ] || fail "v$v: seven keys, one per sequence"
    [ "$(sed -n '/Key 27/{n;p}' "$work/menu$v.out")" = "> Apples" ] || fail "v$v: Escape goes back to the first item"
done

# Each sequence (or byte) and the key code that read_char stores for it; keys that
# read_char does not take (Home, End, bytes 128 to 154) are skipped until the q.
while IFS='|' read -r keys want; do
    printf '%b' "$keys" | run_batch "$stories/menu.z5" > "$work/key.out" 2>&1
    got=$(grep '^Key ' "$work/key.out" | sed 's/^Key \(.*\)\.$/\1/' | tr '\n' ' ' | sed 's/ $//')
    [ "$got" = "$want" ] || fail "read_char '$keys': expected '$want', got '$got'"
done <<'EOF_KEYS'
\x1b[A\x1b[B\x1b[C\x1b[D\n|129 130 132 131 13
\x1bOA\x1bOB\x1bOC\x1bOD\n|129 130 132 131 13
\x1bOP\x1bOQ\x1bOR\x1bOS\n|133 134 135 136 13
\x1b[15~\x1b[17~\x1b[18~\x1b[19~\n|137 138 139 140 13
\x1b[20~\x1b[21~\x1b[23~\x1b[24~\n|141 142 143 144 13
\x1bOp\x1bOq\x1bOu\x1bOy\n|145 146 150 154 13
\x1bx\n|27 120 13
\x1b[Z\n|27 91 90 13
\x1bO\x1b[A\n|27 79 129 13
\x1b[16~\n|27 91 49 54 126 13
\x1b\x1b\n|27 27 13
\x1b[3~\x7f\x08\n|8 8 8 13
\x1b[H\x1b[F\x1bOH\x1b[1~\x1b[4~q\n|113 13
\x81\x9a\x80z\n|122 13
\x1b|27
EOF_KEYS

# Up recalls the history unless the table names it; Home and End work on the story's start
# of the line as on typed text, and it is shown once.
input='\n\x1b[Anorth\n\x1b[A\n\x1b[Hx\x1b[Fy\n'
play edit "$input" "$stories/menu.z8"
[ "$(grep -c '^Ended by 13: "north", 1 words.$' "$work/edit.out")" -eq 2 ] || fail "Up recalled the line typed before"
has edit 'Finished: "xlooky", 1 words.'
# The screen holds the edited line where the story printed its start; the output, which
# cannot take back the "look" it has shown, goes on with the whole line.
grep -qx 'Command: lookxlooky' "$work/edit.out" || fail "output: $(grep 'Command' "$work/edit.out")"
play screen "$input" "$stories/menu.z8" --screen
sed -n '/^--- screen ---$/h;/^--- screen ---$/!H;${x;p}' "$work/screen.out" | grep -qx 'Command: xlooky' ||
    fail "the last screen lacks 'Command: xlooky'"
play kept '\n\n\n around\n' "$stories/menu.z5" --screen
grep -qx 'Command: look around' "$work/kept.out" || fail "an unchanged start is shown once: $(grep Command "$work/kept.out")"
[ "$(without_screens "$work/kept.out" | grep -c 'look')" -eq 2 ] || fail "the output shows 'look' once, in the echo"

finish "menu keys: all checks passed"
