#!/bin/sh
# The start-up of a standalone run against the size of the host environment: scripts/run.sh runs
# the freestanding hello program (it prints a line and exits) with 1,000, 10,000 and 30,000 extra
# variables in the environment (QUARN_BENCH_COUNTS chooses the counts) and prints, for each count,
# the seconds of one run and the microseconds each variable added over the smallest count. A cost
# that stays near constant per variable is linear. POSIX shell: the variables are made by the
# shell that runs the program, whose own time must not grow faster than they do.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARN_BUILD_DIR:-$top/build}
program=$build/tests/guest/hello_sc_be64
if [ ! -x "$build/quarn" ] || [ ! -f "$program" ]; then
  echo "startup_environment: build quarn and the guest programs first (scripts/build.sh)" >&2
  exit 1
fi
now() { date +%s%N; }
first_count=
first_time=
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
  seconds=$(echo "$elapsed" | awk '{ printf "%.3f", $1 / 1e9 }')
  if [ -z "$first_count" ]; then
    first_count=$count
    first_time=$elapsed
    echo "startup-environment: variables=$count seconds=$seconds"
  else
    per=$(echo "$elapsed $first_time $count $first_count" | awk '{ printf "%.2f", ($1 - $2) / 1e3 / ($3 - $4) }')
    echo "startup-environment: variables=$count seconds=$seconds us_per_added_variable=$per"
  fi
done
