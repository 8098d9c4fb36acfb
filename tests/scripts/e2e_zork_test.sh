#!/bin/bash
# Zork I through velbrin-batch: the opening with no input, a walk of 37 commands checked
# against the responses a player sees, and the version 3 status line with --screen.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
zork=$shared/zork1.z3
need_shared "$zork"
make_work

# The opening, with the input already at its end.
run_batch "$zork" < /dev/null > "$work/opening.out" 2>&1
check_exit opening
for line in "ZORK I: The Great Underground Empire" "Release 119 / Serial number 880429" \
            "West of House" "You are standing in an open field west of a white house, with a boarded front" \
            "There is a small mailbox here." "Velbrin has terminated - press any key to quit"; do
    has opening "$line"
done

# A walk from the mailbox through the house, down into the cellar and the gallery, up
# the chimney with the painting, into the trophy case, and up to the attic (the benchmark
# plays it too).
cp "$source/tests/scripts/zork1-walk.in" "$work/walk.in"
run_batch --seed 7 "$zork" < "$work/walk.in" > "$work/walk.out" 2>&1
check_exit walk
has_lines "$work/walk.out" walk <<'EOF'
>open mailbox
Opening the small mailbox reveals a leaflet.
"WELCOME TO ZORK!
North of House
Behind House
The window is slightly ajar, but not enough to allow entry.
With great effort, you open the window far enough to allow entry.
You are in the kitchen of the white house. A table seems to have been used
Opening the brown sack reveals a clove of garlic, and a lunch.
Living Room
A battery-powered brass lantern is on the trophy case.
With a great effort, the rug is moved to one side of the room, revealing the
The door reluctantly opens to reveal a rickety staircase descending into
The brass lantern is now on.
The trap door crashes shut, and you hear someone barring it.
You are in a dark and damp cellar with a narrow passageway leading north, and a
Your sword is glowing with a faint blue glow.
East of Chasm
This is an art gallery. Most of the paintings have been stolen by vandals with
Studio
You can't get up there with what you're carrying.
Opened.
Done.
Your score is 45 (total of 350 points), in 30 moves.
This is the attic. The only exit is a stairway leading down.
A large coil of rope is lying in the corner.
  A rope
  A brass lantern (providing light)
You are in perfect health.
EOF
[ "$(grep -c '^Taken\.$' "$work/walk.out")" -eq 6 ] || fail "walk: expected six 'Taken.'"
[ "$(grep -c '^Dropped\.$' "$work/walk.out")" -eq 4 ] || fail "walk: expected four 'Dropped.'"
[ "$(grep -c '^>' "$work/walk.out")" -eq 38 ] || fail "walk: expected 38 prompts"

# The status line: row 0 holds a space, the room name from column 1 and "Score: s/m"
# from column 60 (80 columns less 20), on the screen shown at each prompt.
run_batch --seed 7 --screen "$zork" < "$work/walk.in" > "$work/screen.out" 2>&1
status_rows "$work/screen.out" > "$work/status.rows"
while read -r prompt room score; do
    want=$(printf ' %-59sScore: %s' "${room//_/ }" "$score")
    got=$(sed -n "${prompt}p" "$work/status.rows")
    [ "$got" = "$want" ] || fail "status line at prompt $prompt: '$got', expected '$want'"
done <<'EOF'
1 West_of_House 0/0
5 North_of_House 0/4
9 Kitchen 10/8
13 Living_Room 10/12
19 Cellar 35/18
22 Gallery 39/21
32 Living_Room 45/30
34 Attic 45/32
EOF
[ "$(wc -l < "$work/status.rows")" -eq 39 ] || fail "status line: expected 39 screens (38 prompts and the closing one)"

finish "zork: all checks passed"
