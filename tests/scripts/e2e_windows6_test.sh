#!/bin/bash
# Version 6's windows through their opcodes (tests/stories/windows6.inf) in velbrin-batch,
# a character a pixel: where each window's text lands on the screen (--screen) and what
# the windows print, window by window (the text output).
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
need_compiled "$stories"/windows6.z6
max_instructions=100000
make_work

echo x | run_batch --screen --columns 40 --rows 12 "$stories/windows6.z6" > "$work/w.out" 2>&1
check_exit "windows6"
# Window 1 (2 rows) keeps "Top" of "Top line", erased from column 4; window 0 is 20 wide
# below it, its third line indented by the newline routine's margin; window 2 (4 by 10 at
# 4,21) breaks between characters inside margins of 2; window 3 (3 by 10 at 9,21) scrolled
# up by one; user stacks, print_form and the header in window 0.
first_screen "$work/w.out" > "$work/w.screen"
cat > "$work/want.screen" <<'EOF'
Top

c3,7 w10 a1 y3
one                   abcdef
two                   ghijkl
   three              mnop
   pull 9 free 3
abc
de                  L2
p0 n1 i6 r12 c40    L3
buf 0

EOF
diff "$work/want.screen" "$work/w.screen" > "$work/screen.diff" || fail "screen differs: $(cat "$work/screen.diff")"
without_screens "$work/w.out" > "$work/w.text"
# The text output: each window's text as it is printed, a window's on lines of its own.
has_lines "$work/w.text" "windows6 text" <<'EOF'
Top line
abcdef
ghijkl
mnop
c3,7 w10 a1 y3
L1
L2
L3
EOF
finish "windows6: windows placed, sized, styled, scrolled and erased"
