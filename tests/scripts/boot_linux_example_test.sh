#!/usr/bin/env bash
# The boot example's (examples/boot_linux.tcl) own behaviour, with a kernel image that only loops
# (tests/guest/kernel_stub.S), no distribution's kernel needed: machine shapes it refuses before
# anything runs (status 2, a message naming the option), a shape of several chips and cores it
# builds, and a window that only the stop it waits for begins: a run stopped by SIGTERM before
# its window's count or console line ends there (status 1, its last line), in its own mode.
#
#   boot_linux_example_test.sh TOP QUARN STUB WORK
set -u
top=$1; quarn=$2; stub=$3; work=$4
rm -rf "$work"; mkdir -p "$work"; cd "$work" || exit 2
example=$top/examples/boot_linux.tcl
fail=0
problem() { echo "$1"; fail=1; }

# Shapes the machine cannot build: refused before the run, with the reason.
while IFS='|' read -r options wanted; do
  # shellcheck disable=SC2086
  "$quarn" -e -T 30 -- "$example" $options "$stub" </dev/null >out 2>err
  status=$?
  if [ $status -ne 2 ] || ! grep -q -- "$wanted" err || grep -q "vendor prefix" err; then
    problem "$options: status $status, wanted 2 and \"$wanted\" before the run: $(head -c 400 err)"
  fi
done <<'EOF'
--threads 16|--threads takes the threads of a core, 1, 2, 4 or 8, not 16
--threads 3|--threads takes the threads of a core, 1, 2, 4 or 8, not 3
--cores 0|--cores takes a count from 1, not "0"
--chips two|--chips takes a count from 1, not "two"
--chips 2 --cores 64 --threads 8|2 chips of 64 cores of 8 threads are 1024 processors: the machine holds at most 512
EOF

# run NAME OPTIONS...: runs the example on the stub in the background until its run has begun
# (its line naming the vendor prefix), then stops it with SIGTERM and waits for its end (at most 30
# seconds, then SIGKILL). Leaves the status in $status and the streams in NAME.out and NAME.err.
run() {
  local name=$1
  shift
  "$quarn" -e -T 60 -- "$example" "$@" "$stub" </dev/null >"$name.out" 2>"$name.err" &
  local pid=$! waited=0
  until grep -q "vendor prefix" "$name.err" || ! kill -0 $pid 2>/dev/null || [ $waited -ge 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  sleep 0.5
  kill -TERM $pid 2>/dev/null
  waited=0
  while kill -0 $pid 2>/dev/null && [ $waited -lt 300 ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  if kill -0 $pid 2>/dev/null; then
    kill -KILL $pid
    problem "$name: still running 30 s after SIGTERM"
  fi
  wait $pid
  status=$?
}

# A shape of two chips of two cores of two threads, its processors each given the kernel's HID0.
run shape --chips 2 --cores 2 --threads 2
[ $status -eq 1 ] || problem "shape: status $status, wanted 1: $(tail -n 3 shape.err)"
grep -q "^boot_linux: stopped: .* (TURBO, 8 threads: 2 chips of 2 cores of 2)\$" shape.err ||
  problem "shape: no last line for 8 threads: $(tail -n 3 shape.err)"

# Windows whose start the run never reaches: SIGTERM ends the run without the window.
for at in 1000000000000 "console:never printed"; do
  run window --window full:1000 --window-at "$at"
  [ $status -eq 1 ] || problem "window at $at: status $status, wanted 1"
  grep -q "^boot_linux: the run stopped before its window began\$" window.err ||
    problem "window at $at: no line saying the run stopped before its window"
  grep -q "^boot_linux: window in" window.err && problem "window at $at: the window ran after SIGTERM"
  grep -q "^boot_linux: stopped: .* (TURBO, 1 thread)\$" window.err ||
    problem "window at $at: no last line: $(tail -n 3 window.err)"
done

if [ $fail -ne 0 ]; then
  exit 1
fi
echo "shapes refused before the run, a shape of 2x2x2 built, windows not begun by SIGTERM"
