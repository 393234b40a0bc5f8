#!/usr/bin/env bash
# What a warm checkpoint saves: a sampling run (a fast-forward, a warm-up, then a window in CYCLE)
# run whole, against the same window resumed from a checkpoint taken after the warm-up. Prints the
# host CPU seconds (user + system) and the peak resident memory of the saving run, the whole run
# and the resume, the median of N runs each, and the two ratios the resume is judged by: its time
# against the whole run's (at most 1.2) and its memory against the saving run's (at most 64 MB
# more). CPU time, not wall time, so that a loaded machine skews it less.
#
# Without arguments it measures two cases: the README's example (qsort_ints_be64, fast-forward
# 1,000,000, warm-up 200,000, window 100,000) and a pointer walk over 16 MB, larger than the L2
# (bench/programs/chase.c built with the cross compiler; fast-forward 9,000,000, warm-up
# 2,000,000, window 1,000), whose checkpoint holds the lines of a cache much larger than its
# warm-up touched. With arguments, the one case they give.
# Usage: bench/resume_cost.sh [program [fast-forward warm-up window [runs]]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARN_BUILD_DIR:-$top/build}
export QUARN_BUILD_DIR=$build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One run: "CPU-seconds peak-KB".
measure() {
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$top/scripts/run.sh" "$@" >/dev/null 2>"$work/err" ||
    { cat "$work/err" >&2; exit 1; }
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$work/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# One case: program fast-forward warm-up window runs.
compare() {
  local program=$1 ff=$2 warm=$3 window=$4 runs=$5 save cpu kb
  rm -rf "$work/checkpoint"
  save=$(measure --mode cycle --fast-forward "$ff" --warmup "$warm" --save "$work/checkpoint" "$program")
  local whole_cpu=() resume_cpu=() resume_kb=()
  for _ in $(seq "$runs"); do
    read -r cpu _ < <(measure --mode cycle --fast-forward "$ff" --warmup "$warm" --detail "$window" --stats - "$program")
    whole_cpu+=("$cpu")
    read -r cpu kb < <(measure --mode cycle --resume "$work/checkpoint" --detail "$window" --stats - "$program")
    resume_cpu+=("$cpu") resume_kb+=("$kb")
  done
  local whole resume resume_peak save_cpu save_kb
  whole=$(printf '%s\n' "${whole_cpu[@]}" | median)
  resume=$(printf '%s\n' "${resume_cpu[@]}" | median)
  resume_peak=$(printf '%s\n' "${resume_kb[@]}" | median)
  read -r save_cpu save_kb <<<"$save"
  printf '%s (fast-forward %s, warm-up %s, window %s; medians of %s runs)\n' "$(basename "$program")" "$ff" "$warm" "$window" "$runs"
  printf '  saving run:  %6.2f s CPU  %7d KB peak\n' "$save_cpu" "$save_kb"
  printf '  whole run:   %6.2f s CPU\n' "$whole"
  printf '  resume:      %6.2f s CPU  %7d KB peak\n' "$resume" "$resume_peak"
  awk -v r="$resume" -v w="$whole" -v k="$resume_peak" -v s="$save_kb" 'BEGIN {
    printf "  resume / whole run: %.2f (goal <= 1.20)\n", r / w
    printf "  resume peak - saving peak: %+d MB (goal <= +64)\n", (k - s) / 1024 }'
}
if [ $# -gt 0 ]; then
  compare "$1" "${2:-1000000}" "${3:-200000}" "${4:-100000}" "${5:-3}"
  exit 0
fi
compare "$build/tests/guest/qsort_ints_be64" 1000000 200000 100000 3
cc=powerpc64-linux-gnu-gcc
if ! command -v "$cc" >/dev/null; then
  echo "resume_cost.sh: $cc is not installed (scripts/setup.sh installs it): the walk is not measured" >&2
  exit 1
fi
"$cc" -static -O2 -DCHASE_BYTES='(16u << 20)' -DCHASE_STEPS=20000000 -o "$work/walk16m" "$top/bench/programs/chase.c"
compare "$work/walk16m" 9000000 2000000 1000 3
