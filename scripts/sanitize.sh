#!/usr/bin/env bash
# Builds quarn with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/ (or
# $QUARN_ASAN_BUILD_DIR) and runs the whole test suite under them. Every report halts the process
# that made it with a stack trace; reports are also written to build-asan/sanitizer-logs/, so a
# report from a child process whose status a test ignores still fails this script.
#
#   scripts/sanitize.sh [-j N] [ctest arguments...]
#
# Arguments after the options go to ctest (for example -R e2e. to run a subset).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARN_ASAN_BUILD_DIR:-$top/build-asan}
jobs=$(nproc 2>/dev/null || echo 2)
if [ "${1-}" = "-j" ]; then
  jobs=$2
  shift 2
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_SANITIZE=ON
fi
cmake --build "$build" -j "$jobs"

logs=$build/sanitizer-logs
rm -rf "$logs"
mkdir -p "$logs"
# Exit status 86 marks a sanitizer stop, distinct from the statuses the tests expect of quarn.
common="halt_on_error=1:abort_on_error=0:exitcode=86:print_stacktrace=1:log_path=$logs/report"
# No strict_string_checks: it makes every string interceptor scan its whole argument, which turns
# Tcl's splitting of a multi-megabyte text (the trace comparisons) quadratic.
export ASAN_OPTIONS="$common:detect_leaks=1:check_initialization_order=1:strict_init_order=1:suppressions=$top/scripts/sanitize.supp"
export UBSAN_OPTIONS="$common:report_error_type=1"
export LSAN_OPTIONS="suppressions=$top/scripts/sanitize.supp:print_suppressions=0"

cd "$build"
status=0
ctest --output-on-failure -j "$jobs" "$@" || status=$?

# Only reports fail the run: the address sanitizer also writes a warning to the log when a job's
# stack switch crosses stacks, which reports nothing.
reports=$(grep -l -E 'ERROR: [A-Za-z]+Sanitizer|runtime error:' "$logs"/report.* 2>/dev/null || true)
if [ -n "$reports" ]; then
  echo "==== sanitizer reports ===="
  for f in $reports; do
    echo "---- $f"
    cat "$f"
  done
  status=1
fi
# Some undefined-behaviour reports reach the test's own output rather than the log directory.
if grep -h -A8 'runtime error:' Testing/Temporary/LastTest*.log 2>/dev/null; then
  echo "==== undefined-behaviour reports in the test output (above) ===="
  status=1
fi
exit $status
