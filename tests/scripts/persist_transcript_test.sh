#!/bin/bash
# Transcripts through velbrin-batch: word-wrapped lines without form feeds or trailing
# spaces, the file complete after every input while the program runs and after SIGTERM or
# SIGHUP (also in the middle of a computation), a full device reported once, a pipe, device
# or folder refused at once, and in version 3 a name that cannot be opened. Arguments: build folder, source folder.
. "$(dirname "$0")/lib.sh"
need_batch
need_compiled "$stories"/cottage.z5
make_work
cd "$work" || exit 1

# retry SECONDS COMMAND...: until the command succeeds, else status 1.
retry() {
    local tries=$(($1 * 20))
    shift
    while ! "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.05
    done
}

# wrap_and_fill NAME STORY LINE: LINE is a line of the story's first look, wrapped at 30
# columns.
wrap_and_fill() {
    local name=$1 story=$2 wrapped=$3 wrap
    # A narrow screen wraps every paragraph; the file, in the story's folder, holds the
    # lines as shown.
    play "wrap-$name" 'script\nwrap.txt\nlook\nunscript\nquit\ny\n' --columns 30 "$story"
    wrap=$(story_home "$story")/wrap.txt
    grep -qx "$wrapped" "$wrap" || fail "$name: the paragraph is not wrapped as shown: $(cat "$wrap")"
    ! grep -q ' $' "$wrap" || fail "$name: lines end in spaces: $(grep -n ' $' "$wrap" | head -3)"
    ! grep -q $'\f' "$wrap" || fail "$name: form feeds in the file"
    [ "$(awk 'length > 30' "$wrap")" = "" ] || fail "$name: lines wider than the screen"
    rm -f "$wrap"

    # A full device (a file-size limit of 0 stands in for it, a device being refused): said
    # once, and the game goes on. Standard output is a pipe, which the limit leaves alone.
    printf 'script\n%s\nlook\nlook\nquit\ny\n' "$work/full.txt" |
        (trap '' XFSZ; ulimit -f 0; run_batch "$story") 2>&1 | cat >"$work/full-$name.out"
    [ "$(grep -c "The transcript \"$work/full.txt\" has stopped: File too large" "$work/full-$name.out")" = 1 ] ||
        fail "$name: the full device is not reported exactly once: $(cat "$work/full-$name.out")"
    rm -f "$work/full.txt"
    [ "$(grep -c "^${wrapped%% *} " "$work/full-$name.out")" -ge 2 ] || fail "$name: the game did not go on"
}

# Version 5 opens the transcript with output stream 2, version 3 through the header bit.
zork=$shared/zork1.z3
need_shared "$zork"
wrap_and_fill cottage "$stories/cottage.z5" 'Tall brick walls enclose this'
wrap_and_fill zork "$zork" 'You are standing in an open'

# holds TEXT FILE; waiting_after TEXT FILE: FILE holds TEXT, and ends with the prompt of
# a wait for input after it.
holds() { grep -q "$1" "$2" 2>/dev/null; }
waiting_after() { holds "$1" "$2" && [ "$(tail -c 1 "$2")" = ">" ]; }
gone() { ! kill -0 "$1" 2>/dev/null; }

# The program killed while it waits for a command, and while the story computes: the
# transcript holds everything up to then, can be read while the program runs, and the
# program ends with status 0.
cat > spin.inf <<'INF'
Array line -> 42;
[ Main;
  @output_stream 2;
  print "Type a line.^";
  line->0 = 40;
  read line 0;
  print "Computing.^";
  @read_char 1 -> sp;
  print "Spinning.^Half a line";
  for (::) ;
];
INF
inform6 -q -v5 spin.inf spin.z5 >inform.log 2>&1 || { cat inform.log; exit 1; }
# killed SIGNAL LABEL STORY KEYS FILE READY TEXT: runs STORY with KEYS typed, waits until
# READY TEXT FILE (the transcript FILE shows it has got there), sends SIGNAL; status 0.
killed() {
    local signal=$1 label=$2 story=$3 keys=$4 file=$5 ready=$6 text=$7 pid status
    rm -f "$file" in.fifo
    mkfifo in.fifo
    # Not through run_batch: the signal is for the program itself.
    "$batch" "$story" <in.fifo >live.out 2>&1 &
    pid=$!
    exec 3>in.fifo
    printf '%b' "$keys" >&3
    if retry 10 "$ready" "$text" "$file"; then
        [ "$ready" = holds ] && sleep 0.2   # well inside the endless loop
        kill -"$signal" "$pid"
        # A program that ignores the signal fails, and does not hang the test.
        retry 20 gone "$pid" || { fail "SIG$signal ($label): still running"; kill -KILL "$pid"; }
        wait "$pid"
        status=$?
        [ "$status" = 0 ] || fail "SIG$signal ($label): exit status $status"
    else
        fail "SIG$signal ($label): $file never held '$text' while the program ran: $(cat "$file" 2>&1)"
        kill "$pid"
        wait "$pid"
    fi
    exec 3>&-
}

for signal in TERM HUP; do
    # Until the story waits for the next key: all its text is out by then.
    live=$(story_home "$stories/cottage.z5")/live.txt
    killed "$signal" cottage "$stories/cottage.z5" 'script\nlive.txt\nlook\n' "$live" waiting_after 'Walled Garden'
    grep -q '^>look$' "$live" || fail "SIG$signal: the command typed is not in the transcript"
    grep -q 'You can see a green door' "$live" || fail "SIG$signal: the reply is not in the transcript"
    grep -q 'You can see a green door' live.out || fail "SIG$signal: standard output was lost"
done
spin=$(story_home spin.z5)/spin.txt
killed TERM spin spin.z5 'spin.txt\nhello\nk' "$spin" holds 'Spinning.'
printf 'Type a line.\nhello\nComputing.\nSpinning.\nHalf a line' | cmp -s - "$spin" ||
    fail "SIGTERM (spin): the transcript: $(cat -A "$spin")"
grep -q 'Half a line' live.out || fail "SIGTERM (spin): the words held for wrapping are not on standard output"

# A transcript named after a pipe that nobody reads (whose open would block), a device or a
# folder is refused at once with the reason, and the game goes on.
rm -f t.fifo
mkfifo t.fifo
for name in "$work/t.fifo" /dev/null "$work"; do
    reason="Not a regular file"
    [ "$name" = "$work" ] && reason="Is a directory"
    printf 'script\n%s\nlook\n' "$name" | timeout 10 "$batch" "$stories/cottage.z5" >fifo.out 2>&1
    status=$?
    [ "$status" = 0 ] || fail "transcript named $name: exit status $status"
    grep -qF "[Cannot open the transcript \"$name\": $reason.]" fifo.out ||
        fail "transcript named $name: not refused with the reason: $(cat fifo.out)"
    grep -q 'You can see a green door' fifo.out || fail "transcript named $name: the game did not go on"
done

# Version 3 turns the transcript on through the header bit: a name that cannot be
# opened is said once, the bit is cleared, and the next command is a command.
play zork 'script\nnowhere/z.txt\nlook\nquit\ny\n' "$zork"
[ "$(grep -c 'Cannot open the transcript "nowhere/z.txt": No such file or directory' "$work/zork.out")" = 1 ] ||
    fail "zork: the unopenable name is not said exactly once: $(cat "$work/zork.out")"
grep -q '^West of House' "$work/zork.out" || fail "zork: look was not taken as a command"

finish "transcripts: all checks passed"
