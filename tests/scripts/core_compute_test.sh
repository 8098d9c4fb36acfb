#!/bin/bash
# The computation story (tests/stories/compute.inf) in versions 3, 5 and 8 through
# velbrin-batch: its whole output must match, every check passed.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
max_instructions=2000000   # a run takes 114000
status=0
for version in 3 5 8; do
    story=$stories/compute.z$version
    need_compiled "$story"
    checks=34
    [ "$version" -ge 5 ] && checks=41
    expected="compute: start
fact(7) = 5040
fib(20) = 6765
extremes: -32768 32767 0 -1
checks: $checks passed, 0 failed
compute: all checks passed

Velbrin has terminated - press any key to quit"
    actual=$(run_batch "$story" < /dev/null 2>&1)
    code=$?
    if [ "$code" -ne 0 ] || [ "$actual" != "$expected" ]; then
        echo "FAIL: compute.z$version (exit status $code)"
        diff <(echo "$expected") <(echo "$actual")
        status=1
    fi
done
exit $status
