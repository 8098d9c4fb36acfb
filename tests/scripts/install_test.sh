#!/bin/sh
# Installs the build into temporary DESTDIRs and checks the tree: exactly the expected
# files, all of them in the install manifest (which `make uninstall` reads), programs that
# run, a valid desktop entry and MIME package that type story files and offer Velbrin for
# them, and an X resource file that the toolkit finds and that user settings override.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -u
. "$(dirname "$0")/lib.sh"

command -v cmake >/dev/null || skip "SKIP: cmake not found"
[ -x "$batch" ] || { echo "FAIL: $batch has not been built"; exit 1; }
withX=no
[ -x "$build/velbrin" ] && withX=yes

make_work
xvfbPid=""
# cmake --install rewrites install_manifest*.txt in the build folder; the real ones belong
# to the user's own install and must survive this test.
mkdir "$work/manifests"
for f in "$build"/install_manifest*.txt; do [ -f "$f" ] && cp -p "$f" "$work/manifests/"; done
cleanup() {
    [ -n "$xvfbPid" ] && kill "$xvfbPid" 2>/dev/null
    rm -f "$build"/install_manifest*.txt
    for f in "$work/manifests"/*; do [ -f "$f" ] && cp -p "$f" "$build/"; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

note() { echo "$*"; }

# Where this system's toolkit reads application defaults when installed under /usr.
systemAppDefaults=/etc/X11/app-defaults
if command -v pkg-config >/dev/null; then
    dir=$(pkg-config --variable=appdefaultdir xt 2>/dev/null)
    [ -n "$dir" ] && systemAppDefaults=$dir
fi

# install CASE PREFIX [COMPONENT]: installs into $work/CASE and writes the file list the
# tree should hold, relative to DESTDIR, into $work/CASE.expected.
install_case() {
    name=$1 prefix=$2 component=${3:-}
    dest="$work/$name"
    if [ -n "$component" ]; then
        DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" --component "$component" >"$work/$name.log" 2>&1
    else
        DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" >"$work/$name.log" 2>&1
    fi || { fail "$name: cmake --install failed"; cat "$work/$name.log"; return 1; }
    if [ -n "$component" ]; then
        cp "$build/install_manifest_$component.txt" "$work/$name.manifest"
    else
        cp "$build/install_manifest.txt" "$work/$name.manifest"
    fi
    return 0
}

expect_files() {   # CASE PREFIX APPDEFAULTS COMPONENTS...
    name=$1 prefix=${2#/} appdefaults=${3#/}
    shift 3
    for part in "$@"; do
        case $part in
            batch)
                echo "$prefix/bin/velbrin-batch"
                echo "$prefix/share/man/man1/velbrin-batch.1" ;;
            velbrin)
                # Without the window program none of its files is installed.
                [ $withX = yes ] || continue
                echo "$prefix/bin/velbrin"
                echo "$prefix/share/man/man1/velbrin.1"
                echo "$prefix/share/applications/velbrin.desktop"
                echo "$prefix/share/mime/packages/velbrin.xml"
                echo "$prefix/share/icons/hicolor/scalable/apps/velbrin.svg"
                for size in 16 32 48 64; do echo "$prefix/share/icons/hicolor/${size}x$size/apps/velbrin.png"; done
                echo "$appdefaults/Velbrin" ;;
        esac
    done | sort >"$work/$name.expected"
}

check_tree() {   # CASE
    name=$1 dest="$work/$1"
    (cd "$dest" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/$name.found"
    if ! diff -u "$work/$name.expected" "$work/$name.found" >"$work/$name.diff"; then
        fail "$name: installed files differ from the expected list (- expected, + installed)"
        cat "$work/$name.diff"
    fi
    # The manifest holds the paths without DESTDIR; together they must name every file.
    sed 's|^/||' "$work/$name.manifest" | sort >"$work/$name.listed"
    if ! diff -u "$work/$name.found" "$work/$name.listed" >"$work/$name.mdiff"; then
        fail "$name: install manifest does not match the installed files (- installed, + manifest)"
        cat "$work/$name.mdiff"
    fi
    for program in velbrin velbrin-batch; do
        f=$(grep "/bin/$program\$" "$work/$name.found")
        [ -n "$f" ] || continue
        [ -x "$dest/$f" ] || fail "$name: $f is not executable"
    done
    for f in $(grep -v '/bin/' "$work/$name.found"); do
        [ -x "$dest/$f" ] && fail "$name: $f should not be executable"
        [ -s "$dest/$f" ] || fail "$name: $f is empty"
    done
}

# Full installs under the system prefix and under another one, and one component alone.
if install_case usr /usr; then
    expect_files usr /usr "$systemAppDefaults" batch velbrin
    check_tree usr
fi
if install_case opt /opt/velbrin; then
    expect_files opt /opt/velbrin /opt/velbrin/share/X11/app-defaults batch velbrin
    check_tree opt
    [ $withX = no ] || grep -q "does not search /opt/velbrin/share/X11/app-defaults" "$work/opt.log" ||
        fail "opt: installing the X resource file outside the toolkit's folders gives no note"
fi
if install_case batchonly /usr batch; then
    expect_files batchonly /usr "$systemAppDefaults" batch
    check_tree batchonly
fi

usr="$work/usr/usr"
[ -d "$usr" ] || { echo "$failures check(s) failed"; exit 1; }

# A direct install (no DESTDIR) into a prefix whose desktop databases are in use refreshes
# them, and removing the files of its manifest, as `make uninstall` does, removes all.
if [ $withX = yes ] && command -v update-mime-database >/dev/null && command -v update-desktop-database >/dev/null; then
    live="$work/live"
    mkdir -p "$live/share/mime/packages" "$live/share/applications"
    update-mime-database "$live/share/mime" >/dev/null 2>&1
    update-desktop-database "$live/share/applications" >/dev/null 2>&1
    if (unset DESTDIR; cmake --install "$build" --prefix "$live" >"$work/live.log" 2>&1); then
        grep -qx 'application/x-zmachine' "$live/share/mime/types" ||
            fail "live: the MIME database of the prefix was not refreshed"
        grep -q 'velbrin.desktop' "$live/share/applications/mimeinfo.cache" ||
            fail "live: the desktop database of the prefix was not refreshed"
        xargs rm -f <"$build/install_manifest.txt"
        left=$(find "$live" -name '*velbrin*' -o -name Velbrin)
        [ -z "$left" ] || fail "live: files left after removing the manifest's files: $left"
    else
        fail "live: cmake --install failed"; cat "$work/live.log"
    fi
else
    note "SKIP part: no window program, update-mime-database or update-desktop-database; direct install not tried"
fi

# The installed batch program runs and plays a story.
story=$stories/compute.z5
need_compiled "$story"
echo look | "$usr/bin/velbrin-batch" --max-instructions "$max_instructions" --seed 1 "$story" >"$work/play.txt" 2>&1 ||
    fail "installed velbrin-batch exits with $? on $story"
grep -q 'Velbrin has terminated' "$work/play.txt" || fail "installed velbrin-batch did not play $story"

if [ $withX = no ]; then
    note "No window program built: desktop entry, MIME package and X resource file not checked"
    [ $failures -eq 0 ] && echo "install tree and manifest of the batch program: all good"
    exit $((failures != 0))
fi

# Desktop entry.
desktop="$usr/share/applications/velbrin.desktop"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" >"$work/dfv.txt" 2>&1 || { fail "desktop-file-validate rejects velbrin.desktop"; cat "$work/dfv.txt"; }
else
    note "desktop-file-validate not installed: basic checks of the desktop entry only"
    [ "$(head -n 1 "$desktop")" = "[Desktop Entry]" ] || fail "velbrin.desktop does not start with [Desktop Entry]"
    for line in 'Type=Application' 'Name=Velbrin' 'Terminal=false'; do
        grep -qx "$line" "$desktop" || fail "velbrin.desktop lacks $line"
    done
    grep -q '^Comment=.' "$desktop" || fail "velbrin.desktop has no Comment"
    n=$(grep -c '^[A-Za-z]*=' "$desktop"); u=$(grep '^[A-Za-z]*=' "$desktop" | cut -d= -f1 | sort -u | wc -l)
    [ "$n" -eq "$u" ] || fail "velbrin.desktop repeats a key"
fi
grep -qx 'Exec=velbrin %f' "$desktop" || fail "velbrin.desktop does not run 'velbrin %f'"
mimeType=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | grep . | head -n 1)
[ -n "$mimeType" ] || fail "velbrin.desktop names no MIME type"

# MIME package.
mimeXml="$usr/share/mime/packages/velbrin.xml"
if command -v xmllint >/dev/null; then
    xmllint --noout "$mimeXml" || fail "velbrin.xml is not well-formed XML"
else
    note "SKIP part: xmllint not installed, velbrin.xml not checked for well-formedness"
fi
grep -q "<mime-type type=\"$mimeType\">" "$mimeXml" || fail "velbrin.xml does not define $mimeType, the type of velbrin.desktop"
for v in 1 2 3 4 5 6 7 8; do
    grep -q "<glob pattern=\"\*\.z$v\"/>" "$mimeXml" || fail "velbrin.xml has no glob for *.z$v"
done

# Typing files through the installed databases, as a file manager does.
if command -v update-mime-database >/dev/null && command -v update-desktop-database >/dev/null &&
   command -v gio >/dev/null; then
    xdg="$work/xdg"
    mkdir -p "$xdg/config" "$xdg/files"
    cp -R "$usr/share" "$xdg/share"
    update-mime-database "$xdg/share/mime" >/dev/null 2>&1 || fail "update-mime-database rejects velbrin.xml"
    update-desktop-database "$xdg/share/applications" >/dev/null 2>&1 || fail "update-desktop-database rejects velbrin.desktop"
    cp "$story" "$xdg/files/story.z5"
    cp "$story" "$xdg/files/STORY.Z3"
    cp "$story" "$xdg/files/STORY.DAT"
    cp "$desktop" "$xdg/files/notes.dat"
    # A binary .dat with a version-like first byte but no serial number.
    printf '\003\000\000\001abcdefghijklmnopqrstuvwxyz' >"$xdg/files/data.dat"
    typeOf() {
        XDG_DATA_HOME="$xdg/share" XDG_DATA_DIRS=/usr/share XDG_CONFIG_HOME="$xdg/config" \
            gio info -a standard::content-type "$1" 2>/dev/null | sed -n 's/.*content-type: //p'
    }
    while read -r file want; do
        got=$(typeOf "$xdg/files/$file")
        if [ "$want" = "story" ]; then
            [ "$got" = "$mimeType" ] || fail "$file is typed '$got', not $mimeType"
        else
            [ "$got" != "$mimeType" ] || fail "$file, not a story, is typed $mimeType"
        fi
    done <<EOF
story.z5 story
STORY.Z3 story
STORY.DAT story
notes.dat other
data.dat other
EOF
    # Blorb files by their names: Z-code ones, and those of any story format.
    printf 'FORM\000\000\000\004IFRS' >"$xdg/files/blorb"
    while read -r file want; do
        cp "$xdg/files/blorb" "$xdg/files/$file"
        got=$(typeOf "$xdg/files/$file")
        [ "$got" = "$want" ] || fail "$file is typed '$got', not $want"
    done <<EOF
story.zblorb application/x-zblorb
story.zlb application/x-zblorb
story.blb application/x-blorb
EOF
    for type in "$mimeType" application/x-zblorb application/x-blorb; do
        default=$(PATH="$usr/bin:$PATH" XDG_DATA_HOME="$xdg/share" XDG_DATA_DIRS=/usr/share \
            XDG_CONFIG_HOME="$xdg/config" gio mime "$type" 2>/dev/null | sed -n 's/^Default application.*: //p')
        if [ $withX = yes ]; then
            [ "$default" = "velbrin.desktop" ] || fail "file managers would not open $type with Velbrin (default: '$default')"
        fi
    done
else
    note "SKIP part: update-mime-database, update-desktop-database or gio missing; files not typed"
fi

# The X resource file: the installed program must find it where it was installed, its
# fonts must exist, and -xrm must still win over it. It holds the program's own defaults, so
# the staged copy is given a width of its own to show that it is read.
appDefaults="$work/usr$systemAppDefaults/Velbrin"
probe=$build/tests/x/xprobe
if [ $withX = yes ] && command -v Xvfb >/dev/null && command -v xwininfo >/dev/null && [ -x "$probe" ]; then
    # At 96 dpi the margin is the pixels the file gives.
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -dpi 96 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfbPid=$!
    n=0
    while [ ! -s "$work/display" ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n + 1)); done
    if [ ! -s "$work/display" ]; then
        fail "Xvfb did not start"; cat "$work/xvfb.log"
    else
        DISPLAY=:$(cat "$work/display"); export DISPLAY
        # No resources but those each run names.
        HOME="$work/home"; export HOME; mkdir -p "$HOME"
        unset XAPPLRESDIR XUSERFILESEARCHPATH XENVIRONMENT
        resource() { sed -n "s/^[^!:]*[*.]$1:[[:space:]]*//p" "$appDefaults"; }
        sed -i 's/^\([^!:]*[*.]wide:[[:space:]]*\).*/\170/' "$appDefaults"
        fontsOk=yes
        # fontconfig keeps its memory to the end of the process, as the X tests excuse.
        if geometry=$(LSAN_OPTIONS="suppressions=$source/tests/x/lsan.supp:print_suppressions=0" "$probe" geometry "$(resource normal)" "$(resource bold)" "$(resource italic)" "$(resource mono)"); then
            read -r monoWidth lineHeight _ <<EOF
$geometry
EOF
        else
            fail "a font of the X resource file cannot be opened: $(grep -E '^[^!]*(normal|bold|italic|mono):' "$appDefaults")"
            fontsOk=no
        fi
        # windowSize NAME [velbrin options...]: the size of the window as "WxH".
        windowSize() {
            label=$1; shift
            "$usr/bin/velbrin" "$@" "$story" >"$work/$label.out" 2>&1 &
            pid=$!
            size="" n=0
            while [ -z "$size" ] && [ $n -lt 100 ] && kill -0 $pid 2>/dev/null; do
                sleep 0.1; n=$((n + 1))
                size=$(xwininfo -root -tree 2>/dev/null | awk '/\("velbrin" "Velbrin"\)/ {
                    for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+[+-]/) { split($i, a, /[+-]/); print a[1]; exit } }')
            done
            kill $pid 2>/dev/null; wait $pid 2>/dev/null
            echo "$size"
        }
        if [ $fontsOk = yes ]; then
            border=$(resource margin); wide=$(resource wide); high=$(resource high)
            want="$((wide * monoWidth + 2 * border))x$((lineHeight * high + 2 * border))"
            narrow="$((40 * monoWidth + 2 * border))x$((lineHeight * high + 2 * border))"
            without=$(XFILESEARCHPATH="$work/nowhere/%T/%N" windowSize without)
            with=$(XFILESEARCHPATH="$work/usr$systemAppDefaults/%N" windowSize with)
            override=$(XFILESEARCHPATH="$work/usr$systemAppDefaults/%N" windowSize override -xrm 'Velbrin.wide: 40')
            loose=$(XFILESEARCHPATH="$work/usr$systemAppDefaults/%N" windowSize loose -xrm '*wide: 40')
            [ -n "$without" ] || fail "velbrin opened no window without the resource file"
            [ "$with" = "$want" ] || { fail "with the installed resource file the window is '$with', not $want"; cat "$work/with.out"; }
            [ "$without" != "$want" ] || fail "the window is $want even without the resource file"
            grep -q 'cannot use font' "$work/with.out" && fail "velbrin rejects a font of the resource file: $(cat "$work/with.out")"
            [ "$override" = "$narrow" ] || fail "-xrm 'Velbrin.wide: 40' gives '$override', not $narrow"
            [ "$loose" = "$narrow" ] || fail "-xrm '*wide: 40' gives '$loose', not $narrow: the file's entries are too specific"
        fi
    fi
else
    note "SKIP part: velbrin, Xvfb, xwininfo or xprobe missing; X resource file not tried"
fi

finish "install tree, manifest, desktop entry, MIME package and X resources: all good"
