#!/usr/bin/env bash
# Sets up the machine, builds quarn and every test in the developer build (build-dev/, or
# $QUARN_BUILD_DIR: the build scripts/demo.sh makes, so that what the demo compiled is reused; the tests
# need no link-time optimisation) and runs every test, with $QUARN_JOBS jobs (default: the number of
# processors) for the build and the tests alike.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" --build
# The kernel and busybox of the boot tests are downloaded while the tests build.
"$top/scripts/setup.sh" --boot &
boot=$!
built=0
"$top/scripts/build.sh" --dev || built=$?
wait "$boot" || echo "test.sh: the kernel boot tests' packages could not be set up; those tests will be skipped" >&2
[ "$built" = 0 ] || exit "$built"
build=${QUARN_BUILD_DIR:-$top/build-dev}
jobs=${QUARN_JOBS:-$(nproc 2>/dev/null || echo 2)}
cd "$build"
ctest --output-on-failure -j "$jobs"
