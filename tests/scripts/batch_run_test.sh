#!/bin/bash
# velbrin-batch's options at work: --seed, --stats, --columns and --rows with their
# clamps, --screen, the end of the input, CR LF input and the absent More prompt.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
need_compiled "$stories/panes.z5" "$stories/cottage.z5"
make_work

# --seed: the same seed gives the same run; another seed other numbers.
for v in 3 5 8; do
    play seedA$v 'roll\nroll\n' --seed 1234 "$stories/panes.z$v"
    play seedB$v 'roll\nroll\n' --seed 1234 "$stories/panes.z$v"
    play seedC$v 'roll\nroll\n' --seed 4321 "$stories/panes.z$v"
    has seedA$v "Rolls:"
    cmp -s "$work/seedA$v.out" "$work/seedB$v.out" || fail "v$v: two runs with --seed 1234 differ"
    [ "$(grep Rolls: "$work/seedA$v.out")" != "$(grep Rolls: "$work/seedC$v.out")" ] \
        || fail "v$v: --seed 1234 and --seed 4321 roll the same numbers"
done

# --stats: the count and the rate on standard error; standard output as without it.
play stats 'roll\n' --seed 5 --stats "$stories/panes.z5"
play nostats 'roll\n' --seed 5 "$stories/panes.z5"
count=$(sed -n 's/^instructions: \([0-9][0-9]*\)$/\1/p' "$work/stats.err")
[ -n "$count" ] && [ "$count" -gt 1000 ] || fail "--stats: no plausible instruction count: $(cat "$work/stats.err")"
grep -q '^instructions per second: [0-9]' "$work/stats.err" || fail "--stats: no rate"
grep -q '^time: [0-9.]* s$' "$work/stats.err" || fail "--stats: no run time"
# The characters printed: at least what standard output shows of the lower window.
printed=$(sed -n 's/^characters printed: \([0-9][0-9]*\)$/\1/p' "$work/stats.err")
[ -n "$printed" ] && [ "$printed" -ge "$(wc -m < "$work/stats.out")" ] \
    || fail "--stats: characters printed: '$printed' for $(wc -m < "$work/stats.out") on standard output"
# The memory of the undo snapshots: cottage.z5 takes one each turn, none without undo.
play undostats 'look\nlook\n' --stats "$stories/cottage.z5"
grep -q '^undo snapshots: [1-9][0-9]* bytes$' "$work/undostats.err" || fail "--stats: no undo memory"
play noundostats 'look\nlook\n' --stats --undo-levels 0 "$stories/cottage.z5"
grep -q '^undo snapshots: 0 bytes$' "$work/noundostats.err" || fail "--stats: undo memory without undo"
cmp -s "$work/stats.out" "$work/nostats.out" || fail "--stats changed standard output"
[ ! -s "$work/nostats.err" ] || fail "standard error is not empty without --stats"

# A line longer than what the echo writes at once (160 columns): standard output shows
# it as the screen does, the wrap's space at its end apart.
play wide 'look\n' --columns 160 --screen "$stories/cottage.z5"
echoed=$(sed -n '/^--- screen ---$/q;/^Tall brick walls/p' "$work/wide.out" | sed 's/ $//')
shown=$(first_screen "$work/wide.out" | grep '^Tall brick walls')
[ "${#echoed}" -gt 128 ] && [ "$echoed" = "$shown" ] \
    || fail "160 columns: the echo '$echoed' is not the screen's row '$shown'"

# --columns and --rows: the story sees the size (its upper window puts "Turn:" nine
# columns from the right edge) and the screen dump has exactly that many rows.
# Values outside 1..160 and 1..80 are clamped; a single row leaves no room for the upper
# window.
while read -r columns rows wantColumns wantRows; do
    name=size-$columns-$rows
    play "$name" 'hi\n' --screen --columns "$columns" --rows "$rows" "$stories/panes.z5"
    first_screen "$work/$name.out" > "$work/$name.screen"
    got=$(wc -l < "$work/$name.screen")
    [ "$got" -eq "$wantRows" ] || fail "$name: screen of $got rows, expected $wantRows"
    if [ "$wantRows" -gt 2 ]; then
        turnAt=$(head -1 "$work/$name.screen" | grep -bo 'Turn: 1' | cut -d: -f1)
        [ "$turnAt" = "$((wantColumns - 10))" ] || fail "$name: 'Turn: 1' at column $turnAt"
    fi
    awk -v w="$wantColumns" 'length($0) > w { bad = 1 } END { exit bad }' "$work/$name.screen" \
        || fail "$name: a screen row is wider than $wantColumns"
