#!/bin/bash
# What velbrin-batch tells a story's author: fatal errors on standard output (with and
# without --screen, whatever the story had selected), a story file shorter than its
# header says, and the --trace lines.
# Arguments: build directory, source directory.
. "$(dirname "$0")/lib.sh"
make_work
need_batch

# has_line NAME out|err LINE: the file has LINE as a whole line.
has_line() { grep -qxF -- "$3" "$work/$1.$2" || fail "$1: std$2 lacks the line '$3': $(cat "$work/$1.$2")"; }

# A 1 KiB version 5 story: start 0x40, an empty dictionary at 0x80, globals at 0xa0,
# dynamic memory up to 0x300, high memory from 0x380; the code bytes at 0x40.
story() {
    local file=$work/$1
    shift
    head -c 1024 /dev/zero > "$file"
    put() { printf "$2" | dd of="$file" bs=1 seek=$(($1)) conv=notrunc status=none; }
    put 0x00 '\x05'
    put 0x04 '\x03\x80'; put 0x06 '\x00\x40'; put 0x08 '\x00\x80'; put 0x0A '\x00\x90'
    put 0x0C '\x00\xa0'; put 0x0E '\x03\x00'; put 0x1A '\x01\x00'
    put 0x80 '\x00\x09\x00\x00'
    local code="" b
    for b in "$@"; do code="$code\\x$b"; done
    put 0x40 "$code"
}

: > "$work/in"

# Each damaged story stops at the illegal 2OP:29 (1d 01 02); the message is a line of its
# own on standard output and, with --screen, on the closing screen, whatever the story had
# selected before.
illegal='1d 01 02'
story plain.z5 $illegal
# output_stream 3 0x2c0; print_char 'x'
story stream3.z5 f3 4f 03 02 c0 e5 7f 78 $illegal
# split_window 3; set_window 1; print "up"
story upper.z5 ea 7f 03 eb 7f 01 b2 ea a5 $illegal
# set_text_style 1 (reverse); buffer_mode 0; print "up"
story reverse.z5 f1 7f 01 f2 7f 00 b2 ea a5 $illegal
# output_stream -1
story nostream.z5 f3 3f ff ff $illegal
for name in plain stream3 upper reverse nostream; do
    case $name in
        plain) at=0040 ;; stream3) at=0048 ;; upper) at=0049 ;; reverse) at=0049 ;; nostream) at=0044 ;;
    esac
    message="Illegal opcode 2OP:29 (0x1D) at 0x$at"
    run_status "$name" 1 "$work/$name.z5"
    has_line "$name" out "$message"
    run_status "$name-screen" 1 --screen "$work/$name.z5"
    # The last screen printed is the closing one.
    sed -n '/^--- screen ---$/h; /^--- screen ---$/!H; ${x; p}' "$work/$name-screen.out" > "$work/$name-last.out"
    has_line "$name-last" out "$message"
done
has_line reverse out "up"   # the text before it stays on the line above

# A store into static memory: storeb 0x300 0 1.
story static.z5 e2 17 03 00 00 01
run_status static 1 "$work/static.z5"
has_line static out "Fatal: write to static memory (address 0x0300) at 0x0040"
# ... and into high memory: storew 0x380 0 1.
story high.z5 e1 17 03 80 00 01
run_status high 1 "$work/high.z5"
has_line high out "Fatal: write to high memory (address 0x0380) at 0x0040"

# A file shorter than its header says is refused; one with no length, or longer, runs.
story short.z5 ba
printf '\x01\x01' | dd of="$work/short.z5" bs=1 seek=$((0x1A)) conv=notrunc status=none
run_status short 1 "$work/short.z5"
has_line short out "'$work/short.z5' is a damaged story: its header says 1028 bytes, the file has 1024"
story nolength.z5 ba
printf '\x00\x00' | dd of="$work/nolength.z5" bs=1 seek=$((0x1A)) conv=notrunc status=none
run_status nolength 0 "$work/nolength.z5"
story padded.z5 ba
head -c 512 /dev/zero >> "$work/padded.z5"
run_status padded 0 "$work/padded.z5"

# --trace: signed operands and results where the opcode takes them so, the target of every
# jump and taken branch, the text of print and print_ret.
story trace.z5 \
    d4 1f ff fd 05 10 \
    15 01 04 11 \
    62 11 10 c3 \
    b4 \
    e6 bf 11 \
    b2 50 b9 40 a7 16 85 ec a5 \
    be 03 0f ff f8 ff ff 12 \
    8f 00 1c \
    9c 03 \
    b4 \
    ba \
    00 00 00 00 00 00 \
    00 01 01 02 c0 8f 00 1f b3 d2 05 00 \
    00 90 00 c1
run_status trace 0 --trace "$work/trace.z5"
cat > "$work/trace.want" <<'EOF'
00040 add -3 5 -> g16=2
00046 sub 1 4 -> g17=-3
0004a jl -3 2 branch taken -> 0004f
0004f print_num -3
00052 print "o\"k\n!\\"
0005b art_shift -8 -1 -> g18=-4
00063 call_1n 28 -> 00071
00071 je 1 2 no branch
00075 call_1n 31 -> 0007d
0007d jz 0 branch taken -> rtrue
00078 print_ret "ok"
00066 jump 3 -> 00069
00069 quit
EOF
diff "$work/trace.want" "$work/trace.err" > /dev/null || fail "trace: got $(cat "$work/trace.err")"
run_status untraced 0 "$work/trace.z5"
cmp -s "$work/trace.out" "$work/untraced.out" || fail "trace: the story's output changed"
has_line trace out '-3o"k'
has_line trace out '!\ok'

finish "batch messages: all checks passed"
