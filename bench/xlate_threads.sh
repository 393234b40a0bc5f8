#!/usr/bin/env bash
# Several running hardware threads on the translating engines, against SIMPLE: the programs of
# tests/guest/xlate_*_threads.c, resv_barrier.c and mcs_lock.c built here at bench sizes, each run
# to its end in each mode with the runner's standalone form ("turbo/standalone" over memory in one
# piece) in TURBO and PTURBO, and PTURBO with a host thread per guest thread (unless a case says
# otherwise). Cases:
#   rewrite4   thread 0 rewrites a routine 3,000 times (store, dcbst, sync, icbi, sync, isync)
#              while three threads call it; PTURBO on two host processors
#   icbi2      two threads, each with icbi on its running line and a routine of its own rewritten
#              every 64th of 20,000 rounds; PTURBO on two host processors
#   mmap4      four threads asking for anonymous mappings (2,000 each); PTURBO on two processors
#   icbi1      one thread, 200,000 rounds of icbi on its running line (its routine never rewritten)
#   barrier4   four threads passing a sense-reversing barrier on lwarx/stwcx. 2 x 20,000 times
#              (tests/guest/resv_barrier.c); PTURBO on two host processors
#   mcs2, mcs4 two and four threads taking an MCS queue lock 4,000 times each, every waiter polling
#              its own node (tests/guest/mcs_lock.c); PTURBO on two host processors
#   store2     a turn handed round two threads 50,000 times, each waiting round counted in memory (a
#              wait that stores: tests/guest/handoff.c -DSTORE_WAIT); PTURBO on two host processors
#   ring4      four threads passing 20,000 items each round a ring of queues, counting their stalls
#              in memory (tests/guest/ring.c); PTURBO on two host processors
#   ticket4    a ticket lock taken 20,000 times by each of four threads (tests/guest/ticket_lock.c);
#              PTURBO on two host processors
#   rings4h, rings8h  two and four single-producer/single-consumer rings of 60,000 messages each,
#              a writer at low priority while it waits for room (or 1,1,1 in its wait loop, or 2,2,2
#              after: tests/guest/switch_rings.c -DPRIORITY_HINTS); PTURBO on two host processors
#   mcs4h      the MCS lock taken 4,000 times by each of four threads, each waiter at low priority
#              while it waits (tests/guest/mcs_lock.c -DPRIORITY_HINTS); PTURBO on two processors
#   ticket8    the ticket lock with eight threads, 20,000 rounds each; PTURBO on two processors
#   mcs8h      the MCS lock with the priority hints, 2,000 times by each of eight threads on one core;
#              PTURBO on two processors
#   mailbox2   thread 0 writes into the mailbox thread 1 polls on every round of its wait for the
#              answer, 20,000 times (tests/guest/store_wait.c -DMAILBOX); PTURBO on two processors
#   tline4     a ticket lock whose words share one line with what it guards, 20,000 times by each
#              of four threads, built with -O1 (tests/guest/ticket_line.c); PTURBO with three host
#              threads on two processors
# One line per run: the seconds (wall and processor), the instructions and the simulated cycles;
# then, per case and mode, the median wall time and the median simulated cycles as multiples of
# SIMPLE's. A run that does not end
# with the program's exit and status 0 within QUARN_BENCH_TIME_LIMIT seconds (default 600) is
# reported and fails the script. QUARN_BENCH_CASES and QUARN_BENCH_MODES choose (defaults: all
# cases; simple fast turbo pturbo cycle); QUARN_BENCH_CPUS names the two host processors of the
# pinned runs (default: the first two this process may use); QUARN_BENCH_BASELINE names another
# quarn executable (an older build), its lines marked build=baseline; QUARN_BENCH_REPEAT runs every
# case and mode that many times (default 1), the builds one after the other at each, so that the
# host's changing load meets both alike, and the summary takes the medians.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
read -r -a cases <<<"${QUARN_BENCH_CASES:-rewrite4 icbi2 mmap4 icbi1 barrier4 mcs2 mcs4 store2 ring4 ticket4 rings4h rings8h
  mcs4h ticket8 mcs8h mailbox2 tline4}"
