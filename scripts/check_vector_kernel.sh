#!/usr/bin/env bash
# Fails when the object of the node search's AVX2 kernel, in the core library given as the argument,
# defines anything but the kernel itself. That file alone is compiled for AVX2; any other function it
# defined with external linkage (an inline helper, a library template) could be the copy the linker keeps
# for the whole program, and would then run on processors without AVX2.
set -euo pipefail
lib="$1"
member=nodes_avx2.cpp.o
command -v nm >/dev/null || { echo "check_vector_kernel: nm is not installed" >&2; exit 1; }
symbols=$(nm -A -C "$lib")
if ! grep -q ":$member:" <<<"$symbols"; then
    # Not built for this processor: nothing to check.
    if grep -q "nodes.cpp.o:.*VectorCost" <<<"$symbols"; then
        echo "$lib: the kernel is called but its object $member is missing" >&2
        exit 1
    fi
    echo "vector kernel: not built for this processor"
    exit 0
fi
# Defined symbols of external linkage: every class but U (undefined) and the lower-case (local) ones.
defined=$(grep ":$member:" <<<"$symbols" | awk '{ if ($(NF-1) != "U") print }' |
          sed -E 's/^[^ ]* +//' | awk '$1 ~ /^[A-TV-Z]$/ { $1 = ""; sub(/^ /, ""); print }')
expected="nodesearch::VectorCost(nodesearch::PackedView const&, int, int, int)"
if [ "$defined" != "$expected" ]; then
    echo "$member defines more than the kernel:" >&2
    printf '%s\n' "$defined" | grep -vxF "$expected" >&2
    exit 1
fi
echo "vector kernel: its object defines the kernel alone"
