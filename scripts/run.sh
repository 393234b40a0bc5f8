#!/bin/sh
# Runs a statically linked 64-bit PowerPC Linux program (either byte order) in quarn as a
# standalone program, like a user-mode emulator's command line: the program's output on standard
# output, its exit status as this script's. --help prints the options.
#
# The machine is set up by examples/run_program.tcl, which can be copied and changed. In a source
# tree it runs the quarn of $QUARN_BUILD_DIR, else of the optimised build (build/), else of the
# development build (build-dev/), and builds nothing: what is missing it names with the command
# that builds it, into the build it found (QUARN_RUN_BUILD tells the script that command);
# installed (as quarn-run beside quarn) it runs the installed quarn. A POSIX shell: bash's start-up
# grows with the environment.
set -eu
# Paths are taken apart in the shell: each program started costs a fork and an exec, which on a
# busy host weigh more than the rest of a short run.
case $0 in
  */*) here=${0%/*} ;;
  *) here=. ;;
esac
# An absolute folder without "." or ".." or doubled slashes is already what cd and pwd would give.
case $here/ in
  */./* | */../* | *//*) here=$(cd "$here" && pwd) ;;
  /*) ;;
  *) here=$(cd "${here:-/}" && pwd) ;;
esac
name=${0##*/}
build=
if [ -x "$here/quarn" ] && [ -f "$here/../share/quarn/examples/run_program.tcl" ]; then
  quarn=$here/quarn
  script=$here/../share/quarn/examples/run_program.tcl
  which="the installed quarn, $quarn"
