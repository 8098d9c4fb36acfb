#!/bin/sh
# Save, restore, undo and rejected files through velbrin-batch, with a story compiled
# here for versions 5 and 8. Arguments: build folder, source folder.
. "$(dirname "$0")/lib.sh"
need_batch

make_work
cd "$work" || exit 1
cat > undo.inf <<'INF'
Global counter = 0;
[ Main r;
  counter = 1;
  @save -> r;
  if (r == 2) { print "restored counter=", counter, "^"; jump Undo; }
  print "save result ", r, "^";
  counter = 5;
  @restore -> r;
  print "restore result ", r, "^";
  .Undo;
  @save_undo -> r;
  if (r == 2) { print "undo counter=", counter, "^"; quit; }
  print "save_undo ", r, "^";
  counter = 9;
  @restore_undo -> r;
  print "restore_undo ", r, "^";
];
INF
cat > noundo.inf <<'INF'
[ Main r;
  @restore_undo -> r;
  print "restore_undo ", r, ", went on^";
];
INF

check() {   # name, expected output lines (after dropping echoed file names)
    if [ "$(grep -v '\.sav$' out.txt)" != "$2" ]; then
        fail "$1"; echo "--- got:"; cat out.txt; echo "--- expected:"; echo "$2"
    fi
}

for v in 5 8; do
    cd "$work" || exit 1
    inform6 -q -v$v undo.inf undo.z$v >inform.log 2>&1 || { cat inform.log; exit 1; }
    # The names typed without a slash are the story's folder's: the test works there.
    home=$(story_home undo.z$v)
    mkdir -p "$home" && cd "$home" || exit 1
    story=$work/undo.z$v

    # The restore returns to the save with 2, the restore_undo to the save_undo: with names
    # typed, and with Return taking the name offered (the story's with .sav, then the last).
    for input in 'game.sav\ngame.sav\n' '\n\n'; do
        printf '%b' "$input" | run_batch "$story" >out.txt 2>&1
        check "v$v round trip ($input)" "save result 1
restored counter=1
save_undo 1
undo counter=1

Velbrin has terminated - press any key to quit"
    done
    [ -s undo.sav ] || fail "v$v: Return at the first prompt did not save to undo.sav"

    # A file that cannot be opened and a damaged file both give 0 and the game goes on.
    printf 'IDFZ\001' > bad.sav
    head -c 20 game.sav > short.sav
    for name in missing bad short; do
        rm -f g.sav   # nothing to ask about
        printf 'g.sav\n%s.sav\n' "$name" | run_batch "$story" >out.txt 2>&1
        message="Wrong Game or Version ...
"
        [ "$name" = missing ] && message="[Cannot restore from \"$home/missing.sav\": No such file or directory.]
"
        check "v$v restore of $name file" "save result 1
${message}restore result 0
save_undo 1
undo counter=5

Velbrin has terminated - press any key to quit"
    done

    # A Quetzal save restores just as a native one, in a run that writes native saves.
    printf 'q.sav\nn.sav\n' | run_batch --save-format quetzal "$story" >/dev/null 2>&1
    [ "$(head -c 4 q.sav)" = FORM ] || fail "v$v --save-format quetzal: no Quetzal file"
    printf 'n.sav\nq.sav\n' | run_batch "$story" >out.txt 2>&1
    check "v$v Quetzal round trip" "save result 1
restored counter=1
save_undo 1
undo counter=1

Velbrin has terminated - press any key to quit"
    [ "$(head -c 4 n.sav)" = IDFZ ] || fail "v$v: the default format is not the native one"

    # A saved game of another story (the other version's build of it) is refused.
    other=5; [ $v = 5 ] && other=8
    if [ -f "$work/undo.z$other" ]; then
        other_home=$(story_home "$work/undo.z$other")
        for format in native quetzal; do
            rm -f "$other_home/g.sav" g.sav
            printf 'g.sav\n' | run_batch --save-format $format "$work/undo.z$other" >/dev/null 2>&1
            mv "$other_home/g.sav" other-$format.sav
            printf 'g.sav\nother-%s.sav\n' $format | run_batch "$story" >out.txt 2>&1
            check "v$v restore of another story's $format save" "save result 1
Wrong Game or Version ...
restore result 0
save_undo 1
undo counter=5

Velbrin has terminated - press any key to quit"
        done
    fi

    # A save into a missing folder fails and creates nothing.
    printf 'nowhere/x.sav\nmissing.sav\n' | run_batch "$story" >out.txt 2>&1
    grep -q '^save result 0$' out.txt || { fail "v$v save into a missing folder"; cat out.txt; }
    grep -qxF '[Cannot save to "nowhere/x.sav": No such file or directory.]' out.txt ||
        { fail "v$v save into a missing folder: no reason given"; cat out.txt; }
    leftovers=$(ls | grep -v -e '\.sav$' -e '^out\.txt$')
    [ -z "$leftovers" ] || fail "stray files: $leftovers"
    rm -f ./*.sav

    # A typed name replaces the offered one, and is offered next.
    printf 'other.sav\n\n' | run_batch "$story" >out.txt 2>&1
    grep -q '^restored counter=1$' out.txt || { fail "v$v: the restore did not offer the name just saved to"; cat out.txt; }
    [ -s other.sav ] || fail "v$v: a typed name did not replace the offered one"
    rm -f ./*.sav

    # With undo off save_undo stores 0 and restore_undo finds nothing.
    printf 'game.sav\ngame.sav\n' | run_batch --undo-levels 0 "$story" >out.txt 2>&1
    check "v$v undo off" "save result 1
restored counter=1
save_undo 0
restore_undo 0

Velbrin has terminated - press any key to quit"
    rm -f ./*.sav

    # restore_undo with no snapshot stores 0 and the game goes on.
    inform6 -q -v$v "$work/noundo.inf" "$work/noundo.z$v" >inform.log 2>&1 || { cat inform.log; exit 1; }
    run_batch "$work/noundo.z$v" </dev/null >out.txt 2>&1
    check "v$v restore_undo without a snapshot" "restore_undo 0, went on

Velbrin has terminated - press any key to quit"
done
[ "$failures" -eq 0 ]
