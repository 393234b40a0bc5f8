#!/usr/bin/env bash
# Runs each command of the README's "Timing a program" section as the README shows it, from a
# scratch directory that stands for the top of the tree (scripts/, examples/ and build/ linked),
# and checks what each promises: status 0, the program's output alone on standard output (nothing
# for a window of --detail that ends before the program prints), the statistics in the file or on
# standard error, the checkpoint, the trace and the reader's lines, and a window measured from a
# checkpoint with the statistics of the same window measured without stopping.
# Then installs into a scratch prefix and runs a program with the installed runner.
set -u
top=$1; build=$2; work=$3
rm -rf "$work"; mkdir -p "$work"; cd "$work" || exit 2
ln -s "$top/scripts" scripts; ln -s "$top/examples" examples; ln -s "$build" build
fail=0
expected="qsort: sorted=1 first=-4189364 last=12577823 sum=331b826a40597115"
mapfile -t commands < <(sed -n '/^## Timing a program/,/^## /p' "$top/README.md" | sed -n 's/^    \(\(scripts\|build\)\/.*\)$/\1/p')
[ ${#commands[@]} -ge 5 ] || { echo "the README shows ${#commands[@]} commands"; exit 1; }
for command in "${commands[@]}"; do
  eval "$command" >out.txt 2>err.txt
  status=$?
  problem=""
  [ $status -eq 0 ] || problem="status $status"
  case $command in
    scripts/run.sh*--save*) [ -s checkpoint/registers ] || problem="$problem, no checkpoint" ;;
    scripts/run.sh*--detail*) [ ! -s out.txt ] || problem="$problem, standard output <$(cat out.txt)>" ;;
    scripts/run.sh*) [ "$(cat out.txt)" = "$expected" ] || problem="$problem, standard output <$(cat out.txt)>" ;;
    build/quarn-itrace*) [ "$(grep -c '^0x' out.txt)" -gt 1000 ] || problem="$problem, $(wc -l <out.txt) lines" ;;
  esac
  case $command in
    *"--stats -"*) grep -q '^instructions [0-9]' err.txt || problem="$problem, no statistics on standard error" ;;
    *"--stats stats.txt"*) grep -q '^ipc [0-9.]' stats.txt || problem="$problem, no ipc in stats.txt" ;;
  esac
  # The window measured from the checkpoint and the one measured without stopping.
  case $command in
    *--resume*--detail*)
      if [ -z "${window:-}" ] || ! diff <(grep -v '^#' "$window") <(grep -v '^#' err.txt) >/dev/null; then
        problem="$problem, statistics other than the uninterrupted window's"
      fi ;;
    *--warmup*--detail*--stats\ -*) cp err.txt window.txt; window=window.txt ;;
  esac
  case $command in
    *--mode\ cycle*--stats*) grep -q '^branch_mispredictions [0-9]' err.txt stats.txt 2>/dev/null || problem="$problem, no mispredictions" ;;
  esac
  if [ -n "$problem" ]; then
    echo "FAIL: $command: ${problem#, }"; cat err.txt; fail=1
  else
    echo "ok: $command"
  fi
done

# The installation the README describes, and a program run with it.
prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >install.txt 2>&1; then
  echo "FAIL: cmake --install"; cat install.txt; fail=1
else
  out=$("$prefix/bin/quarn-run" --mode cycle --stats - "$build/tests/guest/qsort_ints_be64" 2>err.txt)
  status=$?
  if [ $status -ne 0 ] || [ "$out" != "$expected" ] || ! grep -q '^ipc [0-9.]' err.txt; then
    echo "FAIL: the installed quarn-run: status $status <$out>"; cat err.txt; fail=1
  else
    echo "ok: installed quarn-run"
  fi
fi
rm -rf "$prefix"
exit $fail
