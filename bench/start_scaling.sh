# shellcheck shell=sh
# Shared by the benchmarks that time one standalone run of the freestanding hello program against
# a count (bench/startup_environment.sh: variables in the environment; bench/runner_arguments.sh:
# the program's arguments). Sourced after NAME is set: finds the build and the program, and
# offers "now" and "report COUNT NANOSECONDS", which prints the seconds of the run and, after the
# first count, the microseconds each unit added over it.
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARN_BUILD_DIR:-$top/build}
program=$build/tests/guest/hello_sc_be64
if [ ! -x "$build/quarn" ] || [ ! -f "$program" ]; then
  echo "$NAME: build quarn and the guest programs first (scripts/build.sh)" >&2
  exit 1
fi
now() { date +%s%N; }
first_count=
first_time=
report() {
  seconds=$(echo "$2" | awk '{ printf "%.3f", $1 / 1e9 }')
  if [ -z "$first_count" ]; then
    first_count=$1
    first_time=$2
    echo "$NAME: $UNITS=$1 seconds=$seconds"
  else
    per=$(echo "$2 $first_time $1 $first_count" | awk '{ printf "%.2f", ($1 - $2) / 1e3 / ($3 - $4) }')
    echo "$NAME: $UNITS=$1 seconds=$seconds us_per_added_$UNIT=$per"
  fi
}
