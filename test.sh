#!/usr/bin/env bash
# Builds everything (installing what it needs) and runs all tests: a normal build, then an
# AddressSanitizer + UndefinedBehaviorSanitizer build with leak checking.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/deps.sh"
jobs="$(nproc)"
for kind in release asan; do
  dir="$here/build"
  flags="-DCMAKE_BUILD_TYPE=RelWithDebInfo"
  if [ "$kind" = asan ]; then
    dir="$here/build-asan"
    flags="-DCMAKE_BUILD_TYPE=Debug -DVOR_SANITIZE=ON"
  fi
  echo "=== $kind build ==="
  # VOR_CMAKE_FLAGS adds options to both builds (CI: -DVOR_WERROR=ON).
  cmake -S "$here" -B "$dir" $flags ${VOR_CMAKE_FLAGS:-}
  cmake --build "$dir" -j"$jobs"
  echo "=== $kind tests ==="
  (cd "$dir" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs")
done
