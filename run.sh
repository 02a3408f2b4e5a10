#!/usr/bin/env bash
# Builds VOR (installing what it needs) and starts it on the main WAD given with -w, or else on a Heretic
# IWAD found where the engines look, or else on freedoom1.wad (scripts/mainwad.sh chooses).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" --target vor -j"$(nproc)" >/dev/null
# The found main WAD unless the command line or the configuration file names one.
case " $* " in
  *" -w "*|*" +w "*|*" -main "*|*" +main "*|*" -config "*) exec "$here/build/vor" "$@" ;;
esac
if [ -f VOR.INI ] && grep -qiE '^[[:space:]]*main[[:space:]]*=' VOR.INI; then
  exec "$here/build/vor" "$@"
fi
exec "$here/build/vor" -w "$("$here/scripts/mainwad.sh")" "$@"
