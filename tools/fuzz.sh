#!/usr/bin/env bash
# Builds the libFuzzer programs with clang and runs each target for a chosen time.
#   tools/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default 60 seconds, every target)
# VOR_FUZZ_PARALLEL=1 runs the targets at the same time instead of one after another.
# VOR_FUZZ_KEEP=1 afterwards adds to fuzz/corpus/NAME the inputs of 16 KB or less that reach code the saved
# corpus does not, so the replay test covers them too.
# New interesting inputs are kept in a scratch corpus (build-fuzz/corpus/NAME), merged from the seed corpus
# in fuzz/corpus/NAME; every crashing input lands in fuzz/crashes/NAME-*, where the replay test finds it.
# Needs clang and its fuzzer runtime (Debian: clang, libclang-rt-14-dev).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VOR_FUZZ_BUILD:-$root/build-fuzz}"
secs="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(wads level levelsave texnames pictures config cmdline)

cmake -S "$root" -B "$build" -DVOR_FUZZ=ON -DVOR_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"${VOR_FUZZ_JOBS:-8}" >/dev/null
"$build/mkcorpus" "$build/seeds" /usr/share/games/doom/freedoom1.wad

mkdir -p "$root/fuzz/crashes"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The targets write each input to a file: in memory (/dev/shm) that is several times faster than on disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; else export TMPDIR="$build/tmp"; fi
mkdir -p "$TMPDIR"
run() {
  local t="$1" corpus="$build/corpus/$1"
  mkdir -p "$corpus"
  # -close_fd_mask=1: the readers print their progress lines, which only slow the run down.
  "$build/fuzz_$t" "$corpus" "$root/fuzz/corpus/$t" "$build/seeds/$t" \
    -max_total_time="$secs" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 \
    -artifact_prefix="$root/fuzz/crashes/$t-" -print_final_stats=1 2>"$build/$t.log" || true
  if [ -n "${VOR_FUZZ_KEEP:-}" ]; then
    "$build/fuzz_$t" -merge=1 -max_len=16384 -close_fd_mask=1 "$root/fuzz/corpus/$t" "$corpus" \
      >/dev/null 2>"$build/$t.merge.log" || true
  fi
  echo "== $t: $secs s"
  grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|ERROR|SUMMARY" "$build/$t.log" || true
}
for t in "${targets[@]}"; do
  if [ -n "${VOR_FUZZ_PARALLEL:-}" ]; then run "$t" & else run "$t"; fi
done
wait