done <<'EOF'
80 32 80 32
40 10 40 10
500 1000 160 80
12 0 12 1
EOF
# 40 columns and 10 rows: the bottom of the lower window holds the end of the text.
tail -4 "$work/size-40-10.screen" > "$work/size-40-10.bottom"
printf 'Line 39 of 40.\nLine 40 of 40.\n\nType a line:\n' | cmp -s - "$work/size-40-10.bottom" \
    || fail "40x10: bottom rows are: $(cat "$work/size-40-10.bottom")"

# Game text wraps at the column count (interpreter messages are not wrapped).
play wrap 'look\n' --columns 40 "$stories/cottage.z5"
has wrap "Tall brick walls enclose this overgrown"
grep -vF "Velbrin has terminated" "$work/wrap.out" | awk 'length($0) > 40 { bad = 1 } END { exit bad }' \
    || fail "text wider than 40 columns"

# More than a screenful of text: no More prompt, and the run goes on to the prompt.
play more 'quit\n' --screen "$stories/panes.z5"
lacks more "More"
has more "Goodbye."

# --screen: one dump per request for input plus the closing one, each with its end marker;
# the closing dump shows the closing line.
play screens 'look\nlook\n' --screen "$stories/cottage.z5"
starts=$(grep -c '^--- screen ---$' "$work/screens.out")
ends=$(grep -c '^--- end ---$' "$work/screens.out")
[ "$starts" -eq 4 ] && [ "$ends" -eq 4 ] || fail "--screen: $starts dumps and $ends end markers, expected 4"
sed -n '/^--- screen ---$/,/^--- end ---$/p' "$work/screens.out" | tail -2 | head -1 \
    | grep -qF "Velbrin has terminated - press any key to quit" || fail "--screen: the closing dump lacks the closing line"

# The end of the input ends the run as quit would; CR LF counts as one Return.
play eof 'look' "$stories/cottage.z5"
has eof "Velbrin has terminated - press any key to quit"
play crlf 'look\r\nlook\r\n' "$stories/cottage.z5"
[ "$(grep -c '^>look$' "$work/crlf.out")" -eq 2 ] || fail "CR LF: expected two commands"
lacks crlf "I beg your pardon?"

# Keys that come together (the line editor may draw the line once for several) leave the
# screens that the same keys leave one at a time, a wait character after each: a line
# typed plainly, one that wraps and is rubbed out to one row, one edited in its middle,
# one of several rows.
while read -r name keys; do
    play "together-$name" "$keys" --columns 20 --rows 6 --screen "$stories/cottage.z5"
    # shellcheck disable=SC2059
    printf "$keys" | sed 's/./&~/g; s/\x1b~\[~\(.\)~/\x1b[\1~/g' \
        | run_batch --wait-char '~' --columns 20 --rows 6 --screen "$stories/cottage.z5" > "$work/apart-$name.out"
    has "together-$name" "recognise"
    cmp -s "$work/together-$name.out" "$work/apart-$name.out" || fail "keys together: $name: another screen than keys apart"
done <<'EOF'
plain xyzzy\n
rubbed abcdefghijklmnopqrstuvwxyz\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\blook\n
edited lok\033[Do\033[Fx\bk at walls\n
long frobnicate the tall brick walls and the wishing well of the garden\n
EOF

# Output that cannot be written is a failed run, not a good one.
if [ -w /dev/full ]; then
    printf 'look\n' | run_batch "$stories/cottage.z5" > /dev/full 2> "$work/full.err"
    status=$?
    [ "$status" -eq 1 ] || fail "output to a full device: exit status $status"
    grep -qF "cannot write standard output" "$work/full.err" || fail "output to a full device: no message"
fi

finish "batch options: all checks passed"
