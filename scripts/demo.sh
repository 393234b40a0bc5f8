#!/usr/bin/env bash
# Builds only what the demo runs, the quarn program and the hello-world PowerPC program, in the
# developer build (build-dev/, or $QUARN_BUILD_DIR: no link-time optimisation, which a few
# instructions do not repay), and runs the simulator on a start-up script from examples/. Without an
# argument it runs the statically linked hello-world program (examples/hello_standalone.tcl) when the
# cross compiler built it, else examples/hello.tcl. scripts/test.sh then builds the rest of this build,
# tests included, and runs the tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARN_BUILD_DIR:-$top/build-dev}
# The packages for building only: the kernel the boot tests need is fetched by scripts/test.sh.
if [ ! -f "$build/build.ninja" ]; then
  "$top/scripts/setup.sh" --build
fi
# Configures the build first, so that the guest program's target can be asked for: it exists only when
# a PowerPC cross compiler was found.
QUARN_BUILD_DIR=$build "$top/scripts/build.sh" --dev quarn
if ninja -C "$build" -t query guest_hello_glibc_be64 >/dev/null 2>&1; then
  QUARN_BUILD_DIR=$build "$top/scripts/build.sh" --dev guest_hello_glibc_be64
fi
script=${1:-}
if [ -z "$script" ]; then
  program=$build/tests/guest/hello_glibc_be64
  if [ -f "$program" ]; then
    export QUARN_PROGRAM=$program
    script=$top/examples/hello_standalone.tcl
  else
    script=$top/examples/hello.tcl
  fi
fi
cd "$(dirname "$script")"
exec "$build/quarn" -n -f "$(basename "$script")" </dev/null
