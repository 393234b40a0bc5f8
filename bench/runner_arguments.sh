#!/bin/sh
# The runner against the number of the program's arguments: scripts/run.sh runs the freestanding
# hello program (it prints a line and exits, its arguments unread) with 0, 10,000 and 100,000
# arguments (QUARN_BENCH_COUNTS chooses the counts) and prints, for each count, the seconds of one
# run and the microseconds each argument added over the smallest count. A cost that stays near
# constant per argument is linear; at 100,000 a run should take about what a quarn start takes.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARN_BUILD_DIR:-$top/build}
program=$build/tests/guest/hello_sc_be64
if [ ! -x "$build/quarn" ] || [ ! -f "$program" ]; then
  echo "runner_arguments: build quarn and the guest programs first (scripts/build.sh)" >&2
  exit 1
fi
now() { date +%s%N; }
first_count=
first_time=
for count in ${QUARN_BENCH_COUNTS:-0 10000 100000}; do
  elapsed=$(
    # One split of awk's words: a list grown a word at a time would cost this shell quadratic time.
    # shellcheck disable=SC2046
    set -- $(awk -v n="$count" 'BEGIN { for (i = 0; i < n; i++) print i }')
    start=$(now)
    QUARN_BUILD_DIR=$build "$top/scripts/run.sh" "$program" "$@" >/dev/null
    echo $(($(now) - start))
  )
  seconds=$(echo "$elapsed" | awk '{ printf "%.3f", $1 / 1e9 }')
  if [ -z "$first_count" ]; then
    first_count=$count
    first_time=$elapsed
    echo "runner-arguments: arguments=$count seconds=$seconds"
  else
    per=$(echo "$elapsed $first_time $count $first_count" | awk '{ printf "%.2f", ($1 - $2) / 1e3 / ($3 - $4) }')
    echo "runner-arguments: arguments=$count seconds=$seconds us_per_added_argument=$per"
  fi
done
