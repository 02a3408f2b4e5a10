#!/usr/bin/env bash
# Fails, listing the files, when a C++ source differs from what clang-format makes of it with the
# committed .clang-format.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
format="${CLANG_FORMAT:-clang-format}"
command -v "$format" >/dev/null || { echo "check_format: $format is not installed" >&2; exit 1; }
bad=0
while IFS= read -r f; do
    if ! "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then
        echo "not formatted: $f" >&2
        bad=1
    fi
done < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
[ $bad -eq 0 ] && echo "format: every source as clang-format makes it"
exit $bad
