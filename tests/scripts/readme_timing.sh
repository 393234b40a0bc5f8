#!/usr/bin/env bash
# Runs each line of the README's "Timing a program" example as the README shows it, in one shell,
# from a scratch directory that stands for the top of the tree (scripts/ and examples/ linked, the
# build linked as build-dev/), and checks what each run promises: status 0, the program's output
# alone on standard output (nothing for a window of --detail that ends before the program prints),
# the statistics in the file or on standard error, the checkpoint with its caches compressed, the
# trace and the reader's lines, a window measured from a checkpoint with the statistics of the same
# window measured without stopping, and one with another branch predictor that differs. Nothing is
# left at the top of the tree. Then installs into a scratch prefix and runs a program with the
# installed runner (its last 420,000 instructions in CYCLE, after a fast-forward).
set -u
top=$1; build=$2; work=$3
rm -rf "$work"; mkdir -p "$work/tmp"; cd "$work" || exit 2
ln -s "$top/scripts" scripts; ln -s "$top/examples" examples; ln -s "$build" build-dev
# The example's temporary folder goes into the scratch directory.
export TMPDIR=$work/tmp
fail=0
expected="qsort: sorted=1 first=-4189364 last=12577823 sum=331b826a40597115"
mapfile -t lines < <(sed -n '/^## Timing a program/,/^## /p' "$top/README.md" | sed -n '0,/^    \$/{/^    [^ ]/s/^    //p}')
[ ${#lines[@]} -ge 8 ] || { echo "the README shows ${#lines[@]} lines"; exit 1; }
for line in "${lines[@]}"; do
  eval "$line" >out.txt 2>err.txt
  status=$?
  problem=""
  [ $status -eq 0 ] || problem="status $status"
  case $line in
    scripts/run.sh*--save*)
      # shellcheck disable=SC2154 # $out comes from the README's own lines
      [ -s "$out/checkpoint/registers" ] || problem="$problem, no checkpoint"
      size=$(stat -c %s "$out/checkpoint/caches.gz" 2>/dev/null || echo none)
      [ "$size" != none ] && [ "$size" -lt $((64 << 10)) ] || problem="$problem, caches.gz of $size bytes" ;;
    scripts/run.sh*--detail*) [ ! -s out.txt ] || problem="$problem, standard output <$(cat out.txt)>" ;;
    scripts/run.sh*) [ "$(cat out.txt)" = "$expected" ] || problem="$problem, standard output <$(cat out.txt)>" ;;
    *quarn-itrace*) [ "$(grep -c '^0x' out.txt)" -gt 1000 ] || problem="$problem, $(wc -l <out.txt) lines" ;;
  esac
  case $line in
    *"--stats -"*) grep -q '^instructions [0-9]' err.txt || problem="$problem, no statistics on standard error" ;;
    *"--stats "*stats.txt*) grep -q '^ipc [0-9.]' "$out/stats.txt" || problem="$problem, no ipc in stats.txt" ;;
  esac
  # The window measured from the checkpoint and the one measured without stopping; another
  # predictor's differs.
  case $line in
    *--config*--resume*--detail*)
      if [ -z "${window:-}" ] || diff <(grep -v '^#' "$window") <(grep -v '^#' err.txt) >/dev/null; then
        problem="$problem, the statistics of the checkpoint's own settings"
      fi ;;
    *--resume*--detail*)
      if [ -z "${window:-}" ] || ! diff <(grep -v '^#' "$window") <(grep -v '^#' err.txt) >/dev/null; then
        problem="$problem, statistics other than the uninterrupted window's"
      fi ;;
    *--warmup*--detail*--stats\ -*) cp err.txt window.txt; window=window.txt ;;
  esac
  case $line in
    *--mode\ cycle*--stats*) grep -q '^branch_mispredictions [0-9]' err.txt "$out/stats.txt" 2>/dev/null || problem="$problem, no mispredictions" ;;
  esac
  if [ -n "$problem" ]; then
    echo "FAIL: $line: ${problem#, }"; cat err.txt; fail=1
  else
    echo "ok: $line"
  fi
done
# The top of the tree holds what it held, and the results are where the example put them.
left=$(ls -A | grep -v -x -e scripts -e examples -e build-dev -e tmp -e out.txt -e err.txt -e window.txt)
if [ -n "$left" ]; then
  echo "FAIL: the example wrote into the top of the tree: $left"; fail=1
fi

# The installation the README describes, and a program run with it.
prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >install.txt 2>&1; then
  echo "FAIL: cmake --install"; cat install.txt; fail=1
else
  out=$("$prefix/bin/quarn-run" --mode cycle --fast-forward 1000000 --stats - "$build/tests/guest/qsort_ints_be64" 2>err.txt)
  status=$?
  if [ $status -ne 0 ] || [ "$out" != "$expected" ] || ! grep -q '^ipc [0-9.]' err.txt; then
    echo "FAIL: the installed quarn-run: status $status <$out>"; cat err.txt; fail=1
  else
    echo "ok: installed quarn-run"
  fi
fi
rm -rf "$prefix" "$work/tmp"
exit $fail
