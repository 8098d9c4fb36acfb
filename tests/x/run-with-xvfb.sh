#!/bin/bash
# Runs one program (an in-process X test) against a private Xvfb; exit 77 when Xvfb is
# missing (but failure under CI).
# Usage: run-with-xvfb.sh BUILD_DIR SOURCE_DIR PROGRAM [ARGS...]
. "$(dirname "$0")/../scripts/lib.sh"
shift 2
set -u
command -v Xvfb >/dev/null 2>&1 || missing "Xvfb is not installed (scripts/install-deps check brings it)"
unset DISPLAY
work=$(mktemp -d "${TMPDIR:-/tmp}/velbrin-xvfb.XXXXXX")
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    kill -0 $xvfb 2>/dev/null || { cat "$work/xvfb.log"; echo "Xvfb did not start"; exit 1; }
    sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb gave no display number"; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
"$@"
