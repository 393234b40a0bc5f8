#!/usr/bin/env bash
# Side-by-side speed of quarn's TURBO mode and qemu-ppc64 (linux-user) on the same static big-endian
# programs (bench/programs/*.c, built here with powerpc64-linux-gnu-gcc -O2 -static). qemu's time is
# the best of three wall times of the whole run; quarn's the time of "go" alone (start-up excluded).
# Both rates use quarn's instruction count N. Variants: "standalone" ("turbo/standalone", unchunked
# memory) and "default", each with "turbo/maximum" 100000 and 1000000. Under each row: the three
# most frequent exit reasons, the operation kinds of the "unknown" exits, the address-map zaps and
# the instructions per turbo_go pass (translated instructions ÷ passes). Skips cleanly when
# qemu-ppc64 or the cross compiler is absent.
# Usage: bench/run_vs_qemu.sh [program...]; QUARN_BENCH_VARIANTS and QUARN_BENCH_MAXIMA narrow the
# runs (default "standalone default" and "100000 1000000").
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARN_BUILD_DIR:-$top/build}
cc=$(command -v powerpc64-linux-gnu-gcc || true)
qemu=$(command -v qemu-ppc64 || true)
if [ -z "$cc" ] || [ -z "$qemu" ]; then
  echo "run_vs_qemu: skipped (needs powerpc64-linux-gnu-gcc and qemu-ppc64)"
  exit 0
fi
plugin=$build/bench/run_vs_qemu_plugin.so
if [ ! -x "$build/quarn" ] || [ ! -f "$plugin" ]; then
  echo "run_vs_qemu: build quarn first (scripts/build.sh)" >&2
  exit 1
fi
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(reg_loop load_store fp_loop mixed calls strings sieve sort hash bytecode)
read -r -a variants <<<"${QUARN_BENCH_VARIANTS:-standalone default}"
read -r -a maxima <<<"${QUARN_BENCH_MAXIMA:-100000 1000000}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/bench/run_vs_qemu.tcl" "$work/"
cd "$work"
printf '%-11s %-10s %9s %13s %9s %9s %9s %7s\n' program variant maximum instructions quarn_s quarn_MIPS qemu_MIPS ratio
for p in "${programs[@]}"; do
  "$cc" -O2 -static -o "$p" "$top/bench/programs/$p.c" -lm
  best=
  for i in 1 2 3; do
    t=$( { /usr/bin/time -f %e "$qemu" "./$p" >/dev/null; } 2>&1 | tail -1)
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
  done
  for variant in "${variants[@]}"; do
    for maximum in "${maxima[@]}"; do
      QUARN_BENCH_PROGRAM="$work/$p" QUARN_BENCH_VARIANT=$variant QUARN_BENCH_MAXIMUM=$maximum \
        QUARN_BENCH_PLUGIN="$plugin" "$build/quarn" -r -f run_vs_qemu.tcl </dev/null >run.log 2>&1 || true
      line=$(grep '^bench-result:' run.log || true)
      if [ -z "$line" ]; then
        printf '%-11s %-10s %9s %s\n' "$p" "$variant" "$maximum" "quarn run failed"
        continue
      fi
      n=$(sed 's/.*instructions=\([0-9]*\).*/\1/' <<<"$line")
      us=$(sed 's/.*microseconds=\([0-9]*\).*/\1/' <<<"$line")
      awk -v p="$p" -v v="$variant" -v m="$maximum" -v n="$n" -v us="$us" -v q="$best" 'BEGIN{
        tq = us / 1e6; mq = n / tq / 1e6; mm = (q > 0) ? n / q / 1e6 : 0;
        printf "%-11s %-10s %9s %13.0f %9.3f %9.0f %9.0f %7.2f\n", p, v, m, n, tq, mq, mm, (mm > 0) ? mq / mm : 0 }'
      # The report: "    name = count (share) +delta" per reason, "\t    kind = count ..." per
      # unknown kind, " [z Zaps  p PA-Zaps]", and "bench-turbo: ... calls= instructions=".
      awk '
        /^======== JIT ========/ { section = "reasons"; next }
        /unknown frequency/ { section = "unknown"; next }
        /^\t========/ || /^=====/ { section = ""; next }
        section == "reasons" && /^    [^ ]/ && !/^    Total/ {
          split($0, f, "="); name = f[1]; gsub(/^ +| +$/, "", name); split(f[2], c, " ");
          reason[name] = c[1] + 0 }
        section == "unknown" && /^\t    / && !/unknown unknowns/ {
          split($0, f, "="); name = f[1]; gsub(/^[ \t]+| +$/, "", name); split(f[2], c, " ");
          unknown = unknown sprintf(" %s=%d", name, c[1]) }
        /Zaps/ { s = $0; sub(/.*\[/, "", s); split(s, z, " "); zaps = z[1] }
        /^bench-turbo:/ { for (i = 2; i <= NF; i++) { split($i, kv, "="); t[kv[1]] += kv[2] } }
        END {
          top = "";
          for (k = 0; k < 3; k++) {
            best = ""; for (r in reason) if (best == "" || reason[r] > reason[best]) best = r;
            if (best == "") break;
            top = top sprintf(" %s=%d", best, reason[best]); delete reason[best] }
          printf "    exits:%s | unknown:%s | zaps %d | instr/pass %.0f\n", top,
                 (unknown == "") ? " none" : unknown, zaps, (t["calls"] > 0) ? t["instructions"] / t["calls"] : 0 }' run.log
    done
  done
done
