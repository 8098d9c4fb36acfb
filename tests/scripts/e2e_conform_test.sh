#!/bin/bash
# The conformance story (tests/stories/conform.inf) in versions 3, 4, 5 and 8 through
# velbrin-batch, with the two lines it reads typed: it must end with "N tests, 0 failures"
# and print no FAIL line, and every line of its output must be one it prints for a check
# or one of its few others. (czech.z5 has e2e_czech_test.sh.)
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
need_compiled "$stories"/conform.z{3,4,5,8}
make_work
input='Take  LAMP,go xyzzy\ntake lamp go lamp\nR2D2 lanterns x-ray\nabcdefghij\n'

for v in 3 4 5 8; do
    play v$v "$input" --seed 7 "$stories/conform.z$v"
    out=$work/v$v.out
    grep -qxE '[0-9]+ tests, 0 failures' "$out" ||
        fail "v$v: summary $(grep -E 'tests, [0-9]+ failures' "$out" || echo missing)"
    if grep '^FAIL' "$out" > "$work/failed$v"; then
        fail "v$v: failed checks:"
        sed 's/^/    /' "$work/failed$v"
    fi
    # Lines that are neither a check's nor expected.
    awk '/^PASS ./ || /^FAIL / || /^\(operands of kind [0-9]\)$/ { next }
         /^(conform: start|Type a line\.|\(screen\)|)$/ || /^>/ { next }
         /^[0-9]+ tests, [0-9]+ failures$/ { next }
         /^Velbrin has terminated - press any key to quit$/ { next }
         { print }' "$out" > "$work/stray$v"
    [ ! -s "$work/stray$v" ] || { fail "v$v: unexpected output:"; head -5 "$work/stray$v"; }
done

# Undo turned off: save_undo and restore_undo store 0, and the story goes on.
play off "$input" --seed 7 --undo-levels 0 "$stories/conform.z5"
grep -qxE '[0-9]+ tests, 0 failures' "$work/off.out" || fail "undo off: $(grep -E '^FAIL|tests, ' "$work/off.out")"
has off "PASS save_undo without undo"
has off "PASS restore_undo without undo"

finish "conform: no failures in versions 3, 4, 5 and 8"
