# Shared helpers of the shell tests, for bash and sh alike. Source it from a test with the
# build and source folders as $1 and $2; ctest runs only *_test.sh, so never this file.
# Exit status 77 means skipped.
# The variables set here are read by the tests that source it.
# shellcheck shell=dash disable=SC2034

build=$(CDPATH='' cd -- "$1" && pwd) || exit 1
source=$(CDPATH='' cd -- "$2" && pwd) || exit 1
batch=$build/velbrin-batch
stories=$build/stories
# The build's VELBRIN_SHARED_STORIES: ctest passes it; a test run by hand reads the cache.
shared=${VELBRIN_SHARED_STORIES:-$(sed -n 's/^VELBRIN_SHARED_STORIES:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null)}
# Instructions a story may run in one run_batch, so that a story caught in a loop fails in
# seconds. A test that needs more sets its own after sourcing this file.
max_instructions=1000000
failures=0
# No test reads or writes the player's own autosaves: make_work gives each its own folder,
# and before it the state folder is one that cannot be made.
export XDG_STATE_HOME=/proc/velbrin-tests-keep-no-state
# The programs keep each story's files under $XDG_DATA_HOME: never the real home's in a
# test. A folder that cannot be made until make_work gives a scratch one.
export XDG_DATA_HOME=/nonexistent/velbrin-test-data

# skip MESSAGE: ends the test as skipped.
skip() {
    echo "$*"
    exit 77
}

# missing MESSAGE: something the test needs is not on this machine. Skipped, but under CI
# (continuous integration sets it), where every test must run, failed.
missing() {
    [ -z "${CI:-}" ] || { echo "FAIL (CI is set): $*"; exit 1; }
    skip "SKIP: $*"
}

# need_compiled STORY...: fails unless the build compiled every one of these stories.
need_compiled() {
    local story
    for story in "$@"; do
        [ -f "$story" ] || { echo "FAIL: $story was not compiled"; exit 1; }
    done
}

# need_shared STORY: the test plays this story of the shared folder. A fresh clone has no
# such folder: skipped there (failed under CI). A folder without the story always fails.
need_shared() {
    [ -f "$1" ] && return
    local why="$1 is absent: set VELBRIN_SHARED_STORIES (cmake -DVELBRIN_SHARED_STORIES=DIR) to the folder of the shared story files"
    [ -n "$shared" ] && [ -d "$shared" ] && { echo "FAIL: $why"; exit 1; }
    missing "$why"
}

# need_batch: stops the test as failed when the batch program was not built.
need_batch() {
    [ -x "$batch" ] || { echo "no $batch"; exit 1; }
}

# run_batch ARGS...: velbrin-batch ARGS, stopped after $max_instructions instructions (a
# later --max-instructions in ARGS wins) and, should it block, after two minutes.
run_batch() {
    timeout 120 "$batch" --max-instructions "$max_instructions" "$@"
}

# run_status NAME EXPECTED-STATUS ARGS...: velbrin-batch ARGS with $work/in as standard
# input, output in $work/NAME.out and .err; fails unless it ends with EXPECTED-STATUS.
run_status() {
    local name=$1 want=$2
    shift 2
    run_batch "$@" < "$work/in" > "$work/$name.out" 2> "$work/$name.err"
    local got=$?
    [ "$got" -eq "$want" ] || fail "$name: exit status $got, expected $want"
}

# make_work: a fresh folder $work, removed when the test ends.
make_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/velbrin-$(basename "$0" .sh).XXXXXX") || exit 1
    trap 'rm -rf "$work"' EXIT
    export XDG_STATE_HOME="$work/state"
    export XDG_DATA_HOME=$work/data
}

# story_home STORY: the folder where the programs keep the files of STORY (a Z-code file
# with a plain name) under $XDG_DATA_HOME: its name, release, serial and checksum.
story_home() {
    local stem release serial sum
    stem=$(basename "$1")
    stem=${stem%.*}
    release=$(od -An -tu1 -j2 -N2 "$1" | awk '{ print $1 * 256 + $2 }')
    serial=$(dd if="$1" bs=1 skip=18 count=6 2>/dev/null | tr -c 'A-Za-z0-9_-' '_')
    sum=$(od -An -tx1 -j28 -N2 "$1" | tr -d ' \n')
    echo "$XDG_DATA_HOME/velbrin/$stem-R$release-$serial-$sum"
}

# story_name STORY: the name the programs know STORY by, its folder's and its autosave's.
story_name() { basename "$(story_home "$1")"; }

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# check_exit [LABEL]: fails unless the command just before ended with status 0.
check_exit() {
    local got=$?
    [ "$got" -eq 0 ] || fail "${1:+$1: }exit status $got"
}

# play NAME INPUT ARGS...: velbrin-batch ARGS with INPUT (a printf format) as standard
# input, standard output in $work/NAME.out and standard error in $work/NAME.err; status 0.
play() {
    local name=$1 input=$2
    shift 2
    # shellcheck disable=SC2059
    printf "$input" | run_batch "$@" > "$work/$name.out" 2> "$work/$name.err"
    check_exit "$name"
}

# has NAME TEXT, lacks NAME TEXT: whether $work/NAME.out holds TEXT.
has() { grep -qF -- "$2" "$work/$1.out" || fail "$1: output lacks '$2'"; }
lacks() { ! grep -qF -- "$2" "$work/$1.out" || fail "$1: output should not hold '$2'"; }

# has_lines FILE [LABEL]: FILE holds every line of standard input.
has_lines() {
    local line
    while IFS= read -r line; do
        grep -qF -- "$line" "$1" || fail "${2:+$2: }output lacks '$line'"
    done
}

# The output of a --screen run without its screen dumps.
without_screens() { sed '/^--- screen ---$/,/^--- end ---$/d' "$1"; }
# The first screen dump of a --screen run, without its marker lines.
first_screen() { sed -n '/^--- screen ---$/,/^--- end ---$/{p;/^--- end ---$/q;}' "$1" | sed '1d;$d'; }
# nth_screen FILE N: the Nth --screen dump of FILE, without its markers.
nth_screen() { awk -v want="$2" '/^--- screen ---$/ { n++; inside = 1; next } /^--- end ---$/ { inside = 0; next } inside && n == want' "$1"; }
# Row 0 of every screen dump of a --screen run, one a line.
status_rows() { grep -A1 '^--- screen ---$' "$1" | grep -v '^--'; }

# finish MESSAGE: reports the failed checks with status 1, or MESSAGE with status 0.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "$1"
    exit 0
}
