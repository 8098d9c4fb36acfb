#!/bin/sh
# The manual pages format without a single groff warning, read through man(1), carry the
# project's version, and keep up with the programs: every option that velbrin-batch --help
# lists and every resource of the installed X resource file is documented.
# Usage: manpages_test.sh BUILD_DIR SOURCE_DIR
set -u
. "$(dirname "$0")/lib.sh"
doc="$source/doc"

command -v groff >/dev/null || missing "groff is not installed (scripts/install-deps check brings it)"
need_batch

make_work

version=$(sed -n 's/^project(Velbrin VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")

for page in velbrin.1 velbrin-batch.1; do
    file="$doc/$page"
    [ -f "$file" ] || { fail "$page is missing"; continue; }
    # Plain text out (no overstrikes or escapes), so the checks below can read it.
    groff -ww -mandoc -Tutf8 -P-cbou "$file" >"$work/$page.txt" 2>"$work/$page.err"
    status=$?
    [ $status -eq 0 ] || fail "groff exits with $status on $page"
    if [ -s "$work/$page.err" ]; then
        fail "groff warns about $page:"
        cat "$work/$page.err"
    fi
    for section in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' 'SEE ALSO'; do
        grep -q "^$section\$" "$work/$page.txt" || fail "$page has no $section section"
    done
    [ "$(wc -l <"$work/$page.txt")" -gt 40 ] || fail "$page formats to almost nothing"
    [ -n "$version" ] && ! grep -q "^\.TH .* \"Velbrin $version\"" "$file" &&
        fail "$page does not carry version $version of CMakeLists.txt in its .TH line"
    if command -v man >/dev/null; then
        MANWIDTH=80 man -l "$file" 2>"$work/$page.manerr" | grep -q '^NAME' ||
            { fail "man -l cannot show $page"; cat "$work/$page.manerr"; }
    fi
done

# Every option of the batch program's own help is in its manual page.
"$batch" --help >"$work/help.txt" 2>&1
for option in $(grep -o -- '--[a-z][a-z-]*' "$work/help.txt" | sort -u); do
    grep -q -- "^ *$option\( \|\$\|,\)" "$work/velbrin-batch.1.txt" 2>/dev/null ||
        fail "velbrin-batch.1 does not describe $option"
done

# Every resource that the X resource file sets, and every action, is in velbrin.1.
for name in $(sed -n 's/^[^!:]*[*.]\([A-Za-z]*\):.*/\1/p' "$doc/Velbrin.ad") justify reverse keys; do
    grep -q -- "^ *$name\( \|(\|\$\)" "$work/velbrin.1.txt" || fail "velbrin.1 does not describe $name"
done

finish "manual pages: clean and complete"
