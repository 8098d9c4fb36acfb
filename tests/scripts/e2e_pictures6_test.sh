#!/bin/bash
# Version 6's pictures in velbrin-batch (tests/stories/pictures6.inf): picture_data's
# results and the lines that stand for the pictures drawn, with a Blorb of a PNG, a JPEG
# and a placeholder whose standard window (20 by 10, at most 40 by 20) makes them twice
# their size on an 80 by 24 screen; then a Blorb whose pictures cannot be drawn.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/picture_lib.sh"
need_compiled "$stories"/pictures6.z6
max_instructions=100000
make_work

make_picture_blorb "$work/p.blb" zcode:"$stories/pictures6.z6" png:1:20x10:FFFF0000:0 jpeg:2:8x6:FF00FF00 \
    rect:3:10x4 reso:20:10:0:0:40:20 ratio:2:3/2:0/0:0/0 release:7
echo x | run_batch --columns 80 --rows 24 "$work/p.blb" > "$work/p.out" 2> "$work/p.err"
check_exit "pictures6"
[ -s "$work/p.err" ] && fail "pictures6: unexpected messages: $(cat "$work/p.err")"
# The header offers pictures (velbrin-batch reports them); picture 0 is the count and
# release; each picture's height and width as drawn (picture 2 by its ratio of 3/2); a
# missing picture neither branches nor writes. Then each picture drawn where it was put,
# picture 2 the second time at the cursor; the missing picture 4 has no line.
sed -n '1,/^done$/p' "$work/p.out" > "$work/p.text"
cat > "$work/want.text" <<'EOF2'
offered
asked
0: yes 3 7
1: yes 20 40
2: yes 18 24
3: yes 8 20
4: no -1 -1
[picture 2 at 11,31]
[picture 1 at 11,11]
[picture 1 at 51,11]
[picture 2 at 101,11]
[picture 3 at 1,1]
[picture 1 at 1,1]
done
EOF2
diff "$work/want.text" "$work/p.text" > "$work/p.diff" || fail "pictures6 differs: $(cat "$work/p.diff")"

# Without a Blorb: no pictures, none offered (the story's request for them dropped), none drawn.
echo x | run_batch --columns 80 --rows 24 "$stories/pictures6.z6" > "$work/none.out" 2>&1
check_exit "pictures6 without pictures"
sed -n '1,/^done$/p' "$work/none.out" > "$work/none.text"
cat > "$work/want.none" <<'EOF2'
not offered
not asked
0: no 0 0
1: no -1 -1
2: no -1 -1
3: no -1 -1
4: no -1 -1
done
EOF2
diff "$work/want.none" "$work/none.text" > "$work/none.diff" || fail "pictures6 without pictures differs: $(cat "$work/none.diff")"

# Picture 1 in a format no one draws, picture 2 a JPEG whose data is damaged after its
# header: one message each, on standard error, though picture 2 is drawn twice; picture 1
# does not exist for the story, picture 2 keeps its size and its lines, and the story
# goes on to its end.
printf 'GIF89a\001\000\001\000' > "$work/gif"
{ printf '\377\330\377\300\000\021\010\000\006\000\010\003\001\042\000\002\021\001\003\021\001'
  printf '\377\332\000\014\003\001\000\002\021\003\021\000\077\000garbage'; } > "$work/bad.jpg"
# The story compiled asks for pictures (Flags 2 bit 3); this copy does not, and is not
# given the bit.
cp "$stories/pictures6.z6" "$work/noask.z6"
printf "\\$(printf %o $(( $(od -An -tu1 -j17 -N1 "$work/noask.z6") & ~8 )))" |
    dd of="$work/noask.z6" bs=1 seek=17 conv=notrunc 2>/dev/null
make_picture_blorb "$work/bad.blb" zcode:"$work/noask.z6" chunk:1:GIF\ :"$work/gif" chunk:2:JPEG:"$work/bad.jpg" \
    rect:3:10x4 release:7
echo x | run_batch --columns 80 --rows 24 "$work/bad.blb" > "$work/bad.out" 2> "$work/bad.err"
check_exit "pictures6 with damaged pictures"
sed -n '1,/^done$/p' "$work/bad.out" > "$work/bad.text"
cat > "$work/want.bad" <<'EOF2'
offered
not asked
0: yes 3 7
1: no -1 -1
2: yes 6 8
3: yes 4 10
4: no -1 -1
[picture 2 at 11,31]
[picture 2 at 101,11]
[picture 3 at 1,1]
done
EOF2
diff "$work/want.bad" "$work/bad.text" > "$work/bad.diff" || fail "pictures6 with damaged pictures differs: $(cat "$work/bad.diff")"
[ "$(grep -c 'picture 1 is not drawn' "$work/bad.err")" = 1 ] || fail "picture 1's message: $(cat "$work/bad.err")"
[ "$(grep -c 'picture 2 is not drawn' "$work/bad.err")" = 1 ] || fail "picture 2's message: $(cat "$work/bad.err")"
[ "$(wc -l < "$work/bad.err")" = 2 ] || fail "two messages only: $(cat "$work/bad.err")"
finish "pictures6: picture_data, pictures drawn, damaged pictures said once"
