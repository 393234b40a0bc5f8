#!/bin/sh
# The runner against the number of the program's arguments: scripts/run.sh runs the freestanding
# hello program (it prints a line and exits, its arguments unread) with 0, 10,000 and 100,000
# arguments (QUARN_BENCH_COUNTS chooses the counts) and prints, for each count, the seconds of one
# run and the microseconds each argument added over the smallest count. A cost that stays near
# constant per argument is linear; at 100,000 a run should take about what a quarn start takes.
set -eu
NAME=runner-arguments UNITS=arguments UNIT=argument
# shellcheck source=bench/start_scaling.sh
. "$(dirname "$0")/start_scaling.sh"
for count in ${QUARN_BENCH_COUNTS:-0 10000 100000}; do
  elapsed=$(
    # One split of awk's words: a list grown a word at a time would cost this shell quadratic time.
    # shellcheck disable=SC2046
    set -- $(awk -v n="$count" 'BEGIN { for (i = 0; i < n; i++) print i }')
    start=$(now)
    QUARN_BUILD_DIR=$build "$top/scripts/run.sh" "$program" "$@" >/dev/null
    echo $(($(now) - start))
  )
  report "$count" "$elapsed"
done
