#!/bin/bash
# The story Chars (tests/stories/chars.inf) in versions 3, 5 and 8 through velbrin-batch:
# accented text out as UTF-8 (the default translation table in version 3, the story's own
# table and alphabet in 5 and 8), print_unicode, check_unicode, a capture of extra
# characters, and UTF-8 input found in the dictionary, lower-cased through the table.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
need_compiled "$stories"/chars.z{3,5,8}
make_work

input='take l\303\244mp\nTAKE L\303\204MP\nlook\nquit\n'
for v in 3 5 8; do
    play c$v "$input" "$stories/chars.z$v"
    has_lines "$work/c$v.out" "v$v" <<'LINES'
chars: start
café naïve ß
quiet queen
>take lämp
typed: take lämp
taken: lämp
>TAKE LÄMP
no such thing
chars: done
LINES
    [ "$(grep -c 'taken: lämp' "$work/c$v.out")" -eq 2 ] || fail "v$v: the upper-case word was not found"
    # Nothing but UTF-8 and new lines: no control byte, no Latin-1 byte on its own.
    iconv -f UTF-8 -t UTF-8 "$work/c$v.out" > /dev/null 2>&1 || fail "v$v: output is not UTF-8"
    ! LC_ALL=C grep -q '[[:cntrl:]]' <(tr -d '\n' < "$work/c$v.out") || fail "v$v: a control byte in the output"
    [ "$v" -ge 5 ] || continue
    has_lines "$work/c$v.out" "v$v" <<'LINES'
αβ
check alpha: 1
check beta: 3
check surrogate: 0
captured: 2 155 63
LINES
done

# The screen dump is UTF-8 too.
play screen 'quit\n' --screen "$stories/chars.z5"
first_screen "$work/screen.out" | grep -qx 'café naïve ß' || fail "the screen dump lacks 'café naïve ß'"
first_screen "$work/screen.out" | grep -qx 'αβ' || fail "the screen dump lacks 'αβ'"

# A byte that begins no UTF-8 sequence is no key; the bytes after it still count.
play bad 'l\351mp\n\342\202x\nquit\n' "$stories/chars.z5"
has bad "typed: lmp"
has bad "typed: x"
finish "chars: all checks passed"