read -r -a modes <<<"${QUARN_BENCH_MODES:-simple fast turbo pturbo cycle}"
source "$top/bench/guest_bench_setup.sh"
guest_bench_setup xlate_threads

# case: program source, threads, rounds, pinned to two processors in PTURBO
declare -A source=([rewrite4]=xlate_rewrite_threads [icbi2]=xlate_icbi_threads [mmap4]=xlate_mmap_threads
  [icbi1]=xlate_icbi_threads [barrier4]=resv_barrier [mcs2]=mcs_lock [mcs4]=mcs_lock [store2]=handoff
  [ring4]=ring [ticket4]=ticket_lock [rings4h]=switch_rings [rings8h]=switch_rings [mcs4h]=mcs_lock
  [ticket8]=ticket_lock [mcs8h]=mcs_lock [mailbox2]=store_wait [tline4]=ticket_line)
declare -A threads=([rewrite4]=4 [icbi2]=2 [mmap4]=4 [icbi1]=1 [barrier4]=4 [mcs2]=2 [mcs4]=4 [store2]=2
  [ring4]=4 [ticket4]=4 [rings4h]=4 [rings8h]=8 [mcs4h]=4 [ticket8]=8 [mcs8h]=8 [mailbox2]=2 [tline4]=4)
# PTURBO's host threads where they are not the guest threads' number
declare -A hosts=([tline4]=3)
declare -A rounds=([rewrite4]=3000 [icbi2]=20000 [mmap4]=2000 [icbi1]=200000 [barrier4]=20000 [mcs2]=4000
  [mcs4]=4000 [store2]=50000 [ring4]=20000 [ticket4]=20000 [rings4h]=0 [rings8h]=0 [mcs4h]=4000
  [ticket8]=20000 [mcs8h]=2000 [mailbox2]=20000 [tline4]=20000)
declare -A pinned=([rewrite4]=1 [icbi2]=1 [mmap4]=1 [icbi1]=0 [barrier4]=1 [mcs2]=1 [mcs4]=1 [store2]=1
  [ring4]=1 [ticket4]=1 [rings4h]=1 [rings8h]=1 [mcs4h]=1 [ticket8]=1 [mcs8h]=1 [mailbox2]=1 [tline4]=1)
declare -A extra=([rewrite4]= [icbi2]= [mmap4]= [icbi1]=-DREWRITE_EVERY=0 [barrier4]= [mcs2]=-mcpu=power8
  [mcs4]=-mcpu=power8 [store2]=-DSTORE_WAIT [ring4]= [ticket4]= [rings4h]="-DMESSAGES=60000 -DPRIORITY_HINTS"
  [rings8h]="-DMESSAGES=60000 -DPRIORITY_HINTS" [mcs4h]="-mcpu=power8 -DPRIORITY_HINTS" [ticket8]=
  [mcs8h]="-mcpu=power8 -DPRIORITY_HINTS" [mailbox2]=-DMAILBOX [tline4]=-O1)
for c in "${cases[@]}"; do
  [ -n "${source[$c]:-}" ] || { echo "xlate_threads: no case $c" >&2; exit 2; }
  "$cc" -O2 -ffreestanding -fno-stack-protector -nostdlib -static -Wl,--build-id=none \
    -Wl,--section-start=.secondary=0x10100000 -I"$top/tests/guest" -DTHREADS="${threads[$c]}" \
    -DROUNDS="${rounds[$c]}" ${extra[$c]} -o "$c" "$top/tests/guest/${source[$c]}.c"
done

