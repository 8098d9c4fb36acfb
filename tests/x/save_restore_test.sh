#!/bin/bash
# Zork I saved in the window, quit, started again and restored, all through key presses: a
# save made from the restored game is byte for byte the one made before quitting (the file
# holds memory, stack and PC), and the status line is no longer that of a fresh start.
. "$(dirname "$0")/xtest-lib.sh"
STORY=$shared/zork1.z3
need_shared "$STORY"
start_xvfb
COLUMNS=80 ROWS=30 BORDER=6
font_geometry "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
font_options "$NORMAL" "$BOLD" "$ITALIC" "$MONO13"
AREA_W=$((COLUMNS * MONO_WIDTH))
# Saved games named without a slash go in the story's own folder.
mkdir -p "$(story_home "$STORY")" && cd "$(story_home "$STORY")" || exit 1

play() { start_velbrin "${FONT_OPTIONS[@]}" -xrm "*wide: $COLUMNS" -xrm "*high: $ROWS" -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" "$STORY"; focus_window; }
say() { xdotool type --delay 10 "$1"; xdotool key Return; }
status_hash() { "$PROBE" hash "$WIN" "$BORDER" "$BORDER" "$AREA_W" "$LINE_HEIGHT"; }
status_drawn() { [ "$("$PROBE" count "$WIN" "$BORDER" "$BORDER" "$AREA_W" 1 000000)" = "$AREA_W" ]; }
# Keys typed ahead wait in the server's queue, so the whole session can be typed at once;
# the last key answers the closing prompt.
leave() {
    say quit
    say y
    xdotool key space
    wait_exit 20
    check "$1: exit status after quit" 0 "$STATUS"
    stop_velbrin
}

# Run 1: moves that change the room, the inventory and the score, then save. The story keeps
# the previous command in memory, so the file to compare is a save right after a save, as
# the one from the restored game will be.
play
for command in 'open mailbox' 'take leaflet' north east 'open window' 'enter window' \
    'take bottle' west 'take lamp' save first.sav save game.sav; do
    say "$command"
done
retry 20 test -s game.sav || fail "run 1: no saved game appeared"
leave "run 1"
check "run 1: the file starts with the magic" 'IDFZ001' "$(head -c 5 game.sav 2>/dev/null | od -An -c | tr -d ' ')"

# Run 2: a fresh start, restore, save again.
play
retry 10 status_drawn || fail "run 2: no status line"
fresh=$(status_hash)
say restore
say game.sav
retry 20 eval '[ "$(status_hash)" != "$fresh" ]' && pass "restore: the status line left the fresh start's" ||
    fail "restore: the status line still shows the fresh start"
status_drawn || fail "restore: the status line lost its box"
say save
say again.sav
retry 20 test -s again.sav || fail "run 2: no second saved game appeared"
leave "run 2"
if cmp game.sav again.sav; then
    pass "restore: the restored game saves the same file as run 1"
else
    fail "restore: the restored game saves a different file"
fi

# Run 3: with the saveFormat resource at quetzal, the restored game saves a Quetzal file,
# into the folder --save-dir names (made for it); a name with a slash is taken as it is.
start_velbrin "${FONT_OPTIONS[@]}" -xrm "*wide: $COLUMNS" -xrm "*high: $ROWS" -xrm "*margin: $BORDER" "${WHOLE_WIDTH[@]}" \
    -xrm "*saveFormat: quetzal" --save-dir "$WORK/chosen" "$STORY"
focus_window
say restore
say "$PWD/game.sav"
say save
say quetzal.sav
retry 20 test -s "$WORK/chosen/quetzal.sav" || fail "run 3: no Quetzal saved game appeared in the --save-dir folder"
leave "run 3"
check "run 3: the file is a Quetzal file" 'FORM' "$(head -c 4 "$WORK/chosen/quetzal.sav" 2>/dev/null)"
finish
