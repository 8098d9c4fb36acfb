#!/bin/bash
# The autosave through velbrin-batch --state-dir: a game left in the middle (the input
# ended, a stop signal, a line half typed) goes on in the next run exactly as the run that
# was never interrupted; --new starts afresh; a story that ends removes its autosave; a
# damaged, truncated or foreign file is set aside and the story starts afresh.
# Arguments: build folder, source folder.
. "$(dirname "$0")/lib.sh"
need_batch
cottage=$stories/cottage.z5
cottage3=$stories/cottage.z3
need_compiled "$cottage" "$cottage3"

make_work
cd "$work" || exit 1
walk='east\nopen box\ntake key\nwest\nunlock door with key\nopen door\nnorth\ntake coin\nsouth\nput coin in well\n'
state=$work/saved
save=$state/$(story_name "$cottage").autosave

# before_close FILE TYPED: what a run printed up to its last prompt: not the closing lines
# (broken in a narrow window), nor TYPED, the line half typed that the end of the input finished.
before_close() {
    local text
    text=$(cat "$1")
    printf '%s' "${text%$'\n\n'Velbrin has*}" | head -c -${#2}
}
# Screen dump N (from 1) of a --screen run.
nth_screen() { awk -v n="$2" '/^--- screen ---$/ { k++ } k == n { print } /^--- end ---$/ && k == n { exit }' "$1"; }

# split LABEL STORY FIRST REST [ARGS...]: FIRST's keys in one run, REST's in a second that
# resumes; their text together is the text of one run of both, and the second starts on
# the screen that run showed at that wait.
split() {
    local label=$1 story=$2 first=$3 rest=$4
    shift 4
    local save
    save=$state/$(story_name "$story").autosave
    rm -rf "$state"
    play "$label-whole" "$first$rest" --seed 5 "$@" "$story"
    play "$label-whole-screens" "$first$rest" --seed 5 --screen "$@" "$story"
    play "$label-a" "$first" --seed 5 --state-dir "$state" "$@" "$story"
    [ -f "$save" ] || fail "$label: no autosave after the first run"
    cp "$save" "$work/$label.kept"
    # Another seed: the resumed game's generator is the saved one.
    play "$label-b" "$rest" --seed 77 --state-dir "$state" "$@" "$story"
    grep -q "resumed from $save" "$work/$label-b.err" || fail "$label: no note of the resume"
    local typed=${first##*\\n}
    { before_close "$work/$label-a.out" "$typed"; cat "$work/$label-b.out"; } > "$work/$label-joined"
    cmp -s "$work/$label-whole.out" "$work/$label-joined" ||
        fail "$label: the resumed run's text differs: $(diff "$work/$label-whole.out" "$work/$label-joined" | head -5)"
    # A line half typed is on the resumed screen already.
    case "$first" in *'\n') ;; *) return ;; esac
    cp "$work/$label.kept" "$save"
    play "$label-bs" "$rest" --seed 77 --state-dir "$state" --screen "$@" "$story"
    local waits
    waits=$(printf "$first" | grep -c '')
    [ "$(nth_screen "$work/$label-bs.out" 1)" = "$(nth_screen "$work/$label-whole-screens.out" $((waits + 1)))" ] ||
        fail "$label: the resumed screen differs from the screen at that wait"
}

