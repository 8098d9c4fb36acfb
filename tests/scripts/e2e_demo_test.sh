#!/bin/bash
# The demo story played to its end through velbrin-batch: the help text, the styled and
# coloured texts, the story's status box, and the library's save, restore and undo.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
demo=$stories/demo.z5
need_compiled "$demo"
max_instructions=5000000   # the walk to the win takes 428000
make_work

cat > "$work/walk.in" <<EOF
help
x plaque
x mosaic
west
read notebook
east
east
open drawer
save
$work/demo.sav
take gear
undo
take gear
restore
$work/demo.sav
i
look in drawer
take gear
west
up
look through telescope
put gear in telescope
look through telescope
quit
EOF
run_batch --screen "$demo" < "$work/walk.in" > "$work/out" 2>&1
check_exit
[ -s "$work/demo.sav" ] || fail "no saved game was written"
without_screens "$work/out" > "$work/text"

has_lines "$work/text" <<'EOF'
THE CLOCKWORK OBSERVATORY
Type HELP for the keys and commands.
  Ctrl-A, Begin        start of the line
  Ctrl-K               delete to the end of the line
  Ctrl-P, Up           the previous line of the history
  Bold: the founders of the observatory,
  Reverse: and left the telescope to you.
The tiles form a great sun: red rays, yellow flames, a blue ring of sky and
The last entry is written in a small, patient hand: "The comet returns tonight,
You open the drawer, revealing a brass gear.
[Previous turn undone.]
You're carrying nothing.
In the drawer is a brass gear.
You see a blur of stars. The telescope cannot follow the sky without its
You press the gear into the socket. With a whir, the clockwork wakes and the
*** You have won ***
In that game you scored 30 out of a possible 30, in 15 turns.
EOF
[ "$(grep -c '^Ok\.$' "$work/text")" -eq 2 ] || fail "expected 'Ok.' after save and after restore"

# The status box at the first prompt and in the dome: border, room with score and moves,
# map, border.
border="+$(printf '%78s' '' | tr ' ' -)+"
box() { printf '%s\n %-54sScore: %s/30  Moves: %s\n  Map: Archive --- Foyer --- Workshop   up: Dome\n%s\n' \
            "$border" "$1" "$2" "$3" "$border"; }
screens() { sed -n '/^--- screen ---$/,/^--- end ---$/p' "$work/out" | awk -v n="$1" '
    /^--- screen ---$/ { k++; row = 0; next } k == n && row < 4 { print; row++ }'; }
box Foyer 0 0 | cmp -s - <(screens 1) || fail "first status box: $(screens 1)"
box "Observatory Dome" 10 12 | cmp -s - <(screens 21) || fail "status box in the dome: $(screens 21)"

finish "demo: all checks passed"
