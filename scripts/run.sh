#!/bin/sh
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
set -eu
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

# Each argument is taken off the front and put back at the end as the script receives it: the
# script's options, "--", then the program and its arguments; --time-limit goes to quarn (-T).
time_limit=
left=$#
program=no
while [ "$left" -gt 0 ]; do
  word=$1
  shift
  left=$((left - 1))
  if [ "$program" = yes ]; then
    set -- "$@" "$word"
    continue
  fi
  case $word in
    --mode | --memory | --threads | --config | --fast-forward | --stats | --trace | --save | --resume | --time-limit)
      [ "$left" -ge 1 ] || { echo "run.sh: $word needs a value" >&2; exit 2; }
      value=$1
      shift
      left=$((left - 1))
      if [ "$word" = --time-limit ]; then
        case $value in
          '' | 0* | *[!0-9]*) echo "run.sh: --time-limit needs a number of seconds" >&2; exit 2 ;;
        esac
        time_limit=$value
      else
        set -- "$@" "$word" "$value"
      fi ;;
    --bit-accurate) set -- "$@" "$word" ;;
    --)
      [ "$left" -ge 1 ] || break
      program=yes
      set -- "$@" -- ;;
    -*) echo "run.sh: unknown option $word" >&2
        echo "$usage" >&2
        exit 2 ;;
    *) program=yes
       set -- "$@" -- "$word" ;;
  esac
done
if [ "$program" = no ]; then
  echo "$usage" >&2
  exit 2
fi

exec "$quarn" -Q -n -e ${time_limit:+-T "$time_limit"} -- "$script" "$@" </dev/null
