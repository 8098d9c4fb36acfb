#!/bin/bash
# The team's game compiled for version 6 on the standard library: it starts, describes its
# rooms, takes ten moves, saves and restores, undoes and quits in velbrin-batch, its
# status line in window 1 above the story's text in window 0.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
need_compiled "$stories"/cottage.z6
max_instructions=4000000
make_work

cat > "$work/walk.in" <<EOF
look
east
open box
take key
west
save
$work/garden.sav
unlock door with key
open door
north
undo
look
restore
$work/garden.sav
look
n
i
quit
y
EOF

run_batch --screen "$stories/cottage.z6" < "$work/walk.in" > "$work/v6.out" 2>&1
check_exit "v6"
without_screens "$work/v6.out" > "$work/v6.text"
has_lines "$work/v6.text" "v6" <<'EOF'
THE GARDENER'S COTTAGE
Walled Garden
Tall brick walls enclose this overgrown garden. An old stone well stands in the
Potting Shed
You open the wooden box, revealing a brass key.
[The score has just gone up by four points.]
Ok.
You unlock the green door.
You open the green door.
Cottage Kitchen
You can't since the green door is in the way.
You're carrying:
  a brass key
EOF
[ "$(grep -c '^Ok\.$' "$work/v6.text")" -ge 2 ] || fail "expected the save's and the restore's Ok."
grep -qF 'Cottage Kitchen' "$work/v6.text" || fail "never reached the kitchen"
grep -qF "[Previous turn undone.]" "$work/v6.text" || fail "undo said nothing"
# The status line is window 1's top row on the screen: the room, the score and the moves.
status_rows "$work/v6.out" > "$work/v6.status"
grep -q '^ Walled Garden  *Score: 0  *Moves: 0$' "$work/v6.status" || fail "first status line: $(head -1 "$work/v6.status")"
grep -q '^ Potting Shed  *Score: 4  *Moves: 4$' "$work/v6.status" || fail "no status line after take key"
# After the restore the door is locked again: north is refused.
sed -n '/garden.sav/,$p' "$work/v6.text" | sed -n '/^Ok\.$/,$p' | grep -qF "You can't since the green door is in the way." \
    || fail "the restore did not bring the locked door back"

finish "v6 library game: started, moved, saved, restored, undid and quit"
