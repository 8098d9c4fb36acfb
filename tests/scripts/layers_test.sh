#!/bin/sh
# The modules (top-level folders) keep to their layers, read from the #include "..." lines
# of every .h and .cpp in them: the bottom (machine/) includes nothing from the middle or
# the top, the middle includes nothing from the top, and the graph of which module includes
# which has no cycle. No module includes a front end (xfront/, batch/) or the tests; those
# may include anything. Each include that breaks a rule is named with the rule.
# Usage: layers_test.sh BUILD_DIR SOURCE_DIR
set -u
. "$(dirname "$0")/lib.sh"

# module:layer, bottom 0, middle 1, top 2. A new module goes here, in its layer.
layers="machine:0 chars:1 pictures:1 objects:1 screen:1 sound:1 input:1 text:1 persist:1 session:2 loop:2"

modules=""
for entry in $layers; do
    module=${entry%%:*}
    [ -d "$source/$module" ] || fail "the layers name $module/, which is not in the source tree"
    modules="$modules $module"
done

cd "$source" || exit 1
# shellcheck disable=SC2086
includes=$(find $modules -type f \( -name '*.h' -o -name '*.cpp' \) -exec grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' {} + | sort)
[ -n "$includes" ] || fail "no #include line found in:$modules"

report=$(printf '%s\n' "$includes" | awk -v layers="$layers" '
function top(path) { sub(/\/.*/, "", path); return path }
BEGIN {
    count = split(layers, entries, " ")
    for (i = 1; i <= count; ++i) {
        split(entries[i], part, ":")
        order[i] = part[1]
        layer[part[1]] = part[2]
    }
    name[0] = "the bottom layer"; name[1] = "the middle layer"; name[2] = "the top layer"
}
{
    # file:line:#include "target"
    file = $0; sub(/:.*/, "", file)
    rest = substr($0, length(file) + 2)
    line = rest; sub(/:.*/, "", line)
    target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
    from = top(file); to = top(target)
    where = file ":" line " includes " target
    if (target !~ /\//) next                    # a file beside it: the same module
    if (from == to) next
    if (to == "xfront" || to == "batch" || to == "tests") {
        print "FAIL: " where ": no module includes a front end or the tests"
        next
    }
    if (!(to in layer)) {
        print "FAIL: " where ": " to "/ is in no layer (add it to the layers of this test)"
        next
    }
    if (layer[from] == 0 && layer[to] > 0)
        print "FAIL: " where ": the bottom layer (machine/) includes nothing from " name[layer[to]]
    if (layer[from] == 1 && layer[to] == 2)
        print "FAIL: " where ": the middle layer includes nothing from the top (loop/, session/)"
    if (!((from, to) in edge)) edge[from, to] = where
}
END {
    # Two modules that include each other.
    for (i = 1; i <= count; ++i)
        for (j = i + 1; j <= count; ++j)
            if ((order[i], order[j]) in edge && (order[j], order[i]) in edge)
                print "FAIL: " order[i] "/ and " order[j] "/ include each other: " \
                      edge[order[i], order[j]] "; " edge[order[j], order[i]]
    # Any cycle: take away, again and again, the modules that include none of those left.
    # What remains leads into a cycle; walking it from its first module finds one.
    for (i = 1; i <= count; ++i) left[order[i]] = 1
    do {
        removed = 0
        for (i = 1; i <= count; ++i) {
            a = order[i]
            if (!left[a]) continue
            leads = 0
            for (j = 1; j <= count; ++j) if (left[order[j]] && (a, order[j]) in edge) leads = 1
            if (!leads) { left[a] = 0; removed = 1 }
        }
    } while (removed)
    for (i = 1; i <= count; ++i) if (left[order[i]]) break
    if (i > count) exit
    a = order[i]; steps = 0
    while (!(a in seen)) {
        seen[a] = steps; path[steps++] = a
        for (j = 1; j <= count; ++j) if (left[order[j]] && (a, order[j]) in edge) break
        a = order[j]
    }
    cycle = ""; via = ""
    for (k = seen[a]; k < steps; ++k) {
        next_module = k + 1 < steps ? path[k + 1] : a
        cycle = cycle path[k] "/ -> "
        via = via "\n    " edge[path[k], next_module]
    }
    print "FAIL: the module graph has a cycle: " cycle a "/" via
}')

if [ -n "$report" ]; then
    printf '%s\n' "$report"
    failures=$((failures + $(printf '%s\n' "$report" | grep -c '^FAIL')))
fi

finish "layers: every module keeps to its layer and the module graph has no cycle"
