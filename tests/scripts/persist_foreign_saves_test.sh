#!/bin/sh
# Quetzal files of Zork I written by other programs, restored through velbrin-batch: each
# game goes on from the file's state, with the text that the saves' README gives for the
# moves after the restore. Their frames hold chunks and locals that Velbrin's own files
# need not have.
# Arguments: build folder, source folder.
. "$(dirname "$0")/lib.sh"
story=$shared/zork1.z3
saves=$shared/../saves
need_shared "$story"
need_shared "$saves/zork1-dfrotz.qzl"
need_shared "$saves/zork1-bocfel.qzl"
need_batch
make_work
cd "$work" || exit 1

# said NAME TEXT: the output of the run NAME holds TEXT, wherever its lines wrap.
said() {
    tr '\n' ' ' < "$work/$1.out" | tr -s ' ' | grep -qF -- "$2" || fail "$1: output lacks '$2'"
}

# restored FILE MOVES: restores the shared save FILE at the first prompt, then plays MOVES
# (a printf format) and quits.
restored() {
    # Into the story's folder, where the name typed goes.
    mkdir -p "$(story_home "$story")" && cp "$saves/$1" "$(story_home "$story")" || exit 1
    play "$1" "restore\n$1\n$2quit\ny\n" --seed 1 "$story"
    said "$1" "$1 Ok."
    # The score saved after "enter house", where the unrestored game has none.
    said "$1" "Your score is 10 (total of 350 points)"
}

restored zork1-dfrotz.qzl 'inventory\nwest\n'
said zork1-dfrotz.qzl "You are carrying: A leaflet"
said zork1-dfrotz.qzl "Living Room"
said zork1-dfrotz.qzl "A battery-powered brass lantern is on the trophy case."

restored zork1-bocfel.qzl 'inventory\nmove rug\nopen trap door\n'
said zork1-bocfel.qzl "You are carrying: A brass lantern A leaflet"
said zork1-bocfel.qzl "revealing the dusty cover of a closed trap door."
said zork1-bocfel.qzl "The door reluctantly opens to reveal a rickety staircase descending into darkness."

finish "both saves restored and played on"
