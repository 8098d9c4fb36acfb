#!/bin/bash
# velbrin-batch's command line and exit statuses: usage errors, a missing story file,
# stories that cannot be loaded and stories that stop on a fatal error.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
make_work

# contains NAME out|err TEXT, empty NAME out|err
contains() { grep -qF -- "$3" "$work/$1.$2" || fail "$1: std$2 lacks '$3'"; }
empty() { [ ! -s "$work/$1.$2" ] || fail "$1: std$2 should be empty"; }

# A 1 KiB story: version byte, start 0x40, an empty dictionary at 0x80, code at 0x40.
story() {
    local file=$work/$1 version=$2 lengthWord=$3
    shift 3
    head -c 1024 /dev/zero > "$file"
    put() { printf "$2" | dd of="$file" bs=1 seek=$(($1)) conv=notrunc status=none; }
    put 0x00 "\\x$(printf %02x "$version")"
    put 0x04 '\x01\x00'; put 0x06 '\x00\x40'; put 0x08 '\x00\x80'; put 0x0A '\x00\x90'
    put 0x0C '\x00\xa0'; put 0x0E '\x01\x00'; put 0x1A "$lengthWord"
    put 0x80 '\x00\x07\x00\x00'
    local code="" b
    for b in "$@"; do code="$code\\x$b"; done
    put 0x40 "$code"
}

echo look > "$work/in"

# Bad command lines: a usage line on standard error, status 2, nothing run.
story quit.z3 3 '\x02\x00' ba
for args in "" "--columns" "--columns x $work/quit.z3" "--rows 5x $work/quit.z3" \
            "--seed -1 $work/quit.z3" "--seed 4294967296 $work/quit.z3" \
            "--frobnicate $work/quit.z3" "$work/quit.z3 $work/quit.z3" \
            "--max-instructions 0 $work/quit.z3" "--max-instructions -5 $work/quit.z3" \
            "--max-instructions 1e3 $work/quit.z3" "--save-format qzl $work/quit.z3" \
            "--save-format $work/quit.z3"; do
    # shellcheck disable=SC2086
    run_status usage 2 $args
    contains usage err "Usage: "
    empty usage out
done

run_status help 0 --help
contains help out "Usage: "
contains help out "--screen"
empty help err

# A story file that cannot be opened: the reason on standard error, status 1.
run_status missing 1 "$work/no-such-story.z5"
contains missing err "no-such-story.z5"
empty missing out

# Version bytes outside 1..8 and an empty file: the loader's message naming the file and
# what it is, status 1.
story v0.z3 0 '\x02\x00' ba
story v9.z3 9 '\x02\x00' ba
: > "$work/empty.z3"
for name in v0 v9 empty; do
    run_status "$name" 1 "$work/$name.z3"
    contains "$name" out "'$work/$name.z3' is "
done
contains v9 out "is not a Z-machine story or Blorb file (its version number is 9, not 1 through 8)"
contains empty out "is an empty file"

# A Blorb whose resource index names its Z-code runs it; one without Z-code is refused.
blorb() {   # blorb FILE CHUNK-ID STORY: FORM/IFRS, an index with one Exec entry, the chunk
    local size
    size=$(stat -c %s "$3")
    be32() {
        printf "\\$(printf %03o $(($1 >> 24 & 255)))\\$(printf %03o $(($1 >> 16 & 255)))"
        printf "\\$(printf %03o $(($1 >> 8 & 255)))\\$(printf %03o $(($1 & 255)))"
    }
    {
        printf FORM; be32 $((4 + 24 + 8 + size)); printf IFRSRIdx; be32 16; be32 1
        printf Exec; be32 0; be32 36
        printf %s "$2"; be32 "$size"
        cat "$3"
    } > "$1"
}
story quit.z3 3 '\x02\x00' ba
blorb "$work/quit.zblorb" ZCOD "$work/quit.z3"
run_status blorb 0 "$work/quit.zblorb"
contains blorb out "Velbrin has terminated - press any key to quit"
blorb "$work/glulx.gblorb" GLUL "$work/quit.z3"
run_status glulx 1 "$work/glulx.gblorb"
contains glulx out "'$work/glulx.gblorb' is a Blorb file for Glulx, without Z-code"

# A header that points off the story: refused with what is wrong, nothing run.
story offstory.z3 3 '\x02\x00' ba
printf '\x7f\x00' | dd of="$work/offstory.z3" bs=1 seek=8 conv=notrunc status=none
run_status offstory 1 "$work/offstory.z3"
contains offstory out "'$work/offstory.z3' is a damaged story: its dictionary lies outside the story"

