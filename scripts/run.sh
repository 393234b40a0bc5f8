#!/usr/bin/env bash
# Runs a statically linked 64-bit PowerPC Linux program (either byte order) in quarn as a
# standalone program, like a user-mode emulator's command line: the program's output on standard
# output, its exit status as this script's.
#
#   scripts/run.sh [--mode MODE] [--threads N] [--config KEY=VALUE]... [--fast-forward N]
#                  [--stats FILE|-] [--trace FILE] [--save DIR | --resume DIR] [--bit-accurate]
#                  [--memory SIZE] [--time-limit SECONDS] [--] PROGRAM [ARGS...]
#
# --mode chooses the engine: simple (the default), fast, turbo, pturbo, warmup, simple_warmup, or
# the timed modes full, cache_only and cycle; --threads the hardware threads per core (CYCLE: 1 or
# 2, 1 when not given); --config sets a configuration key (repeatable); --fast-forward runs the
# first N instructions in TURBO; --stats writes the statistics of the part run in MODE to FILE (to
# standard error for "-"); --trace writes an instruction trace of that part; --save writes a
# checkpoint after the fast-forward and stops, --resume runs on from one; --bit-accurate makes
# translated code give the architecture's results where TURBO otherwise trades them for speed;
# --memory overrides the memory size the runner derives from the program; --time-limit ends the
# run after that much CPU time with status 152. A fault of the program ends it with 128 + the
# signal Linux would send (132 illegal instruction, 133 trap, 135 bus error, 139 segmentation
# fault); a refused option or setting ends it with status 2 before it runs. The machine is set up
# by examples/run_program.tcl, which can be copied and changed. In a source tree it builds quarn
# when it is missing; installed (as quarn-run beside quarn) it runs the installed quarn.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -x "$here/quarn" ] && [ -f "$here/../share/quarn/examples/run_program.tcl" ]; then
  quarn=$here/quarn
  script=$here/../share/quarn/examples/run_program.tcl
else
  top=$(cd "$here/.." && pwd)
  build=${QUARN_BUILD_DIR:-$top/build}
  quarn=$build/quarn
  script=$top/examples/run_program.tcl
  if [ ! -x "$quarn" ]; then
    "$top/scripts/build.sh" >&2
  fi
fi
usage="usage: $(basename "$0") [--mode simple|fast|turbo|pturbo|warmup|simple_warmup|full|cache_only|cycle] [--threads N] [--config KEY=VALUE]... [--fast-forward N] [--stats FILE|-] [--trace FILE] [--save DIR | --resume DIR] [--bit-accurate] [--memory SIZE] [--time-limit SECONDS] PROGRAM [ARGS...]"

quarn_options=(-Q -n -e)
script_options=()
while [ $# -gt 0 ]; do
  case $1 in
    --mode | --memory | --threads | --config | --fast-forward | --stats | --trace | --save | --resume)
      [ $# -ge 2 ] || { echo "run.sh: $1 needs a value" >&2; exit 2; }
      script_options+=("$1" "$2"); shift 2 ;;
    --bit-accurate) script_options+=("$1"); shift ;;
    --time-limit)
      [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --time-limit needs a number of seconds" >&2; exit 2; }
      quarn_options+=(-T "$2"); shift 2 ;;
    --) shift; break ;;
    -*) echo "run.sh: unknown option $1" >&2
        echo "$usage" >&2
        exit 2 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "$usage" >&2
  exit 2
fi

# quarn's "--" ends its own options: everything after the script reaches the script's argv.
# The program's console is quarn's standard output (-e); standalone programs read no input, and
# quarn's console would make a terminal on standard input non-blocking.
exec "$quarn" "${quarn_options[@]}" -- "$script" "${script_options[@]}" -- "$@" </dev/null
