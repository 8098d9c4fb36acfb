#!/bin/bash
# Text round a picture in velbrin-batch (tests/stories/margins6.inf): picture 1, 20 by 4,
# at the top left of window 0, the left margin its width and a newline countdown of its
# four lines, whose routine puts the margin back: four lines right of the picture, the
# rest from the window's left. With the screen's stream off picture 2 is not drawn (no
# line stands for it); back on, it is. Last, a newline routine that prints: its text starts
# the line the text broke onto, before the word that broke.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/picture_lib.sh"
need_compiled "$stories"/margins6.z6
max_instructions=200000
make_work

make_picture_blorb "$work/m.blb" zcode:"$stories/margins6.z6" png:1:20x4:FFFF0000:FFFF0000 png:2:10x5:FF0000FF:FF0000FF
echo x | run_batch --screen --columns 80 --rows 24 "$work/m.blb" > "$work/m.out" 2> "$work/m.err"
check_exit "margins6"
[ -s "$work/m.err" ] && fail "margins6: unexpected messages: $(cat "$work/m.err")"
first_screen "$work/m.out" | sed -n "1,/^\\*/p" > "$work/m.screen"
cat > "$work/want.screen" <<'EOF2'
                    Line 1 of the text that keeps right of the picture while
                    beside it. Line 2 of the text that keeps right of the
                    picture while beside it. Line 3 of the text that keeps right
                    of the picture while beside it. Line 4 of the text that
keeps right of the picture while beside it. Line 5 of the text that keeps right
of the picture while beside it. Line 6 of the text that keeps right of the
picture while beside it. Line 7 of the text that keeps right of the picture
while beside it. Line 8 of the text that keeps right of the picture while beside
it.
done
A routine that prints: its text comes at the start of the new line where the
*text broke, before the word that broke.
EOF2
diff "$work/want.screen" "$work/m.screen" > "$work/m.diff" || fail "the text round the picture differs: $(cat "$work/m.diff")"
without_screens "$work/m.out" | grep '^\[picture' > "$work/m.pictures"
printf '[picture 1 at 1,1]\n[picture 2 at 1,1]\n' | diff - "$work/m.pictures" > "$work/p.diff" ||
    fail "pictures drawn with the screen's stream off or on: $(cat "$work/p.diff")"
finish "margins6: text beside a picture, the margin back below it; no picture while the screen's stream is off"
