#!/usr/bin/env bash
# The timed modes' speed and size beside SIMPLE: compute-bound code (four independent add chains)
# and pointer chases served by the L2, the L3 and memory (bench/programs/add_chains.c and chase.c,
# built here with powerpc64-linux-gnu-gcc -O2 -static), each in SIMPLE, FULL, CACHE_ONLY and CYCLE,
# one process per run: guest instructions and simulated cycles per host second (wall and processor
# time), the time of the
# first switch into the mode and the resident size after the run (and its peak).
# Usage: bench/timed_modes.sh; QUARN_BUILD_DIR names another build tree, QUARN_BENCH_BASELINE an
# older quarn executable that runs every case first (lines marked build=baseline), QUARN_BENCH_MODES
# and QUARN_BENCH_CASES narrow the runs (case names: add_chains chase_l2 chase_l3 chase_mem).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARN_BUILD_DIR:-$top/build}
cc=${QUARN_PPC64_GCC:-powerpc64-linux-gnu-gcc}
modes=${QUARN_BENCH_MODES:-simple full cache_only cycle}
cases=${QUARN_BENCH_CASES:-add_chains chase_l2 chase_l3 chase_mem}
if [ ! -x "$build/quarn" ]; then
  echo "timed_modes: build quarn first (scripts/build.sh)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for c in $cases; do
  case $c in
    add_chains) "$cc" -O2 -static -o "$work/$c" "$top/bench/programs/add_chains.c" ;;
    chase_l2) "$cc" -O2 -static -DCHASE_BYTES='(256u<<10)' -DCHASE_STEPS=400000 -o "$work/$c" "$top/bench/programs/chase.c" ;;
    chase_l3) "$cc" -O2 -static -DCHASE_BYTES='(4u<<20)' -DCHASE_STEPS=200000 -o "$work/$c" "$top/bench/programs/chase.c" ;;
    chase_mem) "$cc" -O2 -static -DCHASE_BYTES='(32u<<20)' -DCHASE_STEPS=100000 -o "$work/$c" "$top/bench/programs/chase.c" ;;
    *) echo "timed_modes: unknown case $c" >&2; exit 1 ;;
  esac
done
cp "$top/bench/timed_modes.tcl" "$work/"
cd "$work"
run() { # build-label quarn case mode
  QUARN_BENCH_PROGRAM="$work/$3" QUARN_BENCH_MODE=$4 "$2" -r -f timed_modes.tcl </dev/null |
    grep -E '^timed-modes:' | sed "s/^timed-modes:/timed-modes: build=$1/"
}
for c in $cases; do
  for m in $modes; do
    if [ -n "${QUARN_BENCH_BASELINE:-}" ]; then run baseline "$QUARN_BENCH_BASELINE" "$c" "$m"; fi
    run current "$build/quarn" "$c" "$m"
  done
done
