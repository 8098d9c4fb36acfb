#!/bin/bash
# Lines that scroll without a wait between them are painted in one go, their pixels moved
# once: what the window shows then must be what a fresh repaint (unmap and map) shows, below
# a split upper window, through More prompts and with the view scrolled back.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$STORIES/xscroll.z5
need_compiled "$STORY"

start_xvfb
COLUMNS=60 ROWS=20 BORDER=8
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO20"
AREA_W=$((COLUMNS * MONO_WIDTH))
AREA_H=$((ROWS * LINE_HEIGHT))
start_velbrin "${FONT_OPTIONS[@]}" -xrm "*wide: $COLUMNS" -xrm "*high: $ROWS" -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$STORY"
focus_window

area_hash() { "$PROBE" hash "$WIN" "$BORDER" "$BORDER" "$AREA_W" "$AREA_H"; }
marker() { "$PROBE" pixel "$WIN" $((BORDER + 2)) $((BORDER + 2)); }
marker_is() { [ "$(marker)" = "$1" ]; }
# The marker of the next batch: green for odd batches, magenta for even ones.
batch=0
next_colour() { if [ $(((batch + 1) % 2)) = 1 ]; then echo "$Z_GREEN"; else echo "$Z_MAGENTA"; fi; }
# batch_done: waits for the next batch's marker.
batch_done() {
    local colour
    colour=$(next_colour)
    batch=$((batch + 1))
    retry 10 marker_is "$colour"
}
# same_after_repaint WHAT: the area as painted equals the area repainted from scratch.
same_after_repaint() {
    local before
    sleep 0.2
    before=$(area_hash)
    xdotool windowunmap "$WIN"
    retry 5 eval '! "$PROBE" hash "$WIN" >/dev/null 2>&1' || fail "the window did not unmap"
    xdotool windowmap "$WIN"
    focus_window
    if retry 5 eval '[ "$(area_hash)" = "$before" ]'; then
        pass "$1: the window shows what a fresh repaint shows"
    else
        fail "$1: the window differs from a fresh repaint"
    fi
}

sleep 0.3
xdotool key a
batch_done || fail "the first batch did not finish"
same_after_repaint "six lines below the upper window"
xdotool key a
batch_done || fail "the second batch did not finish"
same_after_repaint "six more lines"

# Forty lines stop at More prompts; each is a wait, painted whole.
xdotool key b
for _ in 1 2 3 4 5 6; do
    sleep 0.3
    marker_is "$(next_colour)" && break
    same_after_repaint "at a More prompt"
    xdotool key space
done
batch_done || fail "the long batch did not finish"
same_after_repaint "forty lines through More prompts"

# Lines printed while the view is scrolled back leave the view on its text.
xdotool key v
sleep 0.1
xdotool key shift+Prior
batch_done || fail "the batch while scrolled back did not finish"
same_after_repaint "six lines while the view is scrolled back"
xdotool key shift+Next shift+Next
sleep 0.3
same_after_repaint "the view back at the bottom"

xdotool key q
wait_exit 5
finish
