# Shared helpers for the X tests, on top of those of the shell tests (which give skip,
# missing, need_compiled and need_shared). Source it with the build and source folders as
# $1 and $2. Each test runs its own Xvfb, drives the real program with xdotool (XTest) and
# reads the window back with xprobe. Exit status 77 means skipped.
. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
set -u

BUILD=$build
VELBRIN=$BUILD/velbrin
PROBE=$BUILD/tests/x/xprobe
STORIES=$stories
TEST_NAME=$(basename "$0" .sh)

unset DISPLAY
# No resource file of the machine or the user: the options a test gives are all there is.
export XFILESEARCHPATH=/nonexistent/%N XUSERFILESEARCHPATH=/nonexistent/%N
unset XAPPLRESDIR XENVIRONMENT
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || missing "$tool is not installed (scripts/install-deps check brings it)"
done
for file in "$VELBRIN" "$PROBE"; do
    [ -x "$file" ] || { echo "FAIL: $file has not been built"; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/velbrin-x.XXXXXX")
# No test reads or writes the player's own autosaves.
export XDG_STATE_HOME=$WORK/state
export XDG_DATA_HOME=$WORK/data
XVFB_PID=""
VELBRIN_PID=""
FAILURES=0

cleanup() {
    if [ -n "$VELBRIN_PID" ]; then kill "$VELBRIN_PID" 2>/dev/null; wait "$VELBRIN_PID" 2>/dev/null; fi
    if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# Fonts of the core X font packages: a proportional family and two fixed sizes.
NORMAL=-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso8859-1
BOLD=-adobe-helvetica-bold-r-normal--12-120-75-75-p-70-iso8859-1
ITALIC=-adobe-helvetica-medium-o-normal--12-120-75-75-p-67-iso8859-1
MONO20=-misc-fixed-medium-r-normal--20-200-75-75-c-100-iso8859-1
MONO13=-misc-fixed-medium-r-normal--13-120-75-75-c-70-iso8859-1
# The program's own default fonts (fontconfig names, drawn with Xft): normal, bold, italic
# and mono, then bold italic and the bold, italic and bold italic mono faces.
DEFAULT_FONTS=("DejaVu Serif-12" "DejaVu Serif-12:bold" "DejaVu Serif-12:italic" "DejaVu Sans Mono-11"
    "DejaVu Serif-12:bold:italic" "DejaVu Sans Mono-11:bold" "DejaVu Sans Mono-11:oblique"
    "DejaVu Sans Mono-11:bold:oblique")

# What set_colour's 2 to 9 are drawn in on a true-colour display: their true colours, each
# channel's five bits made eight.
Z_BLACK=000000 Z_RED=ef0000 Z_GREEN=00d600 Z_YELLOW=efef00 Z_BLUE=006bb5 Z_MAGENTA=ff00ff Z_CYAN=00efef Z_WHITE=ffffff

# start_xvfb [DEPTH [SERVER OPTIONS...]]: a private server on a free display; exports DISPLAY.
# The screen is XVFB_SCREEN (1280x1024) at XVFB_DPI (96, where the program's margins are the
# pixels given).
start_xvfb() {
    local depth=${1:-24}
    [ $# -gt 0 ] && shift
    rm -f "$WORK/display"
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "${XVFB_SCREEN:-1280x1024}x$depth" -dpi "${XVFB_DPI:-96}" "$@" \
        3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    local i
    for i in $(seq 200); do
        [ -s "$WORK/display" ] && break
        if ! kill -0 "$XVFB_PID" 2>/dev/null; then cat "$WORK/xvfb.log"; echo "Xvfb did not start"; exit 1; fi
        sleep 0.05
    done
    [ -s "$WORK/display" ] || { echo "Xvfb gave no display number"; exit 1; }
    export DISPLAY=:$(head -n 1 "$WORK/display")
    for i in $(seq 200); do
        xdpyinfo >/dev/null 2>&1 && break
        sleep 0.05
    done
    # Keep the pointer off the program's window: focus then comes only from windowfocus.
    xdotool mousemove 1270 1010
}

fail() {
    echo "FAIL: $*"
    FAILURES=$((FAILURES + 1))
    if [ -n "${WIN:-}" ]; then
        "$PROBE" shot "$WIN" "$BUILD/tests/x/$TEST_NAME-failure-$FAILURES.ppm" 2>/dev/null &&
            echo "      window saved as $BUILD/tests/x/$TEST_NAME-failure-$FAILURES.ppm"
    fi
}

pass() { echo "ok: $*"; }

# check DESCRIPTION EXPECTED ACTUAL
check() {
    if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: expected '$2', got '$3'"; fi
}

# retry SECONDS COMMAND...: runs the command until it succeeds or the time is up.
retry() {
    local limit=$1
    shift
    local end=$(($(date +%s%N) + limit * 1000000000))
    while ! "$@"; do
        [ "$(date +%s%N)" -lt "$end" ] || return 1
        sleep 0.05
    done
}

# start_velbrin ARGS...: starts the program and waits for its window (WIN).
# Every start has a state folder of its own, so that no run resumes another's game; a test
# of the autosave names the folder its runs share in STATE_HOME.
STATE_RUNS=0
start_velbrin() {
    STATE_RUNS=$((STATE_RUNS + 1))
    XDG_STATE_HOME=${STATE_HOME:-$WORK/state.$STATE_RUNS} "$VELBRIN" "$@" >"$WORK/stdout" 2>"$WORK/stderr" &
    VELBRIN_PID=$!
    WIN=$("$PROBE" find 20) || { cat "$WORK/stderr"; echo "no window appeared"; exit 1; }
}

# wait_exit SECONDS: waits for the program to end; sets STATUS (empty if it did not end).
wait_exit() {
    STATUS=""
    if retry "$1" eval '! kill -0 "$VELBRIN_PID" 2>/dev/null'; then
        wait "$VELBRIN_PID"
        STATUS=$?
        VELBRIN_PID=""
    fi
}

# settled_hash [X Y W H]: the hash of the window (or of that part of it) once it has
# stopped changing, so that a move's text and status line are all drawn.
settled_hash() {
    local last now
    last=$("$PROBE" hash "$WIN" "$@")
    for _ in $(seq 40); do
        sleep 0.2
        now=$("$PROBE" hash "$WIN" "$@")
        [ "$now" = "$last" ] && { echo "$now"; return; }
        last=$now
    done
    echo "$now"
}

# end_with_keys: a key ends a story that waits for one, another the closing prompt; the
# program must then leave with status 0.
end_with_keys() {
    xdotool key space
    sleep 0.3
    xdotool key space
    wait_exit 10
    check "a key ends the story, another the program" 0 "$STATUS"
    stop_velbrin
}

# Ends the program if it is still running (after a failed check).
stop_velbrin() {
    if [ -n "$VELBRIN_PID" ]; then
        kill "$VELBRIN_PID" 2>/dev/null
        wait "$VELBRIN_PID" 2>/dev/null
        VELBRIN_PID=""
    fi
    WIN=""
}

# say TEXT: types TEXT and Return.
say() { xdotool type --delay 10 "$1"; xdotool key Return; }

focus_window() {
    xdotool windowfocus "$WIN"
}

unfocus_window() {
    xdotool windowfocus "$("$PROBE" root)"
}

# Geometry for the test fonts (NORMAL BOLD ITALIC MONO [MORE...], every face the program is
# given): MONO LINE ASCENT.
font_geometry() {
    local geometry
    geometry=$("$PROBE" geometry "$@") || {
        echo "a test font is not on the server (scripts/install-deps brings xfonts-base and xfonts-75dpi)"
        exit 1
    }
    read -r MONO_WIDTH LINE_HEIGHT MAX_ASCENT <<<"$geometry"
}

# Options that give the program the four test fonts (NORMAL BOLD ITALIC MONO): bold italic
# in the bold face and every mono face in the mono font, so that the geometry is theirs.
font_options() {
    FONT_OPTIONS=(-xrm "*normal: $1" -xrm "*bold: $2" -xrm "*italic: $3" -xrm "*mono: $4" -xrm "*boldItalic: $2"
        -xrm "*monoBold: $4" -xrm "*monoItalic: $4" -xrm "*monoBoldItalic: $4")
}

# Options for a text area the window's whole width, from the margin on the left.
WHOLE_WIDTH=(-xrm "*textWidth: 0")

# expect_readout DESCRIPTION EXPECTED: for a story that shows a counter digit and then what
# it read (readout, readout_is defined by the test), after a line typed: the readout is the
# next digit and EXPECTED. SEQUENCE is the digit last shown (0 at the story's start).
SEQUENCE=0
expect_readout() {
    SEQUENCE=$(((SEQUENCE + 1) % 10))
    if retry 10 readout_is "$SEQUENCE$2"; then
        pass "$1"
    else
        fail "$1: expected '$SEQUENCE$2', the story shows '$(readout)'"
        SEQUENCE=$(readout | cut -c1)
    fi
}

# row_y ROW: the window y of the top of grid row ROW (BORDER and LINE_HEIGHT set).
row_y() { echo $((BORDER + $1 * LINE_HEIGHT)); }

finish() {
    if [ "$FAILURES" -ne 0 ]; then
        echo "$FAILURES check(s) failed"
        [ -s "$WORK/stderr" ] && { echo "--- program stderr"; cat "$WORK/stderr"; }
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