else
  top=${here%/*}
  top=${top:-/}
  script=$top/examples/run_program.tcl
  if [ -n "${QUARN_BUILD_DIR:-}" ]; then
    build=$QUARN_BUILD_DIR
  elif [ -x "$top/build/quarn" ]; then
    build=$top/build
  else
    build=$top/build-dev
  fi
  quarn=$build/quarn
  # The command that builds targets into that build: a development build is one configured
  # without link-time optimisation.
  if [ "$build" = "$top/build-dev" ] || grep -qs '^QUARN_LTO:BOOL=OFF$' "$build/CMakeCache.txt"; then
    kind="the development build"
    QUARN_RUN_BUILD="$top/scripts/build.sh --dev"
  else
    kind="the optimised build"
    QUARN_RUN_BUILD="$top/scripts/build.sh"
  fi
  case $build in
    "$top/build" | "$top/build-dev") ;;
    *) QUARN_RUN_BUILD="QUARN_BUILD_DIR=$build $QUARN_RUN_BUILD" ;;
  esac
  export QUARN_RUN_BUILD
  which="$quarn ($kind)"
fi

usage() {
  cat <<TEXT
usage: $name [OPTION]... [--] PROGRAM [ARGS...]
Runs PROGRAM, a statically linked 64-bit PowerPC Linux program of either byte order, with no
operating system: its output on standard output, its exit status as $name's; quarn's and the
runner's messages on standard error. A refused option, setting or program ends with status 2
before anything runs.

  --mode MODE          the engine: simple (the default), fast, turbo, pturbo, warmup,
                       simple_warmup, or the timed modes full, cache_only and cycle
  --threads N          hardware threads a core (1 by default; CYCLE takes 1, 2, 4 or 8)
  --config KEY=VALUE   sets a configuration key (repeatable)
  --fast-forward N     runs the first N instructions in TURBO
  --warmup N           then N instructions in WARMUP: the caches take their contents
                       (after --resume, the N after the checkpoint; see --resume)
  --detail N           then stops after N instructions in MODE (statistics written)
  --stats FILE|-       writes the statistics of the part run in MODE ("-": standard error),
                       also when the run ends early, marked as cut short
  --trace FILE         writes an instruction trace of that part (not in CYCLE)
  --save DIR           writes a checkpoint after the fast-forward and the warm-up, and stops
  --resume DIR         runs on from a checkpoint in MODE, whichever mode saved it, given the
                       same program, arguments and options (--threads, --memory,
                       --bit-accurate, --config; --config may change the core's, the memory
                       units' and the DRAM's settings and the caches' latencies and delays).
                       A checkpoint saved without --warmup holds no caches: its resume takes
                       any cache setting and --warmup N, so one checkpoint serves a cache
                       sweep: --fast-forward N --save DIR once, then for each size
                       --config cache/l2/size=SIZE --resume DIR --warmup N --detail N
  --bit-accurate       the architecture's results in translated code as well
  --memory SIZE        the machine's memory, up to 64G (by default 512M, 1G or 2G, as the
                       program's size asks)
  --time-limit SECONDS ends the run after that much CPU time with status 152
  --progress N|auto    writes a line on standard error at each multiple of N instructions:
                       the instructions so far, the phase, the rate and the time so far; auto
                       writes one about every 10 seconds, the default when standard error is a
                       terminal; 0 writes none
  --list-settings [PREFIX]
                       lists every setting the models read (those starting with PREFIX):
                       its value and default for the machine the other options choose, what
                       it takes, and its meaning; runs no program
  --help               prints this text

Exit status: the program's; 2 when an option, setting or program is refused (nothing has run);
1 when the run stops without the program's exit, a phase is cut short (SIGTERM, an error), the
part to measure never starts (the program ends within the phases before it) or its statistics
or trace cannot be written; 130 when interrupted (SIGINT); 152 at the time limit; 128 + a signal number at a fault of the
program (132 illegal instruction, 133 trap, 135 bus error, 136 floating-point exception, 139
segmentation fault), 134 when it aborts (SIGABRT: abort(), a failed assert, an uncaught C++
exception) and 141 when it writes to a pipe whose reader has gone (SIGPIPE).

This runner runs $which.
TEXT
}

# The script's options are gathered, quoted for the shell, in "options", and the program's words
# are left where they are in "$@": the script receives the options, "--", then the program and
# its arguments, put together once (an argument list rebuilt for each word took time quadratic in
# their number). --time-limit goes to quarn (-T).
time_limit=
progress=
program=no
listing=no
words=0
options=
apostrophe="'"
# Appends each word to "options" in single quotes, an apostrophe in it as '\''.
quote() {
  for item; do
    quoted=
    rest=$item
    while :; do
      case $rest in
        *"$apostrophe"*)
          quoted="$quoted${rest%%"$apostrophe"*}'\\''"
          rest=${rest#*"$apostrophe"} ;;
        *) quoted=$quoted$rest; break ;;
      esac
    done
    options="$options '$quoted'"
  done
}
while [ $# -gt 0 ]; do
  word=$1
  case $word in
    --help | -h) usage; exit 0 ;;
    --mode | --memory | --threads | --config | --fast-forward | --warmup | --detail | --stats | --trace | --save | --resume | --time-limit | --progress)
      [ $# -ge 2 ] || { echo "$name: $word needs a value" >&2; exit 2; }
      value=$2
      shift 2
      if [ "$word" = --time-limit ]; then
        case $value in
          '' | 0* | *[!0-9]*) echo "$name: --time-limit needs a number of seconds" >&2; exit 2 ;;
        esac
        time_limit=$value
      else
        [ "$word" = --progress ] && progress=given
        quote "$word" "$value"
      fi ;;
    --bit-accurate) shift; quote "$word" ;;
    --list-settings)
      shift
      listing=yes
      quote "$word"
      if [ $# -ge 1 ]; then
        case $1 in
          -*) ;;
          *) quote "$1"; shift ;;
        esac
      fi ;;
    --)
      shift
      [ $# -ge 1 ] || break
      program=yes
      words=$#
      quote -- ;;
    -*) echo "$name: unknown option $word" >&2
        echo "$name: --help lists the options" >&2
        exit 2 ;;
    *) program=yes
       words=$#
       quote -- ;;
  esac
  [ "$program" = no ] || break
done
eval "set -- $options"' "$@"'
if [ "$program" = no ] && [ "$listing" = no ]; then
  echo "$name: no program given; --help lists the options" >&2
  exit 2
fi
if [ ! -x "$quarn" ] || [ ! -s "$quarn" ]; then
  if [ "$build" = "$top/build-dev" ] && [ ! -x "$top/build/quarn" ]; then
    # Neither build has quarn: the development build of what the runner runs is the quickest.
    echo "$name: quarn is not built (neither $top/build/quarn nor $top/build-dev/quarn exists);" \
      "build it with $QUARN_RUN_BUILD quarn quarn_host_tables quarn_itrace" \
      "(then run this again)" >&2
  else
    echo "$name: $quarn is not built; build it with $QUARN_RUN_BUILD quarn (then run this again)" >&2
  fi
  exit 2
fi

# On a terminal the run shows its progress unless told otherwise (the options go before "--").
if [ -z "$progress" ] && [ -t 2 ]; then
  set -- --progress auto "$@"
fi
# The program's words (its path and arguments) go on standard input as well, as the hexadecimal
# digits of their bytes, each word ended by 00: quarn reads its own arguments through the locale's
# encoding, which changes bytes that are not text in it, and the program gets its words' bytes
# as given, as under Linux (the spaces and line ends between od's digits are skipped by the reader).
exact=$(shift $(($# - words)); [ $# -eq 0 ] || printf '%s\0' "$@" | od -An -v -tx1)
exec "$quarn" -Q -n -e ${time_limit:+-T "$time_limit"} -- "$script" --words-on-stdin "$@" <<WORDS
$exact
WORDS
