#!/usr/bin/env bash
# Runs the cross-mode comparison of one guest program: quarn -r -o sim.log -f cross_mode.tcl in a
# scratch directory with QUARN_CROSS_PROGRAM set; passes when the script's last line starts with
# "all engines agree".
set -u
quarn=$1; program=$2; work=$3
rm -rf "$work"; mkdir -p "$work"
cp "$(dirname "$0")/cross_mode.tcl" "$work/"
cd "$work" || exit 2
QUARN_CROSS_PROGRAM=$program "$quarn" -r -o sim.log -f cross_mode.tcl </dev/null >stdout 2>stderr
status=$?
cat stdout
if [[ $status -ne 0 || "$(tail -n 1 stdout)" != "all engines agree"* ]]; then
  echo "---- exit status $status; stderr ----"; cat stderr
  echo "---- sim.log (last 40 lines) ----"; tail -n 40 sim.log
  exit 1
fi
