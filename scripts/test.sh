#!/usr/bin/env bash
# Sets up the machine, builds quarn and runs every test, with $QUARN_JOBS jobs (default: the
# number of processors) for the build and the tests alike.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh"
build=${QUARN_BUILD_DIR:-$top/build}
jobs=${QUARN_JOBS:-$(nproc 2>/dev/null || echo 2)}
cd "$build"
ctest --output-on-failure -j "$jobs"
