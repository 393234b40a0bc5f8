#!/usr/bin/env bash
# A long PTURBO run: the bytecode interpreter (bench/programs/bytecode.c) built with a larger outer
# count so that it runs well past 6*10^9 instructions in one translated stretch, run to its end in
# TURBO and in PTURBO, both byte orders. Each run must end with the program's exit and the same
# output and instruction count in both modes; the script prints one line per run and fails when a
# run stops early (for example "No activity in 3 secs") or the modes disagree.
# Usage: bench/pturbo_long_run.sh [outer-count]; the default 20000 gives about 10^10 instructions.
# QUARN_BENCH_MODES chooses the modes (default "turbo pturbo").
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARN_BUILD_DIR:-$top/build}
outer=${1:-20000}
read -r -a modes <<<"${QUARN_BENCH_MODES:-turbo pturbo}"
if [ ! -x "$build/quarn" ]; then
  echo "pturbo_long_run: build quarn first (scripts/build.sh)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cat >run.tcl <<'TCL'
fconfigure stdout -buffering line
define dup myrrin long
long config standalone_app on
long config memory_size 512M
define machine long m1
m1 load elf $env(QUARN_BENCH_PROGRAM)
m1 mode $env(QUARN_BENCH_MODE)
set start [clock microseconds]
m1 go
set seconds [expr {max(1, [clock microseconds] - $start) / 1e6}]
puts [format "long-run: instructions=%s cycles=%s seconds=%.1f" [m1 display instruction_count] \
          [m1 display cycles] $seconds]
m1 quit
TCL
status=0
for order in be le; do
  cc=powerpc64-linux-gnu-gcc
  [ "$order" = le ] && cc=powerpc64le-linux-gnu-gcc
  if ! command -v "$cc" >/dev/null; then
    echo "pturbo_long_run: skipped $order ($cc not installed)"
    continue
  fi
  "$cc" -O2 -static -DBYTECODE_OUTER="$outer" -o "bytecode_$order" "$top/bench/programs/bytecode.c"
  reference=
  for mode in "${modes[@]}"; do
    QUARN_BENCH_PROGRAM="$work/bytecode_$order" QUARN_BENCH_MODE=$mode "$build/quarn" -r -f run.tcl \
      </dev/null >"$mode.log" 2>&1 || true
    output=$(grep -E '^[0-9]+: bytecode ' "$mode.log" | sed 's/^[0-9]*: //' || true)
    stop=$(grep -o 'Execution stopped: [^,]*' "$mode.log" | tail -1 || true)
    result=$(grep '^long-run:' "$mode.log" | sed 's/^long-run: //' || true)
    echo "pturbo-long-run: order=$order mode=$mode ${result:-no result} output=\"$output\" stop=\"$stop\""
    if [ "$stop" != "Execution stopped: exit syscall" ] || [ -z "$output" ]; then
      status=1
      continue
    fi
    this="$output ${result%% cycles=*}"
    if [ -z "$reference" ]; then
      reference=$this
    elif [ "$this" != "$reference" ]; then
      echo "pturbo_long_run: $order: $mode disagrees with ${modes[0]}" >&2
      status=1
    fi
  done
done
exit $status
