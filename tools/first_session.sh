#!/usr/bin/env bash
# Runs the manual's first session with the real program, headless, and writes its screenshots to docs/
# (first-*.png), so that the pictures always show what the program does. It also leaves the saved level,
# E1M1.WAD, in a scratch folder and prints where, for a play test.
#   tools/first_session.sh [MAIN_WAD [VOR_BINARY]]
#   tools/first_session.sh --scripts DIR   only writes the two input scripts (look.txt, room.txt) into DIR
# MAIN_WAD: a Heretic main WAD (default: HERETIC.WAD, looked for where VOR looks for it).
# The window test follows the same two scripts with real key and mouse events.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${1:-}" = --scripts ]; then
    work="$(cd "${2:?--scripts needs a folder}" && pwd)"
    only_scripts=1
else
    iwad="${1:-HERETIC.WAD}"
    vor="${2:-$here/build/vor}"
    case "$iwad" in /*) ;; *) [ -f "$iwad" ] && iwad="$(pwd)/$iwad" ;; esac
    work="$(mktemp -d)"
    only_scripts=
fi
cd "$work"

# Step 1: open E1M1, zoom in around the middle, look at every mode, leave with Esc.
cat > look.txt <<'SCRIPT'
mouse 319 239
wait 3
snap first-look.png
key +
wait 3
key Tab
wait 3
key Tab
wait 3
snap first-linedefs.png
key Esc
SCRIPT

# Steps 2 to 9: a new level; a room of four Vertices marked clockwise, Shift+Ins for its closed
# LineDefs, Ins for its Sector; Enter on it shows its properties and Esc closes them; a Thing inside made
# the player 1 start (Enter, 1 Change Type, 1 Player, 1 Player 1 Start); a door: the top and bottom walls
# split twice (F8, Split LineDefs and Sector) leave a strip across the room, made a door (F8, Make door
# from Sector, with the pointer in it); a lift: beyond the door, level with the player start, a 64x64
# square (F9, Rectangle; Ins makes it a Sector) raised to 64 and made a lift (F8, Make lift from Sector);
# the checks 2 to 5 of F10, which pass and say nothing; F2 saves it as E1M1.WAD (the warning about the
# missing starts of players 2 to 4 goes on with Enter, the offered file name too, and Y rebuilds the node
# data); Q leaves after the same warning once more (Enter).
cat > room.txt <<'SCRIPT'
mouse 319 239
wait 3
key 2
wait 3
key v
wait 3
mouse 191 111
wait 3
key Ins
wait 3
mouse 447 111
wait 3
key Ins
wait 3
mouse 447 367
wait 3
key Ins
wait 3
mouse 191 367
wait 3
key Ins
wait 3
mouse 191 111
wait 3
key m
wait 3
mouse 447 111
wait 3
key m
wait 3
mouse 447 367
wait 3
key m
wait 3
mouse 191 367
wait 3
key m
wait 3
snap first-vertices.png
mouse 319 239
wait 3
hold shift
key Ins
wait 4
release shift
wait 3
snap first-linedefs-closed.png
key Ins
wait 3
mouse 300 250
wait 3
snap first-sector.png
key Enter
wait 3
snap first-sector-edit.png
key Esc
wait 3
key t
wait 3
mouse 255 300
wait 3
key Ins
wait 3
key Enter
wait 3
key 1
wait 3
snap first-thing-type.png
key 1
wait 3
key 1
wait 3
snap first-thing.png
key l
wait 3
mouse 255 111
wait 3
key m
wait 3
mouse 255 367
wait 3
key m
wait 3
key F8
wait 3
key 4
wait 3
mouse 383 111
wait 3
key m
wait 3
mouse 383 367
wait 3
key m
wait 3
key F8
wait 3
snap first-split.png
key 4
wait 3
key s
wait 3
mouse 351 239
wait 3
key F8
wait 3
key 3
wait 3
mouse 352 240
wait 3
snap first-door.png
mouse 415 300
wait 3
key F9
wait 3
key 1
wait 3
text 64
key Enter
wait 3
text 64
key Enter
wait 3
key Ins
wait 3
key Enter
wait 3
key 1
wait 3
text 64
key Enter
wait 3
key F8
wait 3
key 4
wait 3
mouse 416 301
wait 3
snap first-lift.png
key F10
wait 3
snap first-checks.png
key 2
wait 3
key F10
wait 3
key 3
wait 3
key F10
wait 3
key 4
wait 3
key F10
wait 3
key 5
wait 3
wait 3
key F2
wait 3
snap first-save-warning.png
key Enter
wait 3
snap first-save-name.png
key Enter
wait 3
snap first-save-nodes.png
key y
wait 10
mouse 300 300
wait 3
snap first-saved.png
key q
wait 3
key Enter
SCRIPT

[ -n "$only_scripts" ] && exit 0

run() { # script, prompt commands; the user's own VOR.INI is not read, so the pictures show the defaults
    printf '%s\n' "$2" > cmds.txt
    HOME="$work" XDG_CONFIG_HOME="$work/.config" VOR_VIDEO=headless VOR_EVENTS="$work/$1" SDL_AUDIODRIVER=dummy \
        "$vor" -w "$iwad" < cmds.txt > "$1.log" 2>&1 ||
        { cat "$1.log"; echo "first session: $1 failed (log above)" >&2; exit 1; }
}
run look.txt "edit 1 1
quit"
run room.txt "create 1 1
quit"
cp first-*.png "$here/docs/"
ls -l "$work"/E1M1.WAD
echo "first session: screenshots in $here/docs, level in $work/E1M1.WAD"