cat >run.tcl <<'TCL'
fconfigure stdout -buffering line
set threads $env(QUARN_BENCH_THREADS)
set mode $env(QUARN_BENCH_MODE)
define dup myrrin bench
bench config standalone_app on
bench config memory_size 512M
bench config processor/number_of_threads $threads
bench config pturbo_threads $env(QUARN_BENCH_HOSTS)
if {$mode in {turbo pturbo}} {
    bench config turbo/standalone TRUE
    bench config memory_alloc_size 0
}
define machine bench m
m load elf $env(QUARN_BENCH_PROGRAM)
for {set t 1} {$t < $threads} {incr t} { m cpu 0:$t start_thread 0x10100000 }
if {$mode ne "simple"} { m mode $mode }
m go
puts "xlate-threads-end: instructions=[m display instruction_count] cycles=[m display cycles] status=[expr {[m display gpr 3]}]"
m quit
TCL

status=0
declare -A wall cycles
# run BUILD QUARN CASE MODE
run() {
  local label=$1 quarn=$2 c=$3 mode=$4 pin=() times log=$work/run.log
  [ "$mode" = pturbo ] && [ "${pinned[$c]}" = 1 ] && pin=(taskset -c "$cpus")
  TIMEFORMAT='%R %U %S'
  times=$({ time QUARN_BENCH_PROGRAM=$work/$c QUARN_BENCH_MODE=$mode QUARN_BENCH_THREADS=${threads[$c]} \
    QUARN_BENCH_HOSTS=${hosts[$c]:-${threads[$c]}} timeout -s KILL "$limit" "${pin[@]}" "$quarn" -q -r \
    -f run.tcl </dev/null >"$log" 2>&1 || true; } 2>&1)
  read -r real user system <<<"$times"
  local end
  end=$(grep -o 'xlate-threads-end: .*' "$log" || true)
  local where=""
  [ ${#pin[@]} -gt 0 ] && where=" cpus=$cpus"
  if [[ $end != *"status=0" ]]; then
    echo "xlate-threads: build=$label case=$c mode=$mode$where did not end well in ${real}s: $(tail -1 "$log")"
    status=1
    return
  fi
  echo "xlate-threads: build=$label case=$c mode=$mode$where seconds=$real cpu_seconds=$(echo "$user $system" |
    awk '{ printf "%.2f", $1 + $2 }') ${end#xlate-threads-end: }"
  wall[$label.$c.$mode]+=" $real"
  local n=${end##*cycles=}
  cycles[$label.$c.$mode]+=" ${n%% *}"
}

# The median of the numbers given.
median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

labels=(current)
[ -n "${QUARN_BENCH_BASELINE:-}" ] && labels=(baseline current)
for ((r = 0; r < ${QUARN_BENCH_REPEAT:-1}; r++)); do
  for c in "${cases[@]}"; do
    for mode in "${modes[@]}"; do
      for label in "${labels[@]}"; do
        quarn=$build/quarn
        [ "$label" = baseline ] && quarn=$(realpath -m "$QUARN_BENCH_BASELINE")
        run "$label" "$quarn" "$c" "$mode"
      done
    done
  done
done
for label in "${labels[@]}"; do
  for c in "${cases[@]}"; do
    [ -n "${wall[$label.$c.simple]:-}" ] || continue
    # shellcheck disable=SC2086
    simple=$(median ${wall[$label.$c.simple]})
    # shellcheck disable=SC2086
    simple_cycles=$(median ${cycles[$label.$c.simple]})
    line="xlate-threads: build=$label case=$c median seconds simple=$simple cycles simple=$simple_cycles; against SIMPLE:"
    for mode in "${modes[@]}"; do
      [ "$mode" = simple ] || [ -z "${wall[$label.$c.$mode]:-}" ] && continue
      # shellcheck disable=SC2086
      line+=" $mode=$(echo "$(median ${wall[$label.$c.$mode]}) $simple" | awk '{ printf "%.2fx", $1 / ($2 > 0.005 ? $2 : 0.005) }')"
      # shellcheck disable=SC2086
      line+=" (cycles $(echo "$(median ${cycles[$label.$c.$mode]}) $simple_cycles" | awk '{ printf "%.2fx", $1 / ($2 > 0 ? $2 : 1) }'))"
    done
    echo "$line"
  done
done
exit $status
