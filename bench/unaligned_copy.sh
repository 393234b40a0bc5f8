#!/usr/bin/env bash
# 16-byte copies at unaligned addresses against aligned ones: bench/programs/unaligned_copy.c (the
# copies of a compression library, 16-byte memcpy that the compiler makes lxvd2x/stxvd2x), built
# here with -O2 -mcpu=power8 -static in both byte orders and run through scripts/run.sh with its
# source and destination at offsets 0 0 (aligned) and 1 1, then 3 9, in each mode, for
# QUARN_BENCH_ROUNDS rounds of copies (default 10000, some 56 million instructions). The runs
# alternate (every build, order, mode and offset once, then again), each pinned with taskset to one host
# processor; the table gives the medians of the processor seconds (user and system, start-up
# included) and of the wall seconds, and the summary each unaligned row as a multiple of the
# aligned row of its build, order and mode.
# QUARN_BENCH_MODES (default "turbo pturbo fast simple"), QUARN_BENCH_ORDERS (default "be le"),
# QUARN_BENCH_RUNS (default 5), QUARN_BENCH_CPUS (the first of them pins every run; default the first
# processor this process may use), QUARN_BENCH_BASELINE: the build folder of another quarn (an
# older build) whose runs alternate with this build's, its rows marked build=baseline.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
read -r -a modes <<<"${QUARN_BENCH_MODES:-turbo pturbo fast simple}"
read -r -a orders <<<"${QUARN_BENCH_ORDERS:-be le}"
runs=${QUARN_BENCH_RUNS:-5}
rounds=${QUARN_BENCH_ROUNDS:-10000}
offsets=("0 0" "1 1" "3 9")
source "$top/bench/guest_bench_setup.sh"
guest_bench_setup unaligned_copy
cpu1=${cpus%%,*}
for order in "${orders[@]}"; do
  compiler=$cc
  [ "$order" = le ] && compiler=powerpc64le-linux-gnu-gcc
  "$compiler" -O2 -mcpu=power8 -static -o "copy_$order" "$top/bench/programs/unaligned_copy.c"
done

# The rows, in the order the runs alternate: "LABEL ORDER MODE FROM,TO", and each label's build.
declare -A folder
folder[current]=$build
labels=(current)
if [ -n "${QUARN_BENCH_BASELINE:-}" ]; then
  folder[baseline]=$(realpath -m "$QUARN_BENCH_BASELINE")
  labels=(baseline current)
fi
rows=()
for label in "${labels[@]}"; do
  for order in "${orders[@]}"; do
    for mode in "${modes[@]}"; do
      for pair in "${offsets[@]}"; do rows+=("$label $order $mode ${pair/ /,}"); done
    done
  done
done

declare -A cpu_times wall_times
status=0
TIMEFORMAT='%R %U %S'
for ((i = 0; i < runs; i++)); do
  for row in "${rows[@]}"; do
    read -r label order mode pair <<<"$row"
    read -r real user system < <({ time QUARN_BUILD_DIR=${folder[$label]} timeout -s KILL "$limit" \
      taskset -c "$cpu1" "$top/scripts/run.sh" --mode "$mode" "./copy_$order" ${pair/,/ } "$rounds" \
      </dev/null >out.txt 2>err.txt || true; } 2>&1)
    if ! grep -q '^unaligned_copy ' out.txt; then
      echo "unaligned_copy: build=$label order=$order mode=$mode offsets=$pair failed: $(tail -1 err.txt)"
      status=1
    fi
    cpu_times[$row]+=" $(echo "$user $system" | awk '{ printf "%.3f", $1 + $2 }')"
    wall_times[$row]+=" $real"
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A cpu_median
printf '%-9s %-5s %-7s %-7s %10s %10s   %s\n' build order mode offsets cpu_s wall_s cpu_runs
for row in "${rows[@]}"; do
  cpu_median[$row]=$(median <<<"${cpu_times[$row]}")
  printf '%-9s %-5s %-7s %-7s %10s %10s  %s\n' $row "${cpu_median[$row]}" "$(median <<<"${wall_times[$row]}")" \
    "${cpu_times[$row]}"
done
# Each build, order and mode on a line: its unaligned rows against its aligned one (the first).
echo "unaligned against aligned (median processor seconds):"
last=${offsets[-1]/ /,}
for row in "${rows[@]}"; do
  read -r label order mode pair <<<"$row"
  if [ "$pair" = 0,0 ]; then
    line="  build=$label order=$order mode=$mode:"
    aligned=${cpu_median[$row]}
    continue
  fi
  line+=" $pair=$(echo "${cpu_median[$row]} $aligned" | awk '{ printf "%.2fx", $1 / ($2 > 0.005 ? $2 : 0.005) }')"
  [ "$pair" = "$last" ] && echo "$line"
done
exit $status
