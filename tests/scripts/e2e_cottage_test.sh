#!/bin/bash
# The team's game, The Gardener's Cottage, played to a win in versions 3, 5 and 8:
# parser replies, scoring, containers and the locked door, the ending, and the status
# line (the interpreter's in version 3, the library's upper window in 5 and 8).
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
need_compiled "$stories"/cottage.z{3,5,8}
max_instructions=4000000   # the walk to the win takes 384000
make_work

cat > "$work/walk.in" <<'EOF'
look
x well
xyzzy
take unicorn
EAST
open box
take the brass key
west
n
unlock door with key
open door
north
i
take coin
score
south
put coin in well
quit
EOF

for v in 3 5 8; do
    run_batch --screen "$stories/cottage.z$v" < "$work/walk.in" > "$work/v$v.out" 2>&1
    check_exit "v$v"
    without_screens "$work/v$v.out" > "$work/v$v.text"
    has_lines "$work/v$v.text" "v$v" <<'EOF'
THE GARDENER'S COTTAGE
Tall brick walls enclose this overgrown garden. An old stone well stands in the
You can see a green door and a stone well (which is empty) here.
A round well of mossy stone. You cannot see the bottom.
That's not a verb I recognise.
You can't see any such thing.
Potting Shed
You can see a wooden box (which is closed) here.
You open the wooden box, revealing a brass key.
You can't since the green door is in the way.
You unlock the green door.
You open the green door.
Cottage Kitchen
You can see a green door and a kitchen table (on which is a silver coin) here.
[The score has just gone up by five points.]
You're carrying:
  a brass key
You have so far scored 13 out of a possible 20, in 12 turns.
The coin drops into the dark water with a faint splash. Far below, something
[The score has just gone up by seven points.]
*** You have won ***
In that game you scored 20 out of a possible 20, in 14 turns.
Would you like to RESTART, RESTORE a saved game or QUIT?
EOF
    [ "$(grep -c '^Taken\.$' "$work/v$v.text")" -eq 2 ] || fail "v$v: expected two 'Taken.'"
    [ "$(grep -cF '[The score has just gone up by four points.]' "$work/v$v.text")" -eq 2 ] \
        || fail "v$v: expected two four-point rises"
    status_rows "$work/v$v.out" > "$work/v$v.status"
done

# The games agree line for line apart from the banner's compiler line.
for v in 5 8; do
    diff <(grep -v '^Release 1 / Serial number' "$work/v3.text") \
         <(grep -v '^Release 1 / Serial number' "$work/v$v.text") > /dev/null \
        || fail "v$v: the transcript differs from version 3's"
done

# Status lines at the prompts: PROMPT ROOM SCORE MOVES. Version 3: "Score: s/m" from
# column 60; the library's: "Score:" from column 54 and "Moves:" from column 67.
while read -r prompt room score moves; do
    room=${room//_/ }
    want3=$(printf ' %-59sScore: %s/%s' "$room" "$score" "$moves")
    want5=$(printf ' %-52sScore: %-6sMoves: %s' "$room" "$score" "$moves")
    for v in 3 5 8; do
        got=$(sed -n "${prompt}p" "$work/v$v.status")
        want=$want5
        [ "$v" -eq 3 ] && want=$want3
        [ "$got" = "$want" ] || fail "v$v: status line at prompt $prompt: '$got', expected '$want'"
    done
done <<'EOF'
1 Walled_Garden 0 0
6 Potting_Shed 0 3
8 Potting_Shed 4 5
13 Cottage_Kitchen 9 10
17 Walled_Garden 13 13
EOF

finish "cottage: all checks passed in versions 3, 5 and 8"
