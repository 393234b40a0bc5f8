#!/usr/bin/env bash
# Runs a whole standalone program (default: the qsort program the build makes in build/tests/guest
# when a cross compiler exists) in SIMPLE and in CYCLE mode on a one-thread core and prints the
# simulated instructions per host second of each, side by side. Usage:
# bench/cycle_guest_ips.sh [program]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARN_BUILD_DIR:-$top/build}
QUARN_BENCH_MODES="simple cycle" exec "$top/bench/guest_ips.sh" "${1:-$build/tests/guest/qsort_ints_be64}"
