#!/usr/bin/env bash
# A compression library in translated code: bench/programs/zlib_rounds.c (deflate and inflate of
# 256 KB of text-like data at levels 1 to 9, checked) built -O2 -mcpu=power8 -static little-endian
# against the library's little-endian static build (Debian's zlib1g-dev:ppc64el, which needs
# "dpkg --add-architecture ppc64el"; QUARN_ZLIB_A names another libz.a, and its zlib.h is taken
# from /usr/include or QUARN_ZLIB_INCLUDE), run through scripts/run.sh with window bits 15 and -9
# (a raw stream with a 512-byte window: the window slides every 512 bytes, so most of the time goes
# to the vectorised slide of the hash chains) in each mode. Where a user-mode emulator
# (qemu-ppc64le) is installed it runs the same program as a yardstick. Runs and table as
# fused_kernel.sh: QUARN_BENCH_MODES (default "turbo pturbo fast"), QUARN_BENCH_RUNS (default 3),
# QUARN_BENCH_CPUS, QUARN_BENCH_BASELINE.
# Measured on a shared 8-processor host (one run each, processor seconds), before and after the
# slide's vector forms (vmrghh, vmrglh, vsubuhm, vcmpgtuw, xxlnor, vpkuwum) and vaddudm were
# translated: window bits -9: TURBO 90.3 -> 1.81, PTURBO 49.5 -> 1.48 (qemu-ppc64le 1.80);
# window bits 15: TURBO 4.07 -> 2.06, PTURBO 3.41 -> 1.59 (qemu-ppc64le 0.96).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
read -r -a modes <<<"${QUARN_BENCH_MODES:-turbo pturbo fast}"
runs=${QUARN_BENCH_RUNS:-3}
source "$top/bench/guest_bench_setup.sh"
guest_bench_setup zlib_rounds
cpu1=${cpus%%,*}
library=${QUARN_ZLIB_A:-/usr/lib/powerpc64le-linux-gnu/libz.a}
if [ ! -f "$library" ]; then
  echo "zlib_rounds: no little-endian libz.a at $library (install zlib1g-dev:ppc64el or set QUARN_ZLIB_A)" >&2
  exit 1
fi
mkdir include
cp "${QUARN_ZLIB_INCLUDE:-/usr/include}/zlib.h" "${QUARN_ZLIB_INCLUDE:-/usr/include}/zconf.h" include/
powerpc64le-linux-gnu-gcc -O2 -mcpu=power8 -static -I include -o zlib_rounds "$top/bench/programs/zlib_rounds.c" "$library"
source "$top/bench/guest_seconds.sh"
status=0
for bits in 15 -9; do
  echo "window bits $bits:"
  guest_seconds zlib_rounds ./zlib_rounds "$bits" || status=1
  if command -v qemu-ppc64le >/dev/null; then
    TIMEFORMAT='%R %U %S'
    echo "qemu-ppc64le (real user system): $({ time taskset -c "$cpu1" qemu-ppc64le ./zlib_rounds "$bits" >/dev/null; } 2>&1)"
  fi
done
exit $status
