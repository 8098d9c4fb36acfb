#!/bin/bash
# A game's first screens in version 6 (tests/stories/keeper6.inf) in velbrin-batch, a
# character a pixel: the title window one line high with the title centred and the tide at
# the right, placed by the widths their text measures; window 0's text between the margins
# beside the border picture drawn at its left and right edges; a click in window 1 that is
# not the story's, one in window 0 that is, and read_mouse's place and buttons; the menu in
# window 2 cut at its edge and erased once chosen; the screen's size read from the header;
# the colour under the cursor on the reverse band (set_colour -1) the band's ink, 0.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/picture_lib.sh"
need_compiled "$stories"/keeper6.z6
max_instructions=400000
make_work

make_picture_blorb "$work/k.blb" zcode:"$stories/keeper6.z6" png:1:2x23:FF808080:FF808080
# Clicks (ESC [ M, the button, column and row each plus 32) at column 10 of row 1, then of
# row 5; menu choice 2; a line for the log; a key; q.
printf '\033[M\040\052\041\033[M\040\052\0452light the lamp\naq' | run_batch --screen --columns 80 --rows 24 "$work/k.blb" \
    > "$work/k.out" 2> "$work/k.err"
check_exit "keeper6"
[ -s "$work/k.err" ] && fail "keeper6: unexpected messages: $(cat "$work/k.err")"
# The screen with the menu up: the second dump, its trailing empty rows left out.
nth_screen "$work/k.out" 2 | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' > "$work/k.menu"
cat > "$work/want.menu" <<'EOF2'
                                The Keeper's Log                         Tide 3
   The lamp room smells of paraffin and salt. Below, the sea works at the
   rocks as it has every night of the keeper's forty years.
   Click in the log to begin. (The band is colour 0.)
   You touch the log at 5,10 (buttons 1).





                    1. Trim the wick, and a long line that
                    2. Read the log
                    3. Go down
EOF2
diff "$work/want.menu" "$work/k.menu" > "$work/menu.diff" || fail "the screen with the menu differs: $(cat "$work/menu.diff")"
# The last dump: the menu erased, the title window redrawn with the new tide.
nth_screen "$work/k.out" 5 | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' > "$work/k.last"
cat > "$work/want.last" <<'EOF2'
                                The Keeper's Log                         Tide 4
   The lamp room smells of paraffin and salt. Below, the sea works at the
   rocks as it has every night of the keeper's forty years.
   Click in the log to begin. (The band is colour 0.)
   You touch the log at 5,10 (buttons 1).
   The last entry reads: "Fog. Bell rung till dawn."

   What will you write in the log?
   >light the lamp
   You write: "light the lamp".
   Press a key.
   The screen is 80 by 24.
   The screen is 80 by 24.

   Velbrin has terminated - press any key to quit
EOF2
diff "$work/want.last" "$work/k.last" > "$work/last.diff" || fail "the last screen differs: $(cat "$work/last.diff")"
# Standard output: each window's text on lines of its own, the title's parts a space apart
# and each menu line on its own.
without_screens "$work/k.out" | sed 's/^ *//; s/ *$//' > "$work/k.text"
while IFS= read -r line; do
    grep -qxF -- "$line" "$work/k.text" || fail "keeper6 text: no line '$line'"
done <<'EOF2'
The Keeper's Log Tide 3
[picture 1 at 1,1]
[picture 1 at 1,79]
Click in the log to begin. (The band is colour 0.)
You touch the log at 5,10 (buttons 1).
1. Trim the wick, and a long line that
2. Read the log
3. Go down
The last entry reads: "Fog. Bell rung till dawn."
You write: "light the lamp".
The Keeper's Log Tide 4
The screen is 80 by 24.
EOF2
grep -qF 'written for interpreter 6' "$work/k.text" && fail "the story did not find interpreter 6"
finish "keeper6: title window, bordered text, a click, a menu and the header's screen size"
