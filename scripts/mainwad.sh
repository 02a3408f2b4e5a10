#!/usr/bin/env bash
# Prints the main WAD that ./run.sh opens when neither the command line nor VOR.INI names one: the first
# Heretic IWAD found, by name in this order: heretic.wad, HERETIC.WAD, heretic1.wad, blasphem.wad, each
# looked for in the current directory, $DOOMWADDIR, the directories of $DOOMWADPATH,
# $XDG_DATA_HOME/games/doom (or ~/.local/share/games/doom), /usr/local/share/games/doom,
# /usr/share/games/doom; else freedoom1.wad, which any
# Debian machine can install (package freedoom) and VOR finds in /usr/share/games/doom.
set -euo pipefail
dirs=(".")
[ -n "${DOOMWADDIR:-}" ] && dirs+=("$DOOMWADDIR")
if [ -n "${DOOMWADPATH:-}" ]; then
  IFS=: read -r -a more <<< "$DOOMWADPATH"
  dirs+=("${more[@]}")
fi
if [ -n "${XDG_DATA_HOME:-}" ]; then
  dirs+=("$XDG_DATA_HOME/games/doom")
elif [ -n "${HOME:-}" ]; then
  dirs+=("$HOME/.local/share/games/doom")
fi
dirs+=(/usr/local/share/games/doom /usr/share/games/doom)
for name in heretic.wad HERETIC.WAD heretic1.wad blasphem.wad; do
  for dir in "${dirs[@]}"; do
    if [ -n "$dir" ] && [ -f "$dir/$name" ]; then
      echo "$dir/$name"
      exit 0
    fi
  done
done
echo freedoom1.wad
