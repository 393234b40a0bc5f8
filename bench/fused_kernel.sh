#!/usr/bin/env bash
# The fused multiply-adds in translated code: bench/programs/fused_kernel.c (scalar fmadd and
# fmadds chains, an axpy that -O3 makes xvmaddadp), built here with -O3 -mcpu=power8 -static
# big-endian, run through scripts/run.sh in each mode for QUARN_BENCH_ROUNDS rounds (default 200,
# some 100 million instructions). The runs alternate (every build and mode once, then again), each
# pinned with taskset to one host processor; the table gives the medians of the processor seconds
# (user and system, start-up included) and of the wall seconds, and each build's output line.
# QUARN_BENCH_MODES (default "turbo pturbo"), QUARN_BENCH_RUNS (default 5), QUARN_BENCH_CPUS (the
# first of them pins every run), QUARN_BENCH_BASELINE: the build folder of another quarn (an older
# build) whose runs alternate with this build's, its rows marked build=baseline.
# Measured on a shared 8-processor host (3000 rounds, medians of 5 runs, processor seconds), the
# fused forms on the x87 unit (not fused) against the host's FMA3 (fused): TURBO 1.68 -> 1.75,
# PTURBO 1.48 -> 1.41.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
read -r -a modes <<<"${QUARN_BENCH_MODES:-turbo pturbo}"
runs=${QUARN_BENCH_RUNS:-5}
rounds=${QUARN_BENCH_ROUNDS:-200}
source "$top/bench/guest_bench_setup.sh"
guest_bench_setup fused_kernel
cpu1=${cpus%%,*}
"$cc" -O3 -mcpu=power8 -static -o fused_kernel "$top/bench/programs/fused_kernel.c"
source "$top/bench/guest_seconds.sh"
guest_seconds fused_kernel ./fused_kernel "$rounds"
