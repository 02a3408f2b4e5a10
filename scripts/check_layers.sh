#!/usr/bin/env bash
# Fails when a file includes a header of a layer above its own: core (src/core) may include only core
# headers and the platform's base (files, console, input reading, printable names); the platform
# (src/platform) no core, ui or app header; the ui (src/ui) no app header. With a built core library as
# the argument, also fails when that library needs anything from SDL, libpng or the user interface.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
lib="${1:+$(realpath "$1")}"
cd "$root/src"
status=0
names() { for f in "$@"; do [ -e "$f" ] && basename "$f"; done; }
ui_headers=$(names ui/*.h)
app_headers=$(names app/*.h)
core_headers=$(names core/*.h)
base_headers="files.h console.h printable.h readers.h"

# include lines of the files in a folder: file:line:header
includes() { grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$1"/*.cpp "$1"/*.h 2>/dev/null |
             sed -E 's/^([^:]*:[0-9]+):.*#[[:space:]]*include[[:space:]]*[<"]([^>"]*)[>"].*/\1:\2/'; }

fail() { echo "$1: $2" >&2; status=1; }

while IFS=: read -r file line header; do
    base=$(basename "$header")
    case "$header" in
    SDL*|*/SDL*|png.h|zlib.h) fail "$file:$line" "the core includes <$header>" ;;
    platform/*)
        [[ " $base_headers " == *" $base "* ]] || fail "$file:$line" "the core includes \"$header\", a platform header above it" ;;
    *)
        for h in $ui_headers; do [ "$base" = "$h" ] && fail "$file:$line" "the core includes the ui header \"$header\""; done
        for h in $app_headers; do [ "$base" = "$h" ] && fail "$file:$line" "the core includes the app header \"$header\""; done ;;
    esac
done < <(includes core)

while IFS=: read -r file line header; do
    base=$(basename "$header")
    for h in $core_headers $ui_headers $app_headers; do
        [ "$base" = "$h" ] && [ "${header#platform/}" = "$header" ] &&
            fail "$file:$line" "the platform includes \"$header\", a header of a layer above it"
    done
done < <(includes platform)

while IFS=: read -r file line header; do
    base=$(basename "$header")
    for h in $app_headers; do [ "$base" = "$h" ] && fail "$file:$line" "the ui includes the app header \"$header\""; done
done < <(includes ui)

if [ -n "$lib" ]; then
    # Symbols the core library needs that no core or base object defines must come from the C and C++
    # runtime: nothing from SDL, libpng or a layer above.
    [ -f "$lib" ] || { echo "no library $lib" >&2; exit 1; }
    bad=$(nm -C --undefined-only "$lib" 2>/dev/null | awk '{print $2}' | sed 's/(.*//' | grep -E '^(SDL_|png_|Plat[A-Z]|Draw[A-Z]|InitGfx|TermGfx|SetColor|GfxMode|Hide|Show.*Pointer|DisplayMenu|InputInteger)' | grep -v '^PlatConsoleGetKey$' | sort -u || true)
    if [ -n "$bad" ]; then
        echo "$lib needs symbols from above the core:" >&2
        echo "$bad" >&2
        status=1
    fi
fi
[ $status -eq 0 ] && echo "layers: every include points down"
exit $status
