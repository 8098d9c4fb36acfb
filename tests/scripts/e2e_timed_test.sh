#!/bin/bash
# The story Timed through velbrin-batch, in versions 5 and 8: with --wait-char, each wait
# character is a tenth of a second without a key, so the story's clock routine is called
# every five of them during a line and every three during read_char, whatever keys come
# between; it prints, the line typed so far comes back after its text, and it ends a line
# (terminator 0) and a key wait (key 0) when it returns true. Wait characters at an untimed
# wait go by; without the option they are keys like any other.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
need_batch
need_compiled "$stories"/timed.z{5,8}
make_work

input='ab.....c\nxy.............z....w'
for v in 5 8; do
    story=$stories/timed.z$v
    play timed$v "$input" --wait-char . "$story"
    has_lines "$work/timed$v.out" "v$v" <<'LINES'
Timed input offered.
Ended by 13: "abc", ticks 1.
Ended by 0: "xy", ticks 3.
Key 0, ticks 4.
Key 122, ticks 4.
Key 119, ticks 4.
LINES
    # The transcript: the routine's text, then the finished line after it.
    [ "$(sed -n '/^\[Tick 1\]$/{n;p;}' "$work/timed$v.out")" = "abc" ] || fail "v$v: the line after Tick 1"
    [ "$(grep -c '^\[Tick' "$work/timed$v.out")" -eq 3 ] || fail "v$v: three ticks print"

    # The screen after the first tick: the line typed so far is shown again below the text.
    play screen$v "$input" --screen --wait-char=. "$story"
    sed -n '/^--- screen ---$/,/^--- end ---$/p' "$work/screen$v.out" | awk '/^--- screen/{n++} n==2' |
        grep -v '^$' | sed -n '/^>ab$/,/^--- end/p' > "$work/after$v"
    printf '%s\n' ">ab" "[Tick 1]" "ab" "--- end ---" | cmp -s - "$work/after$v" ||
        { fail "v$v: the screen after the first tick:"; cat "$work/after$v"; }
done

# Keys take no time and put off no call: with keys between the wait characters the routine
# is called as often as when they all come first. The first line gets two calls in its ten
# wait characters, the second a call at its tenth, which ends it; read_char, which takes no
# Ctrl-B, a call at its third.
for keys in between first; do
    if [ $keys = between ]; then
        input='a..b..c..d..e..\nx..y..z..w..v..' read_char='.\002.\002.'
    else
        input='abcde..........\nxyzwv..........' read_char='\002\002...'
    fi
    play keys-$keys "$input$read_char"zw --wait-char . "$stories/timed.z5"
    has_lines "$work/keys-$keys.out" "keys $keys" <<'LINES'
Ended by 13: "abcde", ticks 2.
Ended by 0: "xyzwv", ticks 4.
Key 0, ticks 5.
Key 122, ticks 5.
Key 119, ticks 5.
LINES
done

# Without --wait-char time never runs out: the dots are typed.
play keys '.ab..\nxy.\n..z' "$stories/timed.z5"
has keys 'Ended by 13: ".ab..", ticks 0.'
has keys 'Ended by 13: "xy.", ticks 0.'
has keys 'Key 46, ticks 0.'

for bad in '' ab é; do
    printf '' | run_batch --wait-char "$bad" "$stories/timed.z5" > "$work/bad.out" 2>&1
    [ $? -eq 2 ] || fail "--wait-char '$bad' should be refused with status 2"
done

finish "timed input in velbrin-batch: ok"
