#!/usr/bin/env bash
# Guest instructions per host second of the timed cache modes beside SIMPLE: the compute program
# (its accesses hit the L1) and the checksum program (a 1 MB array: L1 and L2 misses, castouts,
# dcbz and dcbst), each in SIMPLE, FULL and CACHE_ONLY, through bench/guest_ips.sh.
# Usage: bench/cache_modes_ips.sh; QUARN_BUILD_DIR names another build tree.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARN_BUILD_DIR:-$top/build}
for program in compute_be64 cache_checksum_be64; do
  QUARN_BENCH_MODES="simple full cache_only" "$top/bench/guest_ips.sh" "$build/tests/guest/$program" |
    grep -E '^guest-ips:'
done
