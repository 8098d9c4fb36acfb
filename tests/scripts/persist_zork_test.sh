#!/bin/sh
# Save, restore and the transcript in a real version 3 game through velbrin-batch.
# Arguments: build folder, source folder.
. "$(dirname "$0")/lib.sh"
story=$shared/zork1.z3
need_shared "$story"
need_batch

make_work
cd "$work" || exit 1
# Each failure shows the output of the run it checked.
fail() { echo "FAIL: $1"; cat out.txt; failures=$((failures + 1)); }

# Save, change the game, restore: the leaflet is back in the mailbox.
printf 'open mailbox\nsave\nslot.sav\ntake leaflet\nrestore\nslot.sav\ninventory\nquit\ny\n' |
    run_batch --seed 1 "$story" >out.txt 2>&1
grep -q 'empty-handed' out.txt || fail "restore did not bring the game back"
# The name typed is the story's folder's.
home=$(story_home "$story")
[ "$(head -c 5 "$home/slot.sav" | od -An -c | tr -d ' ')" = 'IDFZ001' ] || fail "no IDFZ file written"

# Saving again onto the same name, once the player agrees, replaces it and leaves no
# temporary file behind.
printf 'open mailbox\ntake leaflet\nsave\nslot.sav\ny\nquit\ny\n' | run_batch --seed 1 --screen "$story" >out.txt 2>&1
grep -qF 'Overwrite slot.sav? (y/n) y' out.txt || fail "the second save did not ask first"
[ "$(ls "$home")" = slot.sav ] || fail "stray files after a save: $(ls "$home")"
printf 'restore\nslot.sav\ninventory\nquit\ny\n' | run_batch --seed 1 "$story" >out.txt 2>&1
grep -q 'A leaflet' out.txt || fail "the second save did not replace the first"

# A damaged file is refused and the game goes on where it was.
head -c 30 "$home/slot.sav" > "$home/cut.sav"
printf 'open mailbox\nrestore\ncut.sav\nlook\nquit\ny\n' | run_batch --seed 1 "$story" >out.txt 2>&1
grep -q 'Wrong Game or Version \.\.\.' out.txt || fail "a damaged file was not reported"
grep -q 'The small mailbox contains' out.txt || fail "the game did not go on after a damaged file"
grep -q 'Your score is' out.txt || fail "the run stopped after a damaged file"

# script/unscript: the story sets and clears the transcript bit itself.
printf 'script\nlog.txt\nlook\nunscript\ninventory\nquit\ny\n' | run_batch --seed 1 "$story" >out.txt 2>&1
log=$home/log.txt
head -n 1 "$log" | grep -q '^Here begins a transcript' || fail "the transcript does not start with the story's first character"
grep -q '^>look$' "$log" || fail "the input echo is missing from the transcript"
grep -q 'log\.txt' "$log" && fail "the file name echo reached the transcript"
grep -q 'empty-handed' "$log" && fail "text after unscript reached the transcript"
[ "$failures" -eq 0 ]
