# Sourced by bench scripts that time one guest program per mode (fused_kernel.sh, zlib_rounds.sh)
# after guest_bench_setup: guest_seconds NAME PROGRAM ARGS... runs PROGRAM with ARGS through
# scripts/run.sh in each of $modes, $runs times, alternating builds and modes (the build of
# QUARN_BENCH_BASELINE first when set, marked build=baseline), each run pinned to $cpu1; a run whose
# output lacks a line starting with NAME fails the script. Prints the medians of the processor
# seconds (user and system) and wall seconds per build and mode, and each build's last line.
guest_seconds() {
  local name=$1
  shift
  declare -A folder cpu_times wall_times last_line
  folder[current]=$build
  local labels=(current)
  if [ -n "${QUARN_BENCH_BASELINE:-}" ]; then
    folder[baseline]=$(realpath -m "$QUARN_BENCH_BASELINE")
    labels=(baseline current)
  fi
  local rows=() status=0 label mode row real user system i
  for label in "${labels[@]}"; do
    for mode in "${modes[@]}"; do rows+=("$label $mode"); done
  done
  TIMEFORMAT='%R %U %S'
  for ((i = 0; i < runs; i++)); do
    for row in "${rows[@]}"; do
      read -r label mode <<<"$row"
      read -r real user system < <({ time QUARN_BUILD_DIR=${folder[$label]} timeout -s KILL "$limit" \
        taskset -c "$cpu1" "$top/scripts/run.sh" --mode "$mode" "$@" </dev/null >out.txt 2>err.txt || true; } 2>&1)
      if ! grep -q "^$name" out.txt; then
        echo "$name: build=$label mode=$mode failed: $(tail -1 err.txt)"
        status=1
      fi
      last_line[$label]=$(tail -1 out.txt)
      cpu_times[$row]+=" $(echo "$user $system" | awk '{ printf "%.3f", $1 + $2 }')"
      wall_times[$row]+=" $real"
    done
  done
  median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  printf '%-9s %-7s %10s %10s   %s\n' build mode cpu_s wall_s cpu_runs
  for row in "${rows[@]}"; do
    printf '%-9s %-7s %10s %10s  %s\n' $row "$(median <<<"${cpu_times[$row]}")" \
      "$(median <<<"${wall_times[$row]}")" "${cpu_times[$row]}"
  done
  for label in "${labels[@]}"; do echo "build=$label: ${last_line[$label]}"; done
  return $status
}
