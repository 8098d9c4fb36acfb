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
    inform6 -q -v$v undo.inf undo.z$v >inform.log 2>&1 || { cat inform.log; exit 1; }

    # The restore returns to the save with 2, the restore_undo to the save_undo.
    printf 'game.sav\ngame.sav\n' | run_batch undo.z$v >out.txt 2>&1
    check "v$v round trip" "save result 1
restored counter=1
save_undo 1
undo counter=1

Velbrin has terminated - press any key to quit"

    # A file that cannot be opened and a damaged file both give 0 and the game goes on.
    printf 'IDFZ\001' > bad.sav
    head -c 20 game.sav > short.sav
    for name in missing bad short; do
        printf 'g.sav\n%s.sav\n' "$name" | run_batch undo.z$v >out.txt 2>&1
        message=""
        [ "$name" != missing ] && message="Wrong Game or Version ...
"
        check "v$v restore of $name file" "save result 1
${message}restore result 0
save_undo 1
undo counter=5

Velbrin has terminated - press any key to quit"
    done

    # A save into a missing folder fails and creates nothing.
    printf 'nowhere/x.sav\nmissing.sav\n' | run_batch undo.z$v >out.txt 2>&1
    grep -q '^save result 0$' out.txt || { fail "v$v save into a missing folder"; cat out.txt; }
    leftovers=$(ls | grep -v -e '^undo\.' -e '^noundo\.' -e '\.sav$' -e '^out\.txt$' -e '^inform\.log$')
    [ -z "$leftovers" ] || fail "stray files: $leftovers"
    rm -f ./*.sav

    # With undo off save_undo stores 0 and restore_undo finds nothing.
    printf 'game.sav\ngame.sav\n' | run_batch --undo-levels 0 undo.z$v >out.txt 2>&1
    check "v$v undo off" "save result 1
restored counter=1
save_undo 0
restore_undo 0

Velbrin has terminated - press any key to quit"
    rm -f ./*.sav

    # restore_undo with no snapshot stores 0 and the game goes on.
    inform6 -q -v$v noundo.inf noundo.z$v >inform.log 2>&1 || { cat inform.log; exit 1; }
    run_batch noundo.z$v </dev/null >out.txt 2>&1
    check "v$v restore_undo without a snapshot" "restore_undo 0, went on

Velbrin has terminated - press any key to quit"
done
[ "$failures" -eq 0 ]