split cottage5 "$cottage" 'east\nopen box\ntake key\nwest\n' 'unlock door with key\nopen door\nnorth\ntake coin\nsouth\nput coin in well\n'
split cottage3 "$cottage3" 'east\nopen box\ntake key\n' 'west\nunlock door with key\nopen door\nnorth\n'
# The input ended in the middle of a line: the next run has it typed already.
split typed "$cottage" 'east\nopen box\ntake k' 'ey\nwest\n'
# The lines typed before come back with Up.
split history "$cottage" 'east\nopen box\n' '\033[A\033[A\n\033[A\n'
# Undo's snapshots come along: the resumed game undoes the move before the break.
split undo "$cottage" 'east\nopen box\n' 'undo\nlook\n'
# The random generator goes on from where it was, whatever the second run's seed.
cat > dice.inf <<'INF'
Array buffer -> 82;
Array parse -> 34;
[ Main r;
  for (::) {
    print "> "; buffer->0 = 80; buffer->1 = 0;
    @aread buffer parse -> r;
    if (buffer->2 == 'q') quit;
    print random(30000), " ", random(30000), "^";
  }
];
INF
inform6 -q -v5 dice.inf dice.z5 >inform.log 2>&1 || { cat inform.log; exit 1; }
split dice "$work/dice.z5" 'a\nb\n' 'c\nd\ne\n'
# Version 6: every window's properties (their sum is printed each move), the newline
# routine's countdown, the canvas (the colour under window 5's cursor is window 3's green),
# the window selected and where the echo stands (read_char waits in window 2 after text in
# window 0) and the mouse window (a click in window 1 is dropped, one in window 2 ends the
# read_char) all go on from where they were.
need_compiled "$stories/resume6.z6"
click() { printf '\\033[M\\%03o\\%03o\\%03o' 32 $((32 + $1)) $((32 + $2)); }
six=(--columns 40 --rows 14)
split six "$stories/resume6.z6" 'a\nbb\nbcc\n' 'd\ne\nf\ng\n' "${six[@]}"
split six-typed "$stories/resume6.z6" 'a\nbb\nd' 'd\ne\nf\n' "${six[@]}"
split six-click "$stories/resume6.z6" 'a\nc\n' "$(click 5 1)$(click 30 5)b\nc\n$(click 30 5)d\n" "${six[@]}"
has six-click-b "k254"
# Resumed on a larger screen, the old canvas is at the top left and the rest is blank until
# the story draws there; the windows that reached the edge reach the new one, and the game
# goes on.
rm -rf "$state"
play six-small 'a\nb\n' --state-dir "$state" --screen "${six[@]}" "$stories/resume6.z6"
play six-large 'd\n' --state-dir "$state" --screen --columns 50 --rows 18 "$stories/resume6.z6"
nth_screen six-small.out 3 | sed '1d;$d' > six-small.screen
nth_screen six-large.out 1 | sed '1d;$d' | head -n 14 | cut -c 1-40 | sed 's/ *$//' > six-large.screen
cmp -s six-small.screen six-large.screen ||
    fail "v6 larger: the old canvas is not at the top left: $(diff six-small.screen six-large.screen | head -5)"
[ "$(nth_screen six-large.out 1 | sed '1d;$d' | tail -n 4 | tr -d ' \n')" = "" ] || fail "v6 larger: rows below the old canvas"
has six-large "w50"

# The version 6 section rewritten, its checksum made good: as it was, the game resumes; with
# a ninth window selected it is set aside as damaged and the story starts afresh.
six_save=$state/$(story_name "$stories/resume6.z6").autosave
rewrite_six() {
    python3 - "$six_save" "$1" <<'PY'
import sys
path, current = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, 'rb').read())
at = 8 + 2 + 16 + 14 + 8    # magic, layout, build, story, window
for section in range(5):
    length = int.from_bytes(data[at:at + 8], 'big')
    if section == 4 and current >= 0:
        data[at + 8 + 2 + 9] = current    # past the mouse window, the flag and the size
    at += 8 + length
def crc32c(bytes_):
    c = 0xFFFFFFFF
    for b in bytes_:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0x82F63B78 if c & 1 else c >> 1
    return c ^ 0xFFFFFFFF
data[-4:] = crc32c(data[:-4]).to_bytes(4, 'big')
open(path, 'wb').write(data)
PY
}
rm -rf "$state"
play six-fresh 'a\n' "${six[@]}" "$stories/resume6.z6"
for current in -1 9; do
    play six-make 'b\n' --state-dir "$state" "${six[@]}" "$stories/resume6.z6"
    rewrite_six $current
    play six-current$current 'a\n' --state-dir "$state" "${six[@]}" "$stories/resume6.z6"
done
grep -q "resumed from" six-current-1.err || fail "v6: the file rewritten as it was does not resume: $(cat six-current-1.err)"
cmp -s six-fresh.out six-current9.out || fail "v6 damaged: the story did not start afresh"
grep -q "autosave $six_save is damaged: set aside as $six_save.bad" six-current9.err ||
    fail "v6 damaged: no message: $(cat six-current9.err)"
