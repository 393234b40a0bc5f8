#!/usr/bin/env bash
# Runs a test script of quarn that ends with a verdict line: quarn -r -o sim.log -f SCRIPT in a
# scratch directory; passes when the script's last line starts with VERDICT. The cross-mode
# comparison (tests/scripts/cross_mode.tcl, "all engines agree") and the mode-switch scripts
# (tests/scripts/mode_switch.tcl and tests/fuzz/mode_schedules.tcl, "all switches exact") use it.
set -u
quarn=$1; script=$2; work=$3; verdict=$4
rm -rf "$work"; mkdir -p "$work"
cd "$work" || exit 2
"$quarn" -r -o sim.log -f "$script" </dev/null >stdout 2>stderr
status=$?
cat stdout
if [[ $status -ne 0 || "$(tail -n 1 stdout)" != "$verdict"* ]]; then
  echo "---- exit status $status; stderr ----"; cat stderr
  echo "---- sim.log (last 40 lines) ----"; tail -n 40 sim.log
  exit 1
fi
