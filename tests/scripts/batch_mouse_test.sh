#!/bin/bash
# Clicks in velbrin-batch's input: ESC [ M and three bytes (32 plus the button bits, the
# column and the row), as xterm reports them. The story Mouse, in versions 5 and 8, asks for
# the mouse when its first key is "m"; then the first button's presses end its lines and
# are its read_char keys, 254, or 253 for a second at the same place with no key and at
# most 200 ms (two wait characters) between; the header extension gives their place. Other
# buttons, releases, Shift, motion and the wheel are no clicks; a story that does not ask
# gets none and the line goes on. Version 6's read_mouse sees the place and the buttons held.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
need_batch
need_compiled "$stories"/mouse.z{5,8}
make_work

# click COLUMN ROW [BUTTON-BITS]: the report as a printf format.
click() { printf '\\033[M\\%03o\\%03o\\%03o' $((32 + ${3:-0})) $((32 + $1)) $((32 + $2)); }
# The lines that say what ended each read, in order.
endings() { grep -E '^(Line ended|Key\? Key)' "$work/$1.out" | sed 's/^Key? //'; }

asks="mab$(click 7 3)$(click 7 3)$(click 7 3)...$(click 7 3)$(click 8 3)xc$(click 8 3)"
asks+="$(click 8 3 1)$(click 8 3 3)$(click 8 3 4)$(click 9 3 32)$(click 9 3 64)y$(click 100 40)..$(click 100 40)q\n"
for v in 5 8; do
    play asks$v "$asks" --wait-char . "$stories/mouse.z$v"
    has asks$v "Mouse asked for."
    endings asks$v > "$work/asks$v.endings"
    diff - "$work/asks$v.endings" <<'LINES' || fail "v$v: what ended the reads"
Line ended by 254 at 7,3: "ab"
Key 253 at 7,3.
Line ended by 254 at 7,3: ""
Key 254 at 7,3.
Line ended by 254 at 8,3: ""
Key 120 at 8,3.
Line ended by 254 at 8,3: "c"
Key 121 at 8,3.
Line ended by 254 at 100,40: ""
Key 253 at 100,40.
Line ended by 13 at 100,40: "q"
LINES
done

# A story that does not ask: the clicks are dropped, the line and the keys go on.
play none "xa$(click 7 3)b\n$(click 7 3)k$(click 7 3)q\n" --wait-char . "$stories/mouse.z5"
has none "No mouse."
endings none > "$work/none.endings"
diff - "$work/none.endings" <<'LINES' || fail "a story that does not ask"
Line ended by 13 at 0,0: "ab"
Key 107 at 0,0.
Line ended by 13 at 0,0: "q"
LINES

# Version 6's read_mouse: the last click's place and the buttons held, which the presses of
# any button add to and a release empties.
need_compiled "$stories/mouse6.z6"
play six "a$(click 3 4 1)$(click 5 6)b$(click 5 6 3)cq" "$stories/mouse6.z6"
grep '^Key' "$work/six.out" > "$work/six.keys"
diff - "$work/six.keys" <<'LINES' || fail "version 6: read_mouse"
Key 97: y 0, x 0, buttons 0, menu 0.
Key 254: y 6, x 5, buttons 5, menu 0.
Key 98: y 6, x 5, buttons 5, menu 0.
Key 99: y 6, x 5, buttons 0, menu 0.
Key 113: y 6, x 5, buttons 0, menu 0.
LINES

finish "clicks in velbrin-batch: ok"
