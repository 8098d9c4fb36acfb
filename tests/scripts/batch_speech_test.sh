#!/bin/bash
# --speech-command: the lines a speech command reads while a scripted game is played (the
# story's lines, the upper window when it changed but for its digits, the status line never,
# the commands typed, the file-name prompt and the program's messages), once each and in
# order; a command that cannot start or that ends, told once with play going on; one that never
# reads, which the story does not wait for.
. "$(dirname "$0")/lib.sh"
make_work
need_batch
need_compiled "$stories/speech.z3" "$stories/speech.z5"

printf 'wait\ngo\nwait\nhello\nscript\n%s/no/such/folder/t.txt\nquit\n' "$work" >"$work/in"
said() {
    cat <<EOF
Speech test.
You are in the hall.
${1:+$1
}wait
Time passes.
go
You walk to the Garden.
${2:+$2
}wait
Time passes.
hello
You said something, and this answer is long enough to be wrapped.
script
Filename: speech.txt
$work/no/such/folder/t.txt
[Cannot open the transcript "$work/no/such/folder/t.txt": No such file or directory.]
Transcript on.
quit
Goodbye.
Velbrin has terminated - press any key to quit
EOF
}
# A paragraph is one line, where the screen's 40 columns wrap it. Version 5's upper window is heard at the first wait and when the room changes, not when
# only the turn does; version 3's status line is never heard.
said "Hall Turns: 1" "Garden Turns: 3" >"$work/said5.expected"
said >"$work/said3.expected"
for v in 3 5; do
    rm -f "$work/said"
    run_status "speech$v" 0 --columns 40 --speech-command "cat >>'$work/said'" "$stories/speech.z$v"
    if ! diff -u "$work/said$v.expected" "$work/said" >"$work/said$v.diff"; then
        fail "version $v: the speech command read other lines (- expected, + read)"
        cat "$work/said$v.diff"
    fi
    # The story's text is as it is without speech.
    run_status "plain$v" 0 --columns 40 "$stories/speech.z$v"
    cmp -s "$work/plain$v.out" "$work/speech$v.out" || fail "version $v: speech changed the story's output"
    grep -qx "You said something, and this answer is *" "$work/plain$v.out" || fail "version $v: the answer is not wrapped"
done

# A command that is not there: said once, where the story's text begins, and play goes on.
run_status missing 0 --columns 40 --speech-command "no-such-speaker -w" "$stories/speech.z5"
message='[The speech command "no-such-speaker -w" cannot start: no-such-speaker is not found.]'
count=$(grep -cxF -- "$message" "$work/missing.out")
[ "$count" = 1 ] || fail "missing command: the message came $count times: $(cat "$work/missing.out")"
[ "$(head -n 1 "$work/missing.out")" = "$message" ] || fail "missing command: not told first: $(head -n 2 "$work/missing.out")"
grep -vxF -- "$message" "$work/missing.out" | cmp -s - "$work/plain5.out" ||
    fail "missing command: play did not go on as without speech"

# A command that ends during play: told once, with the story's text after it was seen
# gone (the input waits a moment so that it has ended by the second wait).
(printf 'wait\n'; sleep 0.5; printf 'hello\nquit\n') | run_batch --speech-command "head -n 1 >/dev/null" \
    "$stories/speech.z5" >"$work/ended.out" 2>"$work/ended.err"
check_exit "ended"
message='[The speech command "head -n 1 >/dev/null" has stopped: exit status 0.]'
count=$(grep -cxF -- "$message" "$work/ended.out")
[ "$count" = 1 ] || fail "ended command: the message came $count times: $(cat "$work/ended.out")"
grep -vxF -- "$message" "$work/ended.out" | grep -qxF "Goodbye." || fail "ended command: play did not go on"

# A command that never reads: the story prints far more than a pipe holds without waiting
# for it, and the run ends in its time (with a second for the command at the end).
printf 'flood\nquit\n' >"$work/in"
start=$(date +%s)
run_status flood 0 --speech-command "sleep 3" "$stories/speech.z5"
elapsed=$(($(date +%s) - start))
[ "$elapsed" -le 2 ] || fail "a command that never reads held the story up for ${elapsed}s"
grep -qxF "Flood line 8000 of a long run of text to fill a pipe." "$work/flood.out" || fail "flood: the text is incomplete"
finish "speech: lines in order, once each; a missing or stalled command does not stop play"
