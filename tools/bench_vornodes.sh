#!/usr/bin/env bash
# Times vornodes against zdbsp as whole processes on the same inputs in the same run, taking turns:
#   freedoom1.wad (36 levels), freedoom2.wad with MAP01..MAP32 renamed E1M1..E4M5, and generated halls of
#   randomly turned pillars at one density (750 to 6000 pillars, one level a file).
# For each input: the median wall time of RUNS runs of vornodes -j 1, of vornodes with a job per processor,
# and of zdbsp -R (a REJECT of zeroes, as vornodes writes), and the two ratios to zdbsp's time, taken round
# by round (median, and first to third quartile). For the pillar family also the growth exponent of each
# between the smallest and the largest hall.
# Usage: tools/bench_vornodes.sh [BUILD_DIR] [RUNS] [OUT_DIR]   (BUILD_DIR: a Release or RelWithDebInfo build)
# The outputs go to OUT_DIR (default: a folder under /tmp). vornodes syncs its output to the disk before it
# renames it into place and zdbsp does not: an OUT_DIR on a memory file system (/dev/shm) shows the two
# without the disk.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
runs="${2:-9}"
vornodes="$build/vornodes"
genlevels="$build/genlevels"
zdbsp="$(command -v zdbsp || true)"
[ -x "$vornodes" ] && [ -x "$genlevels" ] || { echo "build vornodes and genlevels in $build first" >&2; exit 2; }
[ -n "$zdbsp" ] || { echo "zdbsp is not installed" >&2; exit 2; }
doom=/usr/share/games/doom
scratch="$(mktemp -d /tmp/bench_vornodes.XXXXXX)"
outdir="$(mktemp -d "${3:-/tmp}/bench_vornodes_out.XXXXXX")"
trap 'rm -rf "$scratch" "$outdir"' EXIT

inputs=()
[ -f "$doom/freedoom1.wad" ] && inputs+=("$doom/freedoom1.wad")
if [ -f "$doom/freedoom2.wad" ]; then
  "$genlevels" rename "$doom/freedoom2.wad" "$scratch/freedoom2-ExMy.wad"
  inputs+=("$scratch/freedoom2-ExMy.wad")
fi
pillars=(750 1500 3000 6000)
for n in "${pillars[@]}"; do
  "$genlevels" pillars "$scratch/pillars$n.wad" "$n" 7
  inputs+=("$scratch/pillars$n.wad")
done

# Wall nanoseconds of one run of the command, its output thrown away. The shell's own clock, read without
# starting a process, so that the time of a clock program is not counted in with the command's.
wall() {
  local t0 t1
  t0=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null 2>&1 || true
  t1=${EPOCHREALTIME/[.,]/}
  echo "$(( (t1 - t0) * 1000 ))"
}
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# The first quartile, the median and the third quartile of the numbers read.
quartiles() {
  sort -g | awk '{v[NR]=$1} END {print v[int((NR+3)/4)], v[int((NR+1)/2)], v[int((3*NR+3)/4)]}'
}

printf '%-22s %10s %10s %10s %20s %20s\n' input "vornodes1" "vornodesN" zdbsp "1/zdbsp (middle half)" \
  "N/zdbsp (middle half)"
declare -A one all zd
for in in "${inputs[@]}"; do
  a=() b=() z=()
  # One warm-up of each, then the three in turn.
  wall "$vornodes" "$in" -o "$outdir/out.wad" -j 1 -q >/dev/null
  wall "$zdbsp" -R -o "$outdir/z.wad" "$in" >/dev/null
  for ((r = 0; r < runs; r++)); do
    a+=("$(wall "$vornodes" "$in" -o "$outdir/out.wad" -j 1 -q)")
    z+=("$(wall "$zdbsp" -R -o "$outdir/z.wad" "$in")")
    b+=("$(wall "$vornodes" "$in" -o "$outdir/out.wad" -q)")
  done
  name="$(basename "$in" .wad)"
  one[$name]=$(printf '%s\n' "${a[@]}" | median)
  all[$name]=$(printf '%s\n' "${b[@]}" | median)
  zd[$name]=$(printf '%s\n' "${z[@]}" | median)
  # The ratios are taken round by round, each run against the zdbsp run beside it, and their median is
  # shown with the middle half of them: the speed of a shared machine drifts between rounds.
  r1=$(for ((r = 0; r < runs; r++)); do echo "${a[r]} ${z[r]}"; done | awk '{print $1 / $2}' | quartiles)
  rn=$(for ((r = 0; r < runs; r++)); do echo "${b[r]} ${z[r]}"; done | awk '{print $1 / $2}' | quartiles)
  awk -v n="$name" -v a="${one[$name]}" -v b="${all[$name]}" -v z="${zd[$name]}" -v r1="$r1" -v rn="$rn" \
    'BEGIN {split(r1, p, " "); split(rn, q, " ");
            printf "%-22s %9.4fs %9.4fs %9.4fs %6.3f (%.3f-%.3f) %6.3f (%.3f-%.3f)\n", n, a/1e9, b/1e9, z/1e9,
                   p[2], p[1], p[3], q[2], q[1], q[3]}'
done

lo="pillars${pillars[0]}" hi="pillars${pillars[${#pillars[@]}-1]}"
if [ -n "${zd[$lo]:-}" ] && [ -n "${zd[$hi]:-}" ]; then
  awk -v a0="${one[$lo]}" -v a1="${one[$hi]}" -v z0="${zd[$lo]}" -v z1="${zd[$hi]}" \
    -v n0="${pillars[0]}" -v n1="${pillars[${#pillars[@]}-1]}" \
    'BEGIN {k = log(n1 / n0); printf "growth exponent over the pillar halls: vornodes -j 1 %.2f, zdbsp %.2f\n", log(a1 / a0) / k, log(z1 / z0) / k}'
fi
