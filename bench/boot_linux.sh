#!/usr/bin/env bash
# A distribution's kernel booted to its /init and the power-off (examples/boot_linux.tcl, the
# initramfs of tests/scripts/boot_linux_init.sh): instructions, wall seconds, processor seconds
# ("cpu", user and system: what a run costs on a shared host, whose other work stretches the wall
# time) and instructions a wall second per mode and thread count, the median of some rounds; and,
# where qemu-system-ppc64 is installed, the same kernel and initramfs booted to the power-off by it
# (its paravirtual machine type with as many processors, single-threaded translation for one,
# multi-threaded for several: as many host threads as PTURBO's), side by side in the same rounds
# ("ratio": qemu's wall seconds over quarn's; above 1 quarn is faster), the rounds interleaving the
# rows. A PTURBO row whose thread
# count a TURBO row has too is also compared with it ("pturbo:N against turbo:N", TURBO's wall
# seconds over PTURBO's). qemu is a yardstick only, not a dependency: without it the bench says so
# and gives quarn's figures alone.
# Usage: bench/boot_linux.sh [MODE:THREADS...] (default turbo:1). QUARN_BENCH_ROUNDS (default 3);
# QUARN_BUILD_DIR (default build/); QUARN_BENCH_QEMU, the yardstick's program (default
# qemu-system-ppc64 from PATH; empty: quarn's figures alone). The packages come from
# scripts/fetch_boot_packages.sh's cache.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rows=("$@")
[ ${#rows[@]} -gt 0 ] || rows=(turbo:1)
rounds=${QUARN_BENCH_ROUNDS:-3}
bench=boot_linux
source "$top/bench/boot_setup.sh"
qemu=${QUARN_BENCH_QEMU-$(command -v qemu-system-ppc64 || true)}
echo "kernel: $(basename "$kernel_deb"); $rounds rounds; host: $(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg)"
[ -n "$qemu" ] || echo "no qemu-system-ppc64 (not installed, or QUARN_BENCH_QEMU empty): quarn's figures alone"

# Wall seconds and processor seconds (user and system) of a command run to its end, on one line.
# The processor seconds say what the run cost where the host is shared: its wall time then grows
# with the other work.
wall() {
  local TIMEFORMAT='%3R %3U %3S'
  { time "$@" </dev/null >out.txt 2>err.txt; } 2>time.txt || true
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' time.txt
}

declare -A walls quarn_times quarn_cpus qemu_times qemu_cpus counts
# The rounds interleave the rows (each round runs every row once, qemu beside quarn), so that a
# change of the host's load meets every row alike.
for ((round = 1; round <= rounds; round++)); do
  for row in "${rows[@]}"; do
    mode=${row%%:*} threads=${row##*:}
    if [ -n "$qemu" ]; then
      accel=tcg,thread=single
      [ "$threads" -gt 1 ] && accel=tcg,thread=multi
      read -r seconds cpu < <(wall timeout 600 "$qemu" -M pseries -accel "$accel" -smp "$threads" -m 1G \
        -nographic -vga none -no-reboot -kernel "$vmlinux" -initrd initramfs.gz -append console=hvc0)
      qemu_times[$row]+="$seconds " qemu_cpus[$row]+="$cpu "
      grep -q "init: sum of squares below 100: 328350" out.txt || echo "qemu round $round did not reach /init's answer"
    fi
    read -r seconds cpu < <(wall "$build/quarn" -e -- "$top/examples/boot_linux.tcl" --mode "$mode" \
      --threads "$threads" --initramfs initramfs.gz "$vmlinux")
    quarn_times[$row]+="$seconds " quarn_cpus[$row]+="$cpu "
    if ! grep -q "stopped: RTAS;" err.txt || ! grep -q "init: sum of squares below 100: 328350" out.txt; then
      echo "quarn round $round ($mode, $threads threads) did not boot to the power-off:"
      tail -n 5 err.txt
    fi
    counts[$row]=$(sed -n 's/.*stopped: RTAS; \([0-9]*\) instructions.*/\1/p' err.txt)
  done
done
printf '%-8s %7s %14s %9s %9s %8s %9s %9s %7s\n' mode threads instructions quarn_s quarn_cpu MIPS qemu_s qemu_cpu \
  ratio
for row in "${rows[@]}"; do
  mode=${row%%:*} threads=${row##*:} instructions=${counts[$row]}
  q=$(printf '%s\n' ${quarn_times[$row]} | median)
  walls[$row]=$q
  qc=$(printf '%s\n' ${quarn_cpus[$row]} | median)
  mips=$(awk -v n="${instructions:-0}" -v s="$q" 'BEGIN { printf "%.1f", (s > 0 ? n / s / 1e6 : 0) }')
  if [ -n "$qemu" ]; then
    e=$(printf '%s\n' ${qemu_times[$row]} | median)
    ec=$(printf '%s\n' ${qemu_cpus[$row]} | median)
    printf '%-8s %7s %14s %9.2f %9.2f %8.1f %9.2f %9.2f %7.2f\n' "$mode" "$threads" "${instructions:-?}" "$q" "$qc" \
      "$mips" "$e" "$ec" "$(awk -v e="$e" -v q="$q" 'BEGIN { printf "%.3f", (q > 0 ? e / q : 0) }')"
  else
    printf '%-8s %7s %14s %9.2f %9.2f %8.1f %9s %9s %7s\n' "$mode" "$threads" "${instructions:-?}" "$q" "$qc" \
      "$mips" - - -
  fi
done
for row in "${rows[@]}"; do
  [ "${row%%:*}" = pturbo ] || continue
  turbo=turbo:${row##*:}
  [ -n "${walls[$turbo]:-}" ] || continue
  awk -v t="${walls[$turbo]}" -v p="${walls[$row]}" -v r="$row" -v o="$turbo" \
    'BEGIN { printf "%s against %s: %.3f (TURBO'"'"'s wall seconds over PTURBO'"'"'s)\n", r, o, (p > 0 ? t / p : 0) }'
done
