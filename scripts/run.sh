#!/usr/bin/env bash
# Runs a statically linked 64-bit PowerPC Linux program (either byte order) in quarn as a
# standalone program, like a user-mode emulator's command line: the program's output on standard
# output, its exit status as this script's.
#
#   scripts/run.sh [--mode simple|fast|turbo|pturbo] [--bit-accurate] [--memory SIZE]
#                  [--time-limit SECONDS] [--] PROGRAM [ARGS...]
#
# --mode chooses the engine (simple by default); --bit-accurate makes translated code give the
# architecture's results where TURBO otherwise trades them for speed; --memory overrides the
# memory size the runner derives from the program; --time-limit ends the run after that much CPU
# time with status 152. A fault of the program ends it with 128 + the signal Linux would send
# (132 illegal instruction, 133 trap, 135 bus error, 139 segmentation fault). The machine is set
# up by examples/run_program.tcl, which can be copied and changed. Builds quarn when it is missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUARN_BUILD_DIR:-$top/build}

quarn_options=(-Q -n -e)
script_options=()
while [ $# -gt 0 ]; do
  case $1 in
    --mode | --memory)
      [ $# -ge 2 ] || { echo "run.sh: $1 needs a value" >&2; exit 2; }
      script_options+=("$1" "$2"); shift 2 ;;
    --bit-accurate) script_options+=("$1"); shift ;;
    --time-limit)
      [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || { echo "run.sh: --time-limit needs a number of seconds" >&2; exit 2; }
      quarn_options+=(-T "$2"); shift 2 ;;
    --) shift; break ;;
    -*) echo "run.sh: unknown option $1" >&2
        echo "usage: scripts/run.sh [--mode simple|fast|turbo|pturbo] [--bit-accurate] [--memory SIZE] [--time-limit SECONDS] PROGRAM [ARGS...]" >&2
        exit 2 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: scripts/run.sh [--mode simple|fast|turbo|pturbo] [--bit-accurate] [--memory SIZE] [--time-limit SECONDS] PROGRAM [ARGS...]" >&2
  exit 2
fi

if [ ! -x "$build/quarn" ]; then
  "$top/scripts/build.sh" >&2
fi
# quarn's "--" ends its own options: everything after the script reaches the script's argv.
# The program's console is quarn's standard output (-e); standalone programs read no input, and
# quarn's console would make a terminal on standard input non-blocking.
exec "$build/quarn" "${quarn_options[@]}" -- "$top/examples/run_program.tcl" "${script_options[@]}" -- "$@" </dev/null
