#!/bin/bash
# The conformance checker czech.z5 through velbrin-batch: it runs without input and must
# end with a summary line reporting no failures.
# Arguments: build directory, source directory.
build=$1
src=$2
czech=$src/../shared/stories/czech.z5
if [ ! -f "$czech" ]; then
    echo "SKIP: $czech is absent"
    exit 77
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
timeout 120 "$build/velbrin-batch" "$czech" < /dev/null > "$out" 2>&1
status=$?
summary=$(grep -E '^ *Passed: [0-9]+, Failed: [0-9]+' "$out" | tail -1)
if [ "$status" -ne 0 ] || [ -z "$summary" ] || ! grep -qF 'Failed: 0' <<< "$summary"; then
    echo "FAIL: exit status $status, summary '${summary:-none}'"
    grep -iE 'expected|illegal|bad |fatal' "$out" | head -40
    exit 1
fi
echo "czech: $summary"
