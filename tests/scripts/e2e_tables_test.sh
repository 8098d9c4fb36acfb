#!/bin/bash
# The story Tables (tests/stories/tables.inf) in versions 3, 5 and 8 through velbrin-batch
# --screen: negative array indexes, an ASCII map between font off and font on, and in
# versions 5 and 8 a byte scan_table with a value above 255, print_table with a skip,
# get_cursor in both windows and the bleeps, which leave no byte in the output.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
need_compiled "$stories"/tables.z{3,5,8}
make_work

for v in 3 5 8; do
    play t$v '' --screen --rows 20 "$stories/tables.z$v"
    without_screens "$work/t$v.out" > "$work/text$v"
    {
        echo "tables: start"
        echo "before: 6 5 6"
        echo "written: 42 6"
        printf '%s\n' "+--+--+" "|##|  |" "+--+--+" "map done"
        if [ "$v" -ge 5 ]; then
            echo "scan 321: none"
            echo "scan 66: found at 2"
            echo "upper cursor: 1 7"
        fi
    } > "$work/want$v"
    head -n "$(wc -l < "$work/want$v")" "$work/text$v" | cmp -s "$work/want$v" - || {
        fail "v$v: output differs:"
        diff "$work/want$v" "$work/text$v" | head -10
    }
    has t$v "tables: done"
    ! grep -q $'\a' "$work/t$v.out" || fail "v$v: a bell byte reached the output"
    [ "$v" -ge 5 ] || continue
    # The screen: the upper window's text where set_cursor put it, the panel's rows one
    # under the other without the skipped bytes, and the lower cursor after "abc": the
    # lower window's text begins on its first row, so "abc" is its 17th line (of 19).
    first_screen "$work/t$v.out" > "$work/screen$v"
    [ "$(sed -n 1p "$work/screen$v")" = "    xy" ] || fail "v$v: upper window row: $(sed -n 1p "$work/screen$v")"
    grep -A3 -x 'panel:' "$work/screen$v" | tail -3 | tr '\n' ' ' | grep -qx 'abc def ghi ' ||
        fail "v$v: panel rows: $(grep -A3 -x 'panel:' "$work/screen$v" | tr '\n' '|')"
    has t$v "lower cursor: 17 4"
done

finish "tables: all checks passed"
