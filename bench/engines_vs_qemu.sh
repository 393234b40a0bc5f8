#!/usr/bin/env bash
# Every engine side by side with qemu-user on static programs of both byte orders, in CPU time.
# For each program and byte order the runs alternate: qemu, then every configuration of quarn
# (and of the baseline build, when given), three rounds; the table gives the medians. A
# configuration is MODE or MODE:standalone ("turbo/standalone" with the memory in one
# allocation). Rates use quarn's instruction count N for both programs; "ratio" is qemu's CPU time
# over quarn's (above 1: quarn is faster). quarn's CPU time is the whole process (start-up
# included, as for qemu); "go_s" is the wall time of "go" alone. Each quarn run's guest output is
# compared with qemu's; a difference is marked "OUTPUT DIFFERS". The summary gives, per
# configuration, the median ratio over the programs and byte orders and its range; the program
# "trivial" (start-up to exit) is kept out of it and shown as its own line.
# Usage: bench/engines_vs_qemu.sh [--setup] [program...] (default: sieve sort hash bytecode trivial).
# --setup installs qemu-user first (Debian's package; a yardstick only, not a build dependency).
# QUARN_BENCH_CONFIGS (default "turbo turbo:standalone pturbo fast simple"), QUARN_BENCH_ORDERS
# (default "be le"), QUARN_BENCH_ROUNDS (default 3), QUARN_BENCH_CPU: a core every run is pinned
# to (taskset; default none), QUARN_BENCH_BASELINE: another quarn executable run beside this build
# (rows "@base"). Skips cleanly without qemu-user or the cross compilers.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${QUARN_BUILD_DIR:-$top/build}" 2>/dev/null && pwd || echo "${QUARN_BUILD_DIR:-$top/build}")
if [ ! -x "$build/quarn" ]; then
  echo "engines_vs_qemu: build quarn first (scripts/build.sh)" >&2
  exit 1
fi
if [ "${1:-}" = --setup ]; then
  shift
  command -v qemu-ppc64 >/dev/null || { apt-get update -qq && apt-get install -y -qq qemu-user; }
fi
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(sieve sort hash bytecode trivial)
read -r -a configs <<<"${QUARN_BENCH_CONFIGS:-turbo turbo:standalone pturbo fast simple}"
read -r -a orders <<<"${QUARN_BENCH_ORDERS:-be le}"
rounds=${QUARN_BENCH_ROUNDS:-3}
baseline=${QUARN_BENCH_BASELINE:-}
pin=()
[ -z "${QUARN_BENCH_CPU:-}" ] || pin=(taskset -c "$QUARN_BENCH_CPU")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/bench/engines_vs_qemu.tcl" "$work/"
cd "$work"

# Whole-process CPU seconds (user + system) and wall seconds of a command: "cpu wall"; a command
# of a short program runs $reps times and the figures are for one run (its last run's output kept).
reps=1
timed() {
  /usr/bin/time -f 'cpu-time: %U %S %e' -o time.txt "${pin[@]}" bash -c \
    'for ((i = 1; i < $0; i++)); do "$@" >/dev/null 2>&1; done; "$@"' "$reps" "$@" </dev/null >out.txt 2>&1 || true
  awk -v reps="$reps" '/^cpu-time:/ { printf "%.4f %.4f\n", ($2 + $3) / reps, $4 / reps }' time.txt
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
    reps=1
    [ "$p" != trivial ] || reps=20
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
        printf "%-9s %-3s %-22s %12.0f %8.4f %8.3f %8.4f %8.1f %8.1f %7.2f%s\n", p, o, c, n, s, g / 1e6, q,
               (s > 0) ? n / s / 1e6 : 0, (q > 0) ? n / q / 1e6 : 0, (s > 0) ? q / s : 0, note }' | tee -a "$work/rows.txt"
    done
    unset cpu go count note
  done
done

# Per configuration: the median ratio over the programs and byte orders, and its range.
[ -f rows.txt ] || exit 0
echo
printf '%-22s %7s %7s %7s %s\n' config median lowest highest programs
awk '$1 != "trivial" { print $3, $10 }' rows.txt | sort -k1,1 -k2,2g | awk '
  function flush() { if (n) printf "%-22s %7.2f %7.2f %7.2f %d\n", c, (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2, v[1], v[n], n }
  $1 != c { flush(); c = $1; n = 0 }
  { v[++n] = $2 }
  END { flush() }'
awk '$1 == "trivial" { printf "start-up to exit (trivial, %s, %s): quarn %s s, qemu %s s, ratio %s\n", $2, $3, $5, $7, $10 }' rows.txt
