#!/usr/bin/env bash
# What a program's output costs: bench/programs/output_lines.c, built here with -O2 -static, writes
# 2 kB and then 2 MB to standard output through stdio (lines of 64 bytes), run through
# scripts/run.sh with standard output to a file, in each mode. The runs alternate (every build, mode
# and size once, then again), each pinned with taskset to one host processor; the table gives the
# medians of the processor seconds (user and system, start-up included) and of the wall seconds,
# and the summary the 2 MB run of each build and mode as a multiple of its 2 kB run (the output's
# cost over the start-up and the program's own work).
# QUARN_BENCH_MODES (default "turbo simple"), QUARN_BENCH_RUNS (default 5), QUARN_BENCH_CPUS (the
# first of them pins every run; default the first processor this process may use),
# QUARN_BENCH_BASELINE: the build folder of another quarn (an older build) whose runs alternate
# with this build's, its rows marked build=baseline.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
read -r -a modes <<<"${QUARN_BENCH_MODES:-turbo simple}"
runs=${QUARN_BENCH_RUNS:-5}
sizes=(2048 2097152)
source "$top/bench/guest_bench_setup.sh"
guest_bench_setup output_cost
cpu1=${cpus%%,*}
"$cc" -O2 -static -o output_lines "$top/bench/programs/output_lines.c"

declare -A folder
folder[current]=$build
labels=(current)
if [ -n "${QUARN_BENCH_BASELINE:-}" ]; then
  folder[baseline]=$(realpath -m "$QUARN_BENCH_BASELINE")
  labels=(baseline current)
fi
rows=()
for label in "${labels[@]}"; do
  for mode in "${modes[@]}"; do
    for size in "${sizes[@]}"; do rows+=("$label $mode $size"); done
  done
done

declare -A cpu_times wall_times
status=0
TIMEFORMAT='%R %U %S'
for ((i = 0; i < runs; i++)); do
  for row in "${rows[@]}"; do
    read -r label mode size <<<"$row"
    read -r real user system < <({ time QUARN_BUILD_DIR=${folder[$label]} timeout -s KILL "$limit" \
      taskset -c "$cpu1" "$top/scripts/run.sh" --mode "$mode" ./output_lines "$size" \
      </dev/null >out.txt 2>err.txt || true; } 2>&1)
    if ! grep -q "^output_lines $size\$" err.txt || [ "$(stat -c %s out.txt)" != "$size" ]; then
      echo "output_cost: build=$label mode=$mode bytes=$size failed: $(tail -1 err.txt)"
      status=1
    fi
    cpu_times[$row]+=" $(echo "$user $system" | awk '{ printf "%.3f", $1 + $2 }')"
    wall_times[$row]+=" $real"
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
declare -A cpu_median
printf '%-9s %-7s %8s %10s %10s   %s\n' build mode bytes cpu_s wall_s cpu_runs
for row in "${rows[@]}"; do
  cpu_median[$row]=$(median <<<"${cpu_times[$row]}")
  printf '%-9s %-7s %8s %10s %10s  %s\n' $row "${cpu_median[$row]}" "$(median <<<"${wall_times[$row]}")" \
    "${cpu_times[$row]}"
done
echo "2 MB against 2 kB (median processor seconds):"
for label in "${labels[@]}"; do
  for mode in "${modes[@]}"; do
    echo "  build=$label mode=$mode: $(echo "${cpu_median["$label $mode ${sizes[1]}"]} ${cpu_median["$label $mode ${sizes[0]}"]}" |
      awk '{ printf "%.2fx", $1 / ($2 > 0.005 ? $2 : 0.005) }')"
  done
done
exit $status
