#!/usr/bin/env bash
# Fails, listing the files, when a C++ source differs from what clang-format makes of it with the
# committed .clang-format.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
format="${CLANG_FORMAT:-clang-format}"
command -v "$format" >/dev/null || { echo "check_format: $format is not installed" >&2; exit 1; }
# The tree is formatted by this major version; another one lays some constructs out differently, so
# its verdict would be about the tool, not the change. Exit 77 tells ctest the check was skipped.
want=14
have="$("$format" --version | sed -n 's/.*version \([0-9]*\).*/\1/p')"
if [ "$have" != "$want" ]; then
    echo "check_format: $format is version $have, the tree is formatted with $want; not checked" >&2
    exit 77
fi
bad=0
while IFS= read -r f; do
    if ! "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then
        echo "not formatted: $f" >&2
        bad=1
    fi
done < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
[ $bad -eq 0 ] && echo "format: every source as clang-format makes it"
exit $bad
