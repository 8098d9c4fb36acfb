#!/bin/bash
# Undo in the team's game (version 5, the Inform library's UNDO): two undos in a row take
# back two turns, the oldest turn is forgotten beyond --undo-levels, and 0 turns undo off.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
need_compiled "$stories"/cottage.z5
max_instructions=2000000
make_work

walk='east\nopen box\ntake the brass key\nundo\nundo\nlook\ni\n'
failed='"Undo" failed.  [Not all interpreters provide it.]'

# Both undos succeed: the key is back in the box and the box is closed again.
play two "$walk" "$stories/cottage.z5"
[ "$(grep -c '^\[Previous turn undone\.\]$' "$work/two.out")" -eq 2 ] || fail "two: expected two undone turns"
has two "You can see a wooden box (which is closed) here."
has two "You're carrying nothing."
lacks two "$failed"

# One level: the second undo finds nothing left; the game goes on, the key back in the
# open box.
play one "$walk" --undo-levels 1 "$stories/cottage.z5"
[ "$(grep -c '^\[Previous turn undone\.\]$' "$work/one.out")" -eq 1 ] || fail "one: expected one undone turn"
has one "$failed"
has one "You can see a wooden box (in which is a brass key) here."
has one "You're carrying nothing."

# Undo off: neither undo takes anything back.
play off "$walk" --undo-levels=0 "$stories/cottage.z5"
lacks off "[Previous turn undone.]"
[ "$(grep -cF "$failed" "$work/off.out")" -eq 2 ] || fail "off: expected two failed undos"
has off "You're carrying:"

finish "undo: two turns back, one level, and off"
