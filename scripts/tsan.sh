#!/usr/bin/env bash
# Builds quarn with ThreadSanitizer in build-tsan/ (or $QUARN_TSAN_BUILD_DIR) and runs the tests of
# the parallel translation mode under it: the unit tests of its tasks, lists, locks, workers,
# reservations and engine, the kernel's job switching they run on, and the script tests of the mode
# (the two- and four-thread lwarx/stwcx. counter in every engine, tracing in PTURBO). Every report
# is written to build-tsan/tsan-logs/; the run fails when a test fails or any report was written.
# Usage: scripts/tsan.sh [ctest-regex]      the parallel mode's tests (or those matching the regex)
#        scripts/tsan.sh --all [ctest-regex] builds everything and runs the whole suite (or the match)
# QUARN_TSAN_JOBS caps the parallelism (default 3; with --all 5 for the build and 4 for ctest).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARN_TSAN_BUILD_DIR:-$top/build-tsan}
all=0
if [ "${1:-}" = --all ]; then
  all=1
  shift
fi
if [ $all = 1 ]; then
  build_jobs=${QUARN_TSAN_JOBS:-5}
  jobs=${QUARN_TSAN_JOBS:-4}
  tests=${1:-.}
else
  build_jobs=${QUARN_TSAN_JOBS:-3}
  jobs=$build_jobs
  tests=${1:-'^(Pturbo|Ptask|ReservationProtocol|TurboRunAccounting|JobTest|e2e\.guest_pturbo_mode|e2e\.guest_trace_pturbo)'}
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_TSAN=ON
fi
# Without --all only what the parallel mode's tests need: the simulator, the unit-test programs of
# the translator and the kernel, the guest programs and the plug-ins the script tests load.
if [ $all = 1 ]; then
  cmake --build "$build" -j "$build_jobs"
else
  cmake --build "$build" -j "$build_jobs" --target quarn translator_test kernel_test guest_programs \
    trc_recorder test_plugin_normal
fi
logs=$build/tsan-logs
rm -rf "$logs"
mkdir -p "$logs"
export TSAN_OPTIONS="log_path=$logs/report second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# Death tests start their child afresh: in a forked child the sanitizer reported races between a
# job's fiber and the fiber that created it, which run on one thread; a fresh child reports none.
export GTEST_DEATH_TEST_STYLE=threadsafe
cd "$build"
status=0
ctest --output-on-failure -j "$jobs" -R "$tests" || status=1
if compgen -G "$logs/report*" >/dev/null; then
  echo "tsan: ThreadSanitizer reports:" >&2
  for f in "$logs"/report*; do
    echo "==> $f" >&2
    cat "$f" >&2
  done
  status=1
fi
exit $status