# Story names that are no regular file are refused at once, without waiting on them.
mkfifo "$work/pipe.z5"
timeout 10 "$batch" "$work/pipe.z5" < "$work/in" > "$work/pipe.out" 2> "$work/pipe.err"
status=$?
[ "$status" -eq 1 ] || fail "pipe: exit status $status, expected 1"
contains pipe err "cannot open story file '$work/pipe.z5': a named pipe, not a story file"
run_status device 1 /dev/zero
contains device err "a device, not a story file"

# Fatal errors during play: the message as on the screen, status 1. 0xBE is the
# extended-opcode byte, which versions 1 to 4 do not have; EXT 0x1F exists in no version.
story illegal3.z3 3 '\x02\x00' be
story illegal5.z5 5 '\x01\x00' be 1f
for name in illegal3 illegal5; do
    run_status "$name" 1 "$work/$name.z${name#illegal}"
    contains "$name" out "Illegal opcode"
done

# A story cut short inside its header stops without a crash and reports failure.
head -c 10 "$work/quit.z3" > "$work/short.z3"
run_status short 1 "$work/short.z3"

# quit ends normally, with input left over or with none.
run_status quit 0 "$work/quit.z3"
: > "$work/in"
run_status quit-no-input 0 "$work/quit.z3"
contains quit-no-input out "Velbrin has terminated - press any key to quit"

# --max-instructions: a story that jumps to itself for ever stops with an error; one that
# quits first ends as usual.
story loop.z3 3 '\x02\x00' 8c ff ff
run_status loop 1 --max-instructions 1000 "$work/loop.z3"
contains loop out "Fatal: stopped after 1000 instructions"
contains loop out "Velbrin has terminated - press any key to quit"
run_status quit-limited 0 --max-instructions=2 "$work/quit.z3"

# --trace: a line per instruction on standard error, with the stored value and the branch;
# the story's own output is unchanged. add 3 4 -> g16; je g16 7 ?(skip a nop); quit.
story trace.z3 3 '\x02\x00' 14 03 04 10 41 10 07 c3 b4 ba
run_status trace 0 --trace "$work/trace.z3"
printf '%s\n' "00040 add 3 4 -> g16=7" "00044 je 7 7 branch taken -> 00049" "00049 quit" > "$work/trace.want"
diff "$work/trace.want" "$work/trace.err" > /dev/null || fail "trace: got $(cat "$work/trace.err")"
run_status untraced 0 "$work/trace.z3"
cmp -s "$work/trace.out" "$work/untraced.out" || fail "trace: the story's output changed"
# A branch not taken (je g16 8, g16 being 0) and a store to the stack.
story trace2.z3 3 '\x02\x00' 41 10 08 c3 14 01 02 00 ba
run_status trace2 0 --trace "$work/trace2.z3"
contains trace2 err "00040 je 0 8 no branch"
contains trace2 err "00044 add 1 2 -> sp=3"
# A restore stores at the saved instruction, not at its own store byte: save_undo -> g16;
# je g16 2 ?quit; restore_undo -> g17; quit.
story trace3.z5 5 '\x01\x00' be 09 ff 10 41 10 02 c6 be 0a ff 11 ba
run_status trace3 0 --trace "$work/trace3.z5"
printf '%s\n' "00040 save_undo -> g16=1" "00044 je 1 2 no branch" "00048 restore_undo" \
    "00044 je 2 2 branch taken -> 0004c" "0004c quit" > "$work/trace3.want"
diff "$work/trace3.want" "$work/trace3.err" > /dev/null || fail "trace3: got $(cat "$work/trace3.err")"
# A value taken from an empty stack is 0, the story goes on, and the trace says so:
# add sp 1 -> g16; sub sp sp -> g17; quit.
story trace4.z3 3 '\x02\x00' 54 00 01 10 d5 af 00 00 11 ba
run_status trace4 0 --trace "$work/trace4.z3"
printf '%s\n' "00040 add 0 1 -> g16=1" "00040 add: the stack was empty, 0 taken" \
    "00044 sub 0 0 -> g17=0" "00044 sub: the stack was empty, 0 taken (2 times)" "00049 quit" > "$work/trace4.want"
diff "$work/trace4.want" "$work/trace4.err" > /dev/null || fail "trace4: got $(cat "$work/trace4.err")"

finish "batch command line: all checks passed"
