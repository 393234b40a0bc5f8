#!/usr/bin/env bash
# Runs a mode-switch script (the table, tests/scripts/mode_switch.tcl, or the fuzz surface,
# tests/fuzz/mode_schedules.tcl): quarn -r -o sim.log -f SCRIPT in a scratch directory; passes when
# the script's last line starts with "all switches exact".
set -u
quarn=$1; script=$2; work=$3
rm -rf "$work"; mkdir -p "$work"
cd "$work" || exit 2
"$quarn" -r -o sim.log -f "$script" </dev/null >stdout 2>stderr
status=$?
cat stdout
if [[ $status -ne 0 || "$(tail -n 1 stdout)" != "all switches exact"* ]]; then
  echo "---- exit status $status; stderr ----"; cat stderr
  echo "---- sim.log (last 40 lines) ----"; tail -n 40 sim.log
  exit 1
fi
