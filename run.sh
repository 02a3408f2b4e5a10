#!/usr/bin/env bash
# Builds VOR (installing what it needs) and starts it on freedoom1.wad, or on the main WAD given with -w.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" --target vor -j"$(nproc)" >/dev/null
# freedoom1.wad unless the command line or the configuration file names a main WAD.
case " $* " in
  *" -w "*|*" +w "*|*" -main "*|*" +main "*|*" -config "*) exec "$here/build/vor" "$@" ;;
esac
if [ -f VOR.INI ] && grep -qiE '^[[:space:]]*main[[:space:]]*=' VOR.INI; then
  exec "$here/build/vor" "$@"
fi
exec "$here/build/vor" -w freedoom1.wad "$@"
