#!/bin/sh
# The start-up of a standalone run against the size of the host environment: scripts/run.sh runs
# the freestanding hello program (it prints a line and exits) with 1,000, 10,000 and 30,000 extra
# variables in the environment (QUARN_BENCH_COUNTS chooses the counts) and prints, for each count,
# the seconds of one run and the microseconds each variable added over the smallest count. A cost
# that stays near constant per variable is linear. POSIX shell: the variables are made by the
# shell that runs the program, whose own time must not grow faster than they do.
set -eu
NAME=startup-environment UNITS=variables UNIT=variable
# shellcheck source=bench/start_scaling.sh
. "$(dirname "$0")/start_scaling.sh"
for count in ${QUARN_BENCH_COUNTS:-1000 10000 30000}; do
  elapsed=$(
    i=0
    while [ "$i" -lt "$count" ]; do
      export "QUARN_BENCH_VARIABLE_$i=a value of some thirty characters"
      i=$((i + 1))
    done
    start=$(now)
    QUARN_BUILD_DIR=$build "$top/scripts/run.sh" "$program" >/dev/null
    echo $(($(now) - start))
  )
  report "$count" "$elapsed"
done