if [ -f "$shared/zork1.z3" ]; then
    split zork "$shared/zork1.z3" 'open mailbox\ntake leaflet\n' 'read leaflet\nnorth\nnorth\nclimb tree\n'
fi

# Resumed at another size, the screen is laid out again at that size, and the game goes on.
rm -rf "$state"
play narrow-a 'east\nopen box\n' --state-dir "$state" "$cottage"
play narrow-b 'take key\nwest\n' --state-dir "$state" --columns 40 --rows 12 --screen "$cottage"
[ "$(nth_screen "$work/narrow-b.out" 1 | awk 'length > 40' | wc -l)" -eq 0 ] || fail "narrow: rows wider than 40 columns"
has narrow-b "Taken."

# A stop signal while the story waits, a line half typed: the game waits there next time.
rm -rf "$state"
play signal-whole 'east\nopen box\ntake key\n' "$cottage"
mkfifo keys
"$batch" --state-dir "$state" "$cottage" < keys > signal-a.out 2> signal-a.err &
pid=$!
exec 3> keys
printf 'east\nopen box\ntake k' >&3
for _ in $(seq 100); do grep -q "You open" signal-a.out && break; sleep 0.1; done
sleep 0.3
kill -TERM "$pid"
wait "$pid"
check_exit signal
exec 3>&-
play signal-b 'ey\n' --state-dir "$state" "$cottage"
cat signal-a.out signal-b.out > signal-joined
cmp -s signal-whole.out signal-joined || fail "signal: $(diff signal-whole.out signal-joined | head -5)"

# --new: a fresh game; the old autosave stays until the first move overwrites it.
rm -rf "$state"
play fresh-start 'look\n' "$cottage"
play new-a 'east\nopen box\n' --state-dir "$state" "$cottage"
cp "$save" kept
play new-none '' --state-dir "$state" --new "$cottage"
cmp -s kept "$save" || fail "--new: the autosave changed before any move"
play new-look 'look\n' --state-dir "$state" --new "$cottage"
cmp -s fresh-start.out new-look.out || fail "--new: not a fresh start"
cmp -s kept "$save" && fail "--new: the first move did not replace the autosave"

# A story that ends removes its autosave; a restart keeps it.
rm -rf "$state"
play quit-a 'east\n' --state-dir "$state" "$cottage"
play quit-b 'restart\ny\n' --state-dir "$state" "$cottage"
[ -f "$save" ] || fail "restart: the autosave was removed"
play quit-c 'quit\ny\n' --state-dir "$state" "$cottage"
[ -f "$save" ] && fail "quit: the autosave is still there"

# Damaged, truncated, of another build's layout, of another story: each set aside with a
# message, and the story starts afresh.
bad() {
    local label=$1 reason=$2
    play "bad-$label" 'look\n' --state-dir "$state" "$cottage"
    cmp -s fresh-start.out "$work/bad-$label.out" || fail "$label: the story did not start afresh"
    grep -q "autosave $save is $reason: set aside as $save.bad" "$work/bad-$label.err" ||
        fail "$label: no message: $(cat "$work/bad-$label.err")"
    [ -f "$save.bad" ] || fail "$label: not set aside"
    rm -f "$save.bad"
}
make_save() {
    rm -rf "$state"
    play make-save 'east\nopen box\n' --state-dir "$state" "$cottage"
}
make_save
size=$(stat -c %s "$save")
printf '\377' | dd of="$save" bs=1 seek=$((size / 2)) conv=notrunc 2>/dev/null
bad damaged "damaged or cut short"
make_save
head -c $((size - 100)) "$save" > cut && mv cut "$save"
bad truncated "damaged or cut short"
make_save
printf '\377' | dd of="$save" bs=1 seek=9 conv=notrunc 2>/dev/null
bad other-build "written by another build of Velbrin"
rm -rf "$state"
# Another story's autosave under this story's name.
play other-story 'east\n' --state-dir "$state" "$cottage3"
mv "$state/$(story_name "$cottage3").autosave" "$save"
bad other-story "of another story"
printf 'not a game' > "$save"
bad garbage "not an autosave"

finish "autosave: resumed runs equal whole runs; fresh starts and bad files handled"
