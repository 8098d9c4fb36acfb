#!/bin/bash
# The stream story Streams through velbrin-batch, in versions 3 and 5: three nested
# stream-3 captures with their counts and texts, the commands typed recorded to a file
# through output stream 4 exactly as typed, that file replayed through input stream 1
# with the keyboard taking over at its end, and a replay file that cannot be opened.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
need_batch
need_compiled "$stories"/streams.z{3,5}
make_work
cd "$work" || exit 1

for v in 3 5; do
    story=$stories/streams.z$v
    cmds=$work/commands$v

    play nest$v 'quit\n' "$story"
    has_lines "$work/nest$v.out" "v$v" <<'LINES'
Outer [8:out()out]
Middle [8:mid()mid]
Inner [3:in|]
LINES
    lacks nest$v "out(mid(in"

    # Recording: the lines after "record" up to and including "stop", as typed.
    play record$v "record\n$cmds\nLook\nTake  Lamp\nstop\nquit\n" "$story"
    has record$v "Recording."
    printf 'Look\nTake  Lamp\nstop\n' | cmp -s - "$cmds" || fail "v$v: recorded file: $(od -c "$cmds" | head -5)"

    # Replay: the file's lines are read and shown as typed, then the keyboard's.
    play replay$v "replay\n$cmds\nagain\nquit\n" "$story"
    sed -n '/^Replaying\./,$p' "$work/replay$v.out" | grep -E '^(>|You said|Stopped|Bye)' > "$work/replayed$v"
    printf '%s\n' ">Look" "You said: look" ">Take  Lamp" "You said: take lamp" ">stop" "Stopped." \
        ">again" "You said: again" ">quit" "Bye." | cmp -s - "$work/replayed$v" || {
        fail "v$v: the replay differs:"
        cat "$work/replayed$v"
    }

    # A file that cannot be opened: a message, and the keyboard goes on.
    play missing$v "replay\n$work/none/file\nhello\nquit\n" "$story"
    has missing$v "[Cannot open the command file \"$work/none/file\": No such file or directory.]"
    has missing$v "You said: hello"
    has missing$v "Bye."

    # Return takes the offered name, the story's with .rec; replay offers the one recorded to.
    play offered$v "record\n\nhi\nstop\nreplay\n\nquit\n" "$story"
    printf 'hi\nstop\n' | cmp -s - "$(story_home "$story")/streams.rec" ||
        fail "v$v: nothing recorded to the offered streams.rec in the story's folder"
    [ "$(grep -c '^You said: hi$' "$work/offered$v.out")" = 2 ] || fail "v$v: the recording was not replayed"
done

finish "streams: all checks passed"
