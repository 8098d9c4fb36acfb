#!/bin/bash
# The conformance checker czech.z5 through velbrin-batch: it runs without input and must
# end with a summary line reporting no failures.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
czech=$shared/czech.z5
need_shared "$czech"
make_work
out=$work/out
run_batch "$czech" < /dev/null > "$out" 2>&1
status=$?
summary=$(grep -E '^ *Passed: [0-9]+, Failed: [0-9]+' "$out" | tail -1)
if [ "$status" -ne 0 ] || [ -z "$summary" ] || ! grep -qF 'Failed: 0' <<< "$summary"; then
    echo "FAIL: exit status $status, summary '${summary:-none}'"
    grep -iE 'expected|illegal|bad |fatal' "$out" | head -40
    exit 1
fi
echo "czech: $summary"
