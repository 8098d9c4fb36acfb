#!/bin/bash
# A Zork I game saved in one run of velbrin-batch and restored in a new run: the room, the
# inventory and the status line are those of the first run. A mistyped name and a damaged
# file are refused and the restored game goes on.
# Arguments: build folder, source folder.
. "$(dirname "$0")/lib.sh"
story=$shared/zork1.z3
need_shared "$story"
need_batch

make_work
cd "$work" || exit 1

# With --screen the output holds a screen at each read, then the echo of the line typed,
# then the story's reply. reply FILE N: the reply to the line typed at screen N.
reply() {
    awk -v n="$2" '/^--- screen ---$/ { inside = 1; next }
                   /^--- end ---$/ { inside = 0; ends++; echo = 1; next }
                   inside { next }
                   echo { echo = 0; next }
                   ends == n { print }' "$1"
}
# status FILE N: the status line (row 0) of screen N.
status() { awk -v n="$2" '/^--- screen ---$/ { if (++screens == n) { getline; print; exit } }' "$1"; }

# Run 1: a few moves that change the room, the inventory and the score, then save and quit.
# The story keeps the previous command in memory, so the file kept is a save right after a
# save, as the one made from the restored game will be.
# Typed at screens: 1-9 moves, 10 look, 11 inventory, 12-15 two saves, 16 quit, 17 y.
printf '%s\n' 'open mailbox' 'take leaflet' north east 'open window' 'enter window' 'take bottle' \
    west 'take lamp' look inventory save first.sav save game.sav quit y >run1.in
run_batch --seed 1 --screen "$story" <run1.in >run1.out 2>&1
check_exit "run 1"
reply run1.out 15 | grep -qx 'Ok\.' || fail "run 1: the save did not succeed"
# The names typed go in the story's own folder.
home=$(story_home "$story")
[ -s "$home/game.sav" ] || fail "run 1: no saved game in $home"
reply run1.out 16 | grep -q '^Your score is 10 (total of 350 points), in 11 moves\.' ||
    fail "run 1: quit did not report the moves played"
saved_status=$(status run1.out 14)
want=$(printf ' %-59sScore: %s' 'Living Room' '10/11')
[ "$saved_status" = "$want" ] || fail "run 1: status line at the save '$saved_status', expected '$want'"

# A copy that lacks only its last byte: memory, stack, PC and the story's identity are whole,
# the checksum after them is not.
head -c $(($(wc -c <"$home/game.sav") - 1)) "$home/game.sav" >"$home/cut.sav"

# Run 2: a fresh start. Typed at screens: 1 restore, 2 a mistyped name, 3 look, 4 restore,
# 5 game.sav, 6 save, 7 again.sav, 8 look, 9 inventory, 10 drop leaflet, 11 restore,
# 12 cut.sav, 13 look, 14 inventory, 15 quit, 16 y.
printf '%s\n' restore gmae.sav look restore game.sav save again.sav look inventory 'drop leaflet' \
    restore cut.sav look inventory quit y >run2.in
run_batch --seed 1 --screen "$story" <run2.in >run2.out 2>&1
check_exit "run 2"

# A name that opens no file: the story's failure reply, and the fresh game goes on.
reply run2.out 2 | grep -qx 'Failed\.' || fail "mistyped name: no failure reply"
reply run2.out 2 | grep -q 'Wrong Game' && fail "mistyped name: reported as a damaged file"
reply run2.out 3 | grep -qx 'West of House' || fail "mistyped name: the game did not go on from its start"

# The saved game: the same room, inventory and moves as in run 1, not those of a fresh start.
reply run2.out 5 | grep -qx 'Ok\.' || fail "restore: no success reply"
[ "$(status run2.out 1)" != "$saved_status" ] || fail "run 2 did not start afresh"
[ "$(status run2.out 6)" = "$saved_status" ] ||
    fail "restore: status line '$(status run2.out 6)', expected that of the save '$saved_status'"
# The file holds memory, stack and PC: the same state saves the same bytes.
cmp -s "$home/game.sav" "$home/again.sav" || fail "restore: the restored game saves a different file from run 1's"
[ "$(reply run2.out 8)" = "$(reply run1.out 10)" ] || fail "restore: look differs from run 1's"
reply run2.out 8 | grep -qx 'Living Room' || fail "restore: not in the Living Room"
[ "$(reply run2.out 9)" = "$(reply run1.out 11)" ] || fail "restore: inventory differs from run 1's"
reply run2.out 9 | grep -qx '  A leaflet' || fail "restore: the leaflet is not carried"

# The damaged copy is refused after a move: the game stays where that move left it, neither
# back at the save (leaflet carried) nor stopped.
reply run2.out 10 | grep -qx 'Dropped\.' || fail "drop leaflet: not dropped"
reply run2.out 12 | grep -qx 'Wrong Game or Version \.\.\.' || fail "damaged file: not refused"
reply run2.out 12 | grep -qx 'Failed\.' || fail "damaged file: the story was not told the restore failed"
reply run2.out 13 | grep -qx 'A small leaflet is on the ground\.' || fail "damaged file: the dropped leaflet is gone"
reply run2.out 14 | grep -qx '  A leaflet' && fail "damaged file: part of the file was restored"
reply run2.out 14 | grep -qx '  A brass lantern' || fail "damaged file: the inventory was lost"
reply run2.out 15 | grep -q '^Your score is 10 ' || fail "damaged file: the game did not go on to quit"

if [ "$failures" -ne 0 ]; then
    for run in run1 run2; do echo "--- $run output"; cat "$run.out"; done
fi
finish "persist across runs: all checks passed"
