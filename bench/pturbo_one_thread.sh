#!/usr/bin/env bash
# One guest thread on the translating engines: TURBO against PTURBO with one host thread and with
# two, each run pinned with taskset (one host processor; two for PTURBO with two host threads).
# Programs, built here with powerpc64-linux-gnu-gcc -O2:
#   sieve     bench/programs/sieve.c (glibc, static)
#   mcs_lock  tests/guest/mcs_lock.c with one thread (freestanding; ldarx/stdcx. and vector adds in
#             its critical section, whose translations exit often). A PTURBO task interprets such an
#             instruction in its own body and starts its next pass there, without a trip through
#             the service: a change of speed alone, which no test sees (every engine's answers are
#             the same either way); this row measures it.
#   calls, hash, bytecode   bench/programs (glibc, static)
# Modes: turbo, pturbo1, pturbo2, and each of them with the suffix _standalone for the runner's
# standalone form ("turbo/standalone" over memory in one piece).
# Every run is repeated QUARN_BENCH_RUNS times (default 3); the medians of the wall seconds and of
# the processor seconds (user and system; on a host shared with other work they move less) are
# reported per program and mode, then PTURBO's medians as multiples of TURBO's.
# QUARN_BENCH_PROGRAMS and QUARN_BENCH_MODES choose (defaults: all; turbo pturbo1 pturbo2 and the
# three in the standalone form);
# QUARN_BENCH_CPUS names the two host processors (default: the first two this process may use);
# QUARN_BENCH_BASELINE names another quarn executable (an older build) that runs every case first,
# its lines marked build=baseline. A run that does not end with the program's exit status 0 within
# QUARN_BENCH_TIME_LIMIT seconds (default 600) is reported and fails the script.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
read -r -a programs <<<"${QUARN_BENCH_PROGRAMS:-sieve mcs_lock calls hash bytecode}"
read -r -a modes <<<"${QUARN_BENCH_MODES:-turbo pturbo1 pturbo2 turbo_standalone pturbo1_standalone pturbo2_standalone}"
runs=${QUARN_BENCH_RUNS:-3}
source "$top/bench/guest_bench_setup.sh"
guest_bench_setup pturbo_one_thread
cpu1=${cpus%%,*}

for p in "${programs[@]}"; do
  case $p in
    mcs_lock)
      "$cc" -O2 -ffreestanding -fno-stack-protector -nostdlib -static -Wl,--build-id=none \
        -Wl,--section-start=.secondary=0x10100000 -I"$top/tests/guest" -DTHREADS=1 -DROUNDS=400000 -mcpu=power8 \
        -o "$p" "$top/tests/guest/mcs_lock.c" ;;
    sieve | calls | hash | bytecode) "$cc" -O2 -static -o "$p" "$top/bench/programs/$p.c" -lm ;;
    *) echo "pturbo_one_thread: no program $p" >&2; exit 2 ;;
  esac
done

cat >run.tcl <<'TCL'
fconfigure stdout -buffering line
set mode $env(QUARN_BENCH_MODE)
define dup myrrin bench
bench config standalone_app on
bench config memory_size 512M
bench config processor/number_of_threads 1
# The runner's standalone form: "turbo/standalone" over memory in one piece.
if {[regsub {_standalone$} $mode {} mode]} {
    bench config turbo/standalone TRUE
    bench config memory_alloc_size 0
}
if {[regexp {^pturbo([0-9]+)$} $mode -> hosts]} {
    bench config pturbo_threads $hosts
    set mode pturbo
}
define machine bench m
m load elf $env(QUARN_BENCH_PROGRAM)
m mode $mode
m go
puts "one-thread-end: instructions=[m display instruction_count] status=[expr {[m display gpr 3]}]"
m quit
TCL

status=0
declare -A median cpu_median
# run LABEL QUARN PROGRAM MODE: the median wall seconds of the runs
run() {
  local label=$1 quarn=$2 p=$3 mode=$4 pin=(taskset -c "$cpu1") log=$work/run.log times=() cpu=() end=""
  [[ $mode == pturbo2* ]] && pin=(taskset -c "$cpus")
  TIMEFORMAT='%R %U %S'
  for ((i = 0; i < runs; i++)); do
    local real user system
    read -r real user system < <({ time QUARN_BENCH_PROGRAM=$work/$p QUARN_BENCH_MODE=$mode \
      timeout -s KILL "$limit" "${pin[@]}" "$quarn" -q -r -f run.tcl </dev/null >"$log" 2>&1 || true; } 2>&1)
    end=$(grep -o 'one-thread-end: .*' "$log" || true)
    if [[ $end != *"status=0" ]]; then
      echo "one-thread: build=$label program=$p mode=$mode did not end well in ${real}s: $(tail -1 "$log")"
      status=1
      return
    fi
    times+=("$real")
    cpu+=("$(echo "$user $system" | awk '{ printf "%.2f", $1 + $2 }')")
  done
  local m c
  m=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  c=$(printf '%s\n' "${cpu[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  median[$label.$p.$mode]=$m
  cpu_median[$label.$p.$mode]=$c
  echo "one-thread: build=$label program=$p mode=$mode cpus=${pin[2]} median_seconds=$m runs=${times[*]}" \
    "median_cpu_seconds=$c cpu_runs=${cpu[*]} ${end#one-thread-end: }"
}

labels=(current)
[ -n "${QUARN_BENCH_BASELINE:-}" ] && labels=(baseline current)
for label in "${labels[@]}"; do
  quarn=$build/quarn
  [ "$label" = baseline ] && quarn=$(realpath -m "$QUARN_BENCH_BASELINE")
  for p in "${programs[@]}"; do
    for mode in "${modes[@]}"; do
      run "$label" "$quarn" "$p" "$mode"
    done
  done
done
for label in "${labels[@]}"; do
  for p in "${programs[@]}"; do
    for form in "" _standalone; do
      turbo=${median[$label.$p.turbo$form]:-}
      [ -n "$turbo" ] || continue
      line="one-thread: build=$label program=$p against TURBO$form:"
      for mode in "${modes[@]}"; do
        [[ $mode == turbo* || $mode != *"$form" ]] && continue
        [ -n "$form" ] || [[ $mode != *_standalone ]] || continue
        [ -n "${median[$label.$p.$mode]:-}" ] || continue
        line+=" $mode=$(echo "${median[$label.$p.$mode]} $turbo ${cpu_median[$label.$p.$mode]} ${cpu_median[$label.$p.turbo$form]}" |
          awk '{ printf "%.2fx (cpu %.2fx)", $1 / ($2 > 0.005 ? $2 : 0.005), $3 / ($4 > 0.005 ? $4 : 0.005) }')"
      done
      echo "$line"
    done
  done
done
exit $status
