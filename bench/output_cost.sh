#!/usr/bin/env bash
# What a program's output costs: bench/programs/output_lines.c, built here with -O2 -static, writes
# 2 kB and then 2 MB to standard output through stdio (lines of 64 bytes), run through
# scripts/run.sh with standard output to a file, in each mode. The runs alternate (every build, mode
# and size once, then again), each pinned with taskset to one host processor; the table gives the
# medians of the processor seconds (user and system, start-up included) and of the wall seconds,
# and the summary the 2 MB run of each build and mode as a multiple of its 2 kB run (the output's
# cost over the start-up and the program's own work).
# Then what a booted system's console output costs: the guest program terminal_echo_le64 (built
# with the tests, tests/guest/terminal_echo.c), booted with examples/boot_linux.tcl -e, writes
# QUARN_BENCH_CONSOLE_BYTES (default 5000000) bytes in lines of 64 to the console one byte a call,
# through RTAS put-term-char (as a kernel's console driver does) and through the support call's
# console write, standard output to a file; the table gives the medians of the processor and wall
# seconds and, where strace is installed, the host write calls of one more run.
# QUARN_BENCH_MODES (default "turbo simple"), QUARN_BENCH_RUNS (default 5), QUARN_BENCH_CPUS (the
# first of them pins every run; default the first processor this process may use),
# QUARN_BENCH_BASELINE: the build folder of another quarn (an older build) whose runs alternate
# with this build's, its rows marked build=baseline (the console part uses this build's guest
# program for both).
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
# note_times CPU WALL ROW REAL USER SYSTEM: adds a run's processor seconds (user and system) and
# wall seconds to the row's lists in the arrays named CPU and WALL.
note_times() {
  local -n cpu=$1 wall=$2
  cpu[$3]+=" $(echo "$5 $6" | awk '{ printf "%.3f", $1 + $2 }')"
  wall[$3]+=" $4"
}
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
    note_times cpu_times wall_times "$row" "$real" "$user" "$system"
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

# The booted system's console.
console_bytes=${QUARN_BENCH_CONSOLE_BYTES:-5000000}
image=$build/tests/guest/terminal_echo_le64
if [ ! -f "$image" ]; then
  echo "output_cost: no $image (build the tests): the console part is left out"
  exit $status
fi
console_rows=()
for label in "${labels[@]}"; do
  for path in put say; do console_rows+=("$label $path"); done
done
# console_run LABEL PATH: one run, its stdout in console.txt, its last line of stderr in console.err.
console_run() {
  printf '%s %s\nquit\n' "$2" "$console_bytes" >console.in
  timeout -s KILL "$limit" taskset -c "$cpu1" "${folder[$1]}/quarn" -e -T "$limit" -- \
    "$top/examples/boot_linux.tcl" "$image" <console.in >console.txt 2>console.err
}
declare -A console_cpu console_wall console_writes
for ((i = 0; i < runs; i++)); do
  for row in "${console_rows[@]}"; do
    read -r label path <<<"$row"
    read -r real user system < <({ time console_run "$label" "$path" || true; } 2>&1)
    if ! grep -q "stopped: RTAS;" console.err || [ "$(stat -c %s console.txt)" -lt "$console_bytes" ]; then
      echo "output_cost: build=$label console=$path failed: $(tail -1 console.err)"
      status=1
    fi
    note_times console_cpu console_wall "$row" "$real" "$user" "$system"
  done
done
if command -v strace >/dev/null; then
  for row in "${console_rows[@]}"; do
    read -r label path <<<"$row"
    printf '%s %s\nquit\n' "$path" "$console_bytes" >console.in
    strace -f -c -e trace=write -o strace.txt "${folder[$label]}/quarn" -e -T "$limit" -- \
      "$top/examples/boot_linux.tcl" "$image" <console.in >console.txt 2>console.err || true
    console_writes[$row]=$(awk '$NF == "write" { print $4 }' strace.txt)
  done
fi
echo "console output, $console_bytes bytes one byte a call (put: RTAS put-term-char, say: the support call):"
printf '%-9s %-5s %10s %10s %12s   %s\n' build path cpu_s wall_s host_writes cpu_runs
for row in "${console_rows[@]}"; do
  printf '%-9s %-5s %10s %10s %12s  %s\n' $row "$(median <<<"${console_cpu[$row]}")" \
    "$(median <<<"${console_wall[$row]}")" "${console_writes[$row]:--}" "${console_cpu[$row]}"
done
exit $status
