#!/usr/bin/env bash
# Configures (once) and builds quarn with Ninja.
#   scripts/build.sh [--dev] [-j N] [TARGET...]
# The released build (build/, or $QUARN_BUILD_DIR) links quarn with link-time optimisation; --dev
# builds into build-dev/ (or $QUARN_BUILD_DIR) without it, so that a change to one file relinks quarn
# in seconds. -j N (default $QUARN_JOBS, else the number of processors) bounds every job of the
# build, the link-time optimisation's included. Without a target everything is built, tests too.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dev=0
jobs=${QUARN_JOBS:-$(nproc 2>/dev/null || echo 2)}
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --dev) dev=1; shift ;;
    -j) [ $# -ge 2 ] || { echo "build.sh: -j needs a number" >&2; exit 2; }; jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    -h | --help) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 0 ;;
    -*) echo "build.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done
case $jobs in '' | *[!0-9]* | 0) echo "build.sh: -j needs a positive number, not '$jobs'" >&2; exit 2 ;; esac
if [ "$dev" = 1 ]; then
  build=${QUARN_BUILD_DIR:-$top/build-dev}
  options=(-DQUARN_LTO=OFF)
else
  build=${QUARN_BUILD_DIR:-$top/build}
  options=(-DQUARN_LTO_JOBS="$jobs")
fi
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
elif [ "$dev" = 0 ] && grep -q '^QUARN_LTO_JOBS:' "$build/CMakeCache.txt" &&
  ! grep -qx "QUARN_LTO_JOBS:STRING=$jobs" "$build/CMakeCache.txt"; then
  cmake "$build" -DQUARN_LTO_JOBS="$jobs" >/dev/null
fi
if [ ${#targets[@]} -gt 0 ]; then
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
else
  cmake --build "$build" -j "$jobs"
fi
