# Picture fixtures for the shell tests, sourced after lib.sh.
# shellcheck shell=bash

# make_picture_blorb OUT ENTRY...: a Blorb of pictures (PNG and JPEG of one or two colours,
# placeholders, chunks of any id), a Reso chunk and its ratios, RelN, the story; the
# entries are described in tests/support/tools/make_picture_blorb.cpp. For example:
#   make_picture_blorb "$work/v6.blb" zcode:"$stories/v6.z6" png:1:40x20:FFFF0000:0 \
#       jpeg:2:64x32:FF00FF00 rect:3:10x10 reso:640:400:0:0:0:0 ratio:1:2/1:0/0:0/0 release:7
make_picture_blorb() {
    [ -x "$build/tests/make_picture_blorb" ] || fail "tests/make_picture_blorb is not built"
    "$build/tests/make_picture_blorb" "$@" || fail "make_picture_blorb $*"
}
