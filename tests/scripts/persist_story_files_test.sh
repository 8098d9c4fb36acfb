#!/bin/sh
# Files the story names, through velbrin-batch: save and restore with a table, a length
# and a name write raw bytes beside the saved games under a safe name and read them back,
# and the game's own save and restore go on as before. Arguments: build folder, source folder.
. "$(dirname "$0")/lib.sh"
need_batch

make_work
cd "$work" || exit 1
cat > files.inf <<'INF'
Array buf -> 100;
Array slashed string "sub/my.data";
Array absent string "absent";
Array dots string "...";
Array asked string "asked";
Global stage = 0;
[ Fill n i; for (i = 0: i < 100: i++) buf->i = n + i; ];
[ Same n i; for (i = 0: i < 100: i++) if (buf->i ~= n + i) rfalse; rtrue; ];
[ Main r;
  Fill(1);
  @save buf 100 slashed 0 -> r;
  print "save ", r, "^";
  Fill(0);
  @restore buf 100 slashed 0 -> r;
  print "restore ", r, " same ", Same(1), "^";
  Fill(50);
  @restore buf 100 absent 0 -> r;
  print "missing ", r, " unchanged ", Same(50), "^";
  @restore buf 40 slashed 0 -> r;
  print "short ", r, " first ", buf->0, " last ", buf->39, " next ", buf->40, "^";
  @save buf 3 dots 0 -> r;
  print "dots ", r, "^";
  @save buf 100 asked 1 -> r;
  print "asked ", r, "^";
  @save -> r;
  if (r == 2) { print "game restored, stage ", stage, "^"; quit; }
  print "game save ", r, "^";
  stage = 1;
  Fill(7);
  @save buf 100 slashed 0 -> r;
  @restore -> r;
  print "game restore ", r, "^";
];
INF

for v in 5 8; do
    inform6 -q -v$v files.inf files.z$v >inform.log 2>&1 || { cat inform.log; exit 1; }
    # The story's folder, where its files and its saves go, made by the first of them.
    home=$(story_home files.z$v)
    # The prompted save takes the suggestion, then the game is saved and restored.
    printf '\ngame.sav\ngame.sav\n' | run_batch "files.z$v" >out.txt 2>&1
    cd "$home" || { fail "v$v: no folder $home"; continue; }
    expected="save 1
restore 100 same 1
missing 0 unchanged 1
short 40 first 1 last 40 next 90
dots 1
asked.aux
asked 1
game save 1
game restored, stage 0"
    got=$(grep -v -e '\.sav$' -e '^$' -e 'has terminated' "$work/out.txt")
    [ "$got" = "$expected" ] || { fail "v$v"; echo "--- got:"; cat "$work/out.txt"; echo "--- expected:"; echo "$expected"; }
    # Beside the saves, under the safe names; no folder made or reached.
    [ "$(ls | tr '\n' ' ')" = "NULL.aux asked.aux game.sav submy.aux " ] ||
        fail "v$v: files are $(ls | tr '\n' ' ')"
    [ ! -e "$work/sub" ] && [ ! -e "$work/my.data" ] && [ ! -e sub ] || fail "v$v: a file outside the saves' folder"
    # Raw bytes; the game's restore left the file as the last table save wrote it.
    [ "$(od -An -tu1 -v submy.aux | tr -s ' \n' ' ')" = " $(seq -s ' ' 7 106) " ] ||
        fail "v$v: submy.aux holds $(od -An -tu1 -v submy.aux | head -2)"
    [ "$(wc -c <NULL.aux)" -eq 3 ] || fail "v$v: NULL.aux is not 3 bytes"
    [ "$(head -c 4 game.sav)" = IDFZ ] || fail "v$v: the game save is not a saved game"
    cd "$work" || exit 1
done
finish "story files: saved and restored beside the saves"
