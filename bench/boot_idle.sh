#!/usr/bin/env bash
# What an idle booted system costs the host: a distribution's kernel booted with
# examples/boot_linux.tcl, its /init (tests/scripts/boot_linux_init.sh) sleeping SECONDS of the
# kernel's clock (init_idle on the kernel's command line) before the power-off. Per MODE:THREADS
# row: the wall seconds the sleep took, quarn's processor seconds meanwhile (user and system, read
# from /proc at /init's two lines around the sleep) and their share of a processor, the median of
# some rounds; the kernel's clock over the sleep shows it kept the host's pace.
# Usage: bench/boot_idle.sh [MODE:THREADS...] (default turbo:1 turbo:2 pturbo:2). QUARN_BENCH_ROUNDS
# (default 3), QUARN_IDLE_SECONDS (default 30), QUARN_BUILD_DIR (default build/). The packages come
# from scripts/fetch_boot_packages.sh's cache.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(turbo:1 turbo:2 pturbo:2)
rounds=${QUARN_BENCH_ROUNDS:-3}
idle=${QUARN_IDLE_SECONDS:-30}
bench=boot_idle
source "$top/bench/boot_setup.sh"
echo "kernel: $(basename "$kernel_deb"); /init sleeps $idle s; $rounds rounds; host: $(nproc) processors," \
  "load $(cut -d' ' -f1 /proc/loadavg)"

ticks=$(getconf CLK_TCK)
# Processor ticks (user and system) of process PID.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Waits until the console holds TEXT while PID lives; false when it ended first.
wait_for() {
  while ! grep -q "$2" out.txt 2>/dev/null; do
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
}

printf '%-8s %7s %9s %9s %7s %14s\n' mode threads idle_s cpu_s share kernel_clock_s
for row in "${rows[@]}"; do
  mode=${row%%:*} threads=${row##*:}
  walls=() cpus=() clocks=()
  for ((round = 1; round <= rounds; round++)); do
    "$build/quarn" -e -- "$top/examples/boot_linux.tcl" --mode "$mode" --threads "$threads" \
      --bootargs "console=hvc0 init_idle=$idle" --initramfs initramfs.gz "$vmlinux" </dev/null >out.txt 2>err.txt &
    pid=$!
    if wait_for $pid "init: uptime before idling"; then
      a=$(cpu_ticks $pid) t0=$(date +%s.%N)
      if wait_for $pid "init: uptime after idling"; then
        b=$(cpu_ticks $pid) t1=$(date +%s.%N)
        walls+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')")
        cpus+=("$(awk -v a="$a" -v b="$b" -v t="$ticks" 'BEGIN { printf "%.2f", (b - a) / t }')")
        clocks+=("$(sed -n 's/^init: uptime \(before\|after\) idling: //p' out.txt | awk 'NR == 1 { a = $1 } NR == 2 { printf "%.2f", $1 - a }')")
      fi
    fi
    wait $pid || true
    grep -q "stopped: RTAS;" err.txt || { echo "round $round ($row) did not power off:"; tail -n 3 err.txt; }
  done
  if [ ${#walls[@]} -eq 0 ]; then
    echo "$row: no round reached /init's sleep"
    continue
  fi
  w=$(printf '%s\n' "${walls[@]}" | median)
  c=$(printf '%s\n' "${cpus[@]}" | median)
  k=$(printf '%s\n' "${clocks[@]}" | median)
  printf '%-8s %7s %9.2f %9.2f %7.3f %14.2f\n' "$mode" "$threads" "$w" "$c" "$(awk -v c="$c" -v w="$w" 'BEGIN { print (w > 0 ? c / w : 0) }')" "$k"
done
