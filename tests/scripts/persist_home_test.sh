#!/bin/sh
# The story's folder through velbrin-batch: a name typed without a slash is saved and
# restored there (made private on first use), one with a slash where it says, --save-dir
# puts them in one folder; an existing file is asked about, with the answer read from the
# input, and a story file is never written. Arguments: build folder, source folder.
. "$(dirname "$0")/lib.sh"
need_batch

make_work
cd "$work" || exit 1
cat > home.inf <<'INF'
Global counter = 0;
[ Main r;
  counter = 1;
  @save -> r;
  if (r == 2) { print "restored counter=", counter, "^"; quit; }
  print "save result ", r, "^";
  counter = 5;
  @restore -> r;
  print "restore result ", r, "^";
];
INF
inform6 -q -v5 home.inf home.z5 >inform.log 2>&1 || { cat inform.log; exit 1; }
story=$work/home.z5
home=$(story_home "$story")
case $home in
    "$XDG_DATA_HOME"/velbrin/home-R*-*-*) ;;
    *) fail "the story's folder is $home" ;;
esac

# A name without a slash: saved and restored in the story's folder, made with mode 0700;
# nothing in the working directory.
play bare 'slot.sav\nslot.sav\n' "$story"
has bare "restored counter=1"
[ -s "$home/slot.sav" ] || fail "bare: no $home/slot.sav"
[ "$(stat -c %a "$home")" = 700 ] && [ "$(stat -c %a "$XDG_DATA_HOME/velbrin")" = 700 ] ||
    fail "bare: the folders are not private: $(stat -c '%n %a' "$XDG_DATA_HOME/velbrin" "$home")"
[ "$(ls "$work" | tr '\n' ' ')" = "bare.err bare.out data home.inf home.z5 inform.log " ] ||
    fail "bare: files beside the story: $(ls "$work" | tr '\n' ' ')"

# Return takes the offered name, which goes there too.
play offered '\n\n' "$story"
has offered "restored counter=1"
[ -s "$home/home.sav" ] || fail "offered: no $home/home.sav"

# A name with a slash is taken as it is.
mkdir "$work/mine"
play slashed 'mine/game.sav\nmine/game.sav\n' "$story"
has slashed "restored counter=1"
[ -s "$work/mine/game.sav" ] || fail "slashed: no mine/game.sav"

# --save-dir: one folder for every story, made on first use.
play chosen 'x.sav\nx.sav\n' --save-dir "$work/chosen" "$story"
has chosen "restored counter=1"
[ -s "$work/chosen/x.sav" ] || fail "--save-dir: no $work/chosen/x.sav"

# Onto an existing file: asked at the prompt, answered from the input. "n" leaves the file
# as it was and the save fails; "y" replaces it.
printf 'old' > "$home/slot.sav"
play refused 'slot.sav\nn\nslot.sav\n' --screen "$story"
has refused "Overwrite slot.sav? (y/n) n"
has refused "save result 0"
[ "$(cat "$home/slot.sav")" = old ] || fail "n: the file was changed"
play agreed 'slot.sav\ny\nslot.sav\n' "$story"
has agreed "restored counter=1"
[ "$(head -c 4 "$home/slot.sav")" = IDFZ ] || fail "y: the file was not replaced"

# The story file itself, or another one, is never written.
cp "$story" "$home/copy.z5"
for name in "$story" copy.z5; do
    before=$(cksum <"$story"; cksum <"$home/copy.z5")
    play story "$name\\nslot.sav\\n" "$story"
    has story "save result 0"
    grep -qF "[Cannot save to \"" "$work/story.out" && grep -qF "\": That is a story file.]" "$work/story.out" ||
        fail "$name: not refused as a story file: $(cat "$work/story.out")"
    [ "$(cksum <"$story"; cksum <"$home/copy.z5")" = "$before" ] || fail "$name: a story file was written"
done

finish "the story's folder: all checks passed"
