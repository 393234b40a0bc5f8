#!/usr/bin/env bash
# Engines side by side with qemu-user on static programs of both byte orders, in CPU time.
# For each program and byte order the runs alternate: qemu, then every configuration of quarn
# (and of the baseline build, when given), three rounds; the table gives the medians. A
# configuration is MODE or MODE:standalone ("turbo/standalone" with the memory in one
# allocation). Rates use quarn's instruction count N for both programs; "ratio" is qemu's CPU time
# over quarn's (above 1: quarn is faster). quarn's CPU time is the whole process (start-up
# included, as for qemu); "go_s" is the wall time of "go" alone. Each quarn run's guest output is
# compared with qemu's; a difference is marked "OUTPUT DIFFERS".
# Usage: bench/engines_vs_qemu.sh [program...] (default: hash bytecode sieve sort nbody fp_loop).
# QUARN_BENCH_CONFIGS (default "turbo"), QUARN_BENCH_ORDERS (default "be le"), QUARN_BENCH_ROUNDS
# (default 3), QUARN_BENCH_BASELINE: another quarn executable run beside this build (rows "@base").
# Skips cleanly without qemu-user or the cross compilers.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARN_BUILD_DIR:-$top/build}
if [ ! -x "$build/quarn" ]; then
  echo "engines_vs_qemu: build quarn first (scripts/build.sh)" >&2
  exit 1
fi
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(hash bytecode sieve sort nbody fp_loop)
read -r -a configs <<<"${QUARN_BENCH_CONFIGS:-turbo}"
read -r -a orders <<<"${QUARN_BENCH_ORDERS:-be le}"
rounds=${QUARN_BENCH_ROUNDS:-3}
baseline=${QUARN_BENCH_BASELINE:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/bench/engines_vs_qemu.tcl" "$work/"
cd "$work"

# Whole-process CPU seconds (user + system) and wall seconds of a command: "cpu wall".
timed() {
  /usr/bin/time -f 'cpu-time: %U %S %e' -o time.txt "$@" </dev/null >out.txt 2>&1 || true
  awk '/^cpu-time:/ { printf "%.3f %.3f\n", $2 + $3, $4 }' time.txt
}
median() { tr -s ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-9s %-3s %-22s %12s %8s %8s %8s %8s %8s %7s\n' program end config instructions quarn_s go_s qemu_s \
  quarn_MIPS qemu_MIPS ratio
for order in "${orders[@]}"; do
  cc=powerpc64-linux-gnu-gcc qemu=qemu-ppc64
  [ "$order" = le ] && cc=powerpc64le-linux-gnu-gcc qemu=qemu-ppc64le
  if ! command -v "$cc" >/dev/null || ! command -v "$qemu" >/dev/null; then
    echo "engines_vs_qemu: skipped $order (needs $cc and $qemu)"
    continue
  fi
  for p in "${programs[@]}"; do
    "$cc" -O2 -static -o "$p.$order" "$top/bench/programs/$p.c" -lm
    runs=()
    for c in "${configs[@]}"; do
      runs+=("$build/quarn|$c|$c")
      [ -z "$baseline" ] || runs+=("$baseline|$c|$c@base")
    done
    declare -A cpu=() go=() count=() note=()
    qcpu=
    for ((r = 0; r < rounds; r++)); do
      read -r t _ < <(timed "$qemu" "./$p.$order")
      qcpu="$qcpu $t"
      grep -v '^cpu-time' out.txt >expected.txt || true
      for run in "${runs[@]}"; do
        IFS='|' read -r exe c label <<<"$run"
        mode=${c%%:*} variant=default
        [ "$c" = "${c%:standalone}" ] || variant=standalone
        read -r t _ < <(QUARN_BENCH_PROGRAM="$work/$p.$order" QUARN_BENCH_MODE=$mode QUARN_BENCH_VARIANT=$variant \
          timed "$exe" -r -f engines_vs_qemu.tcl)
        cpu[$label]="${cpu[$label]:-} $t"
        line=$(grep '^bench-result:' out.txt || true)
        if [ -z "$line" ]; then
          note[$label]=" RUN FAILED"
          continue
        fi
        count[$label]=$(sed 's/.*instructions=\([0-9]*\).*/\1/' <<<"$line")
        go[$label]="${go[$label]:-} $(sed 's/.*go_microseconds=\([0-9]*\).*/\1/' <<<"$line")"
        # Guest output lines carry a "N: " prefix of the printing thread.
        sed -n 's/^[0-9]*: //p' out.txt | grep -Fxf expected.txt >got.txt || true
        cmp -s expected.txt got.txt || note[$label]=" OUTPUT DIFFERS"
      done
    done
    q=$(median <<<"${qcpu# }")
    for run in "${runs[@]}"; do
      IFS='|' read -r exe c label <<<"$run"
      n=${count[$label]:-0}
      s=$(median <<<"${cpu[$label]# }")
      g=$(median <<<"${go[$label]:- 0}")
      awk -v p="$p" -v o="$order" -v c="$label" -v n="$n" -v s="$s" -v g="$g" -v q="$q" -v note="${note[$label]:-}" 'BEGIN {
        printf "%-9s %-3s %-22s %12.0f %8.3f %8.3f %8.3f %8.1f %8.1f %7.2f%s\n", p, o, c, n, s, g / 1e6, q,
               (s > 0) ? n / s / 1e6 : 0, (q > 0) ? n / q / 1e6 : 0, (s > 0) ? q / s : 0, note }'
    done
    unset cpu go count note
  done
done
