# Sourced by the bench scripts that build guest programs and run quarn pinned to host processors
# (pturbo_one_thread.sh, xlate_threads.sh): guest_bench_setup NAME checks that quarn is built and
# the cross compiler installed (NAME prefixes the complaints), and sets build (QUARN_BUILD_DIR,
# default build/), cc, limit (QUARN_BENCH_TIME_LIMIT seconds, default 600), cpus (QUARN_BENCH_CPUS,
# default the first two processors this process may use) and work, a temporary folder removed at
# exit, which it makes the current one. The caller sets top, the source tree.
guest_bench_setup() {
  local name=$1
  build=$(realpath -m "${QUARN_BUILD_DIR:-$top/build}")
  limit=${QUARN_BENCH_TIME_LIMIT:-600}
  if [ ! -x "$build/quarn" ]; then
    echo "$name: build quarn first (scripts/build.sh)" >&2
    exit 1
  fi
  cc=powerpc64-linux-gnu-gcc
  if ! command -v "$cc" >/dev/null; then
    echo "$name: $cc is not installed (scripts/setup.sh installs it)" >&2
    exit 1
  fi
  cpus=${QUARN_BENCH_CPUS:-$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2); c++) print c }' | head -2 | paste -sd,)}
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cd "$work"
}
