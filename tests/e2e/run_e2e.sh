#!/usr/bin/env bash
# Runs one script test: quarn -r [extra args] -f NAME.tcl in a scratch directory and compares
# its standard output and exit status with NAME.out beside the script, and its standard error with
# NAME.err when there is one.
#
# The script's first line may carry options and the expected status:
#   # args: -m ERVIK status: 1
# In NAME.out a line starting with "re:" is an extended regular expression matched against the
# whole output line; every other line must match exactly.
#
# A script that cannot run where it is (the environment allows it too little) ends with status 77
# and a last line "SKIPPED: reason": the test is reported as skipped, with the reason.
set -u
quarn=$1; script=$2; work=$3
name=$(basename "$script" .tcl)
expected="$(dirname "$script")/$name.out"
# A script without its expected output compares against nothing: refused, never passed.
if [[ ! -f $expected ]]; then
  echo "$expected is missing"
  exit 1
fi

first=$(head -n 1 "$script")
args=""; want_status=0
if [[ $first == \#* ]]; then
  if [[ $first =~ args:(.*) ]]; then
    args=${BASH_REMATCH[1]}
    args=${args%%status:*}
  fi
  if [[ $first =~ status:[[:space:]]*(-?[0-9]+) ]]; then
    want_status=${BASH_REMATCH[1]}
  fi
fi

# The tools a script uses must be built: those whose variable the script names, or a support file
# it sources (QUARN_E2E_TOOLS: VARIABLE:TARGET entries, separated by spaces, the variables holding
# the files; a VARIABLE ending in ".so" is a plug-in of that name in QUARN_PLUGIN_DIR), and those
# the runner loads for the options it is given when the script runs scripts/run.sh. In a build that
# made only some targets (quarn and the guest programs, say) the test is skipped, naming what is
# missing and the target that builds it.
text=$(<"$script")
support=${QUARN_E2E_SUPPORT:-}
declare -A read_in=()
rest=$text
while [[ $rest =~ QUARN_E2E_SUPPORT\)[\ /]([A-Za-z0-9_]+\.tcl) ]]; do
  file=${BASH_REMATCH[1]}
  rest=${rest#*"${BASH_REMATCH[0]}"}
  [[ -n ${read_in[$file]:-} || -z $support || ! -f $support/$file ]] && continue
  read_in[$file]=1
  more=$(<"$support/$file")
  text+=$'\n'$more
  rest+=$'\n'$more
done
# The runner loads the host-tables plug-in for --stats, --trace, --save and --resume, the trace
# library for --trace.
if [[ $text == *scripts/run.sh* ]]; then
  [[ $text =~ --(stats|trace|save|resume) ]] && text+=$'\n'"QUARN_HOST_TABLES"
  [[ $text == *--trace* ]] && text+=$'\n'"QUARN_ITRACE_LIB"
fi
missing=(); files=()
for entry in ${QUARN_E2E_TOOLS:-}; do
  variable=${entry%%:*}; target=${entry#*:}
  [[ $text =~ (^|[^A-Za-z0-9_])${variable//./\\.}([^A-Za-z0-9_]|$) ]] || continue
  if [[ $variable == *.so ]]; then
    file=${QUARN_PLUGIN_DIR:-}/$variable
  else
    file=${!variable:-}
  fi
  [[ -n $file && -e $file ]] && continue
  missing+=("$target")
  files+=("${file:-$variable unset}")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "SKIPPED: needs ${files[*]}, not built: cmake --build ${quarn%/*} --target ${missing[*]}"
  exit 77
fi

rm -rf "$work"; mkdir -p "$work"
cp "$script" "$work/"
cd "$work" || exit 2
# shellcheck disable=SC2086
"$quarn" -r $args -f "$name.tcl" </dev/null >stdout 2>stderr
status=$?

last=$(tail -n 1 stdout)
if [[ $status -eq 77 && $last == SKIPPED:* ]]; then
  echo "$last"
  exit 77
fi

fail=0
if [[ $status -ne $(( (want_status + 256) % 256 )) ]]; then
  echo "exit status $status, expected $want_status"
  fail=1
fi

# compare FILE EXPECTED: the lines of FILE against EXPECTED; fail=1 and a report of each
# difference.
compare() {
  local got want n i w g
  mapfile -t got <"$1"
  mapfile -t want <"$2"
  if [[ ${#got[@]} -ne ${#want[@]} ]]; then
    echo "$1 has ${#got[@]} lines, expected ${#want[@]}"
    fail=1
  fi
  n=${#want[@]}; [[ ${#got[@]} -gt $n ]] && n=${#got[@]}
  for ((i = 0; i < n; i++)); do
    w=${want[i]-<missing>}; g=${got[i]-<missing>}
    if [[ $w == re:* ]]; then
      [[ $g =~ ^${w#re:}$ ]] && continue
    else
      [[ $g == "$w" ]] && continue
    fi
    echo "$1 line $((i + 1)): got      [$g]"
    echo "$1 line $((i + 1)): expected [$w]"
    fail=1
  done
}
compare stdout "$expected"
# NAME.err, when present, holds the expected standard error (quarn's own lines in expect mode, -e).
[[ -f ${expected%.out}.err ]] && compare stderr "${expected%.out}.err"

if [[ $fail -ne 0 ]]; then
  echo "---- stdout ----"; cat stdout
  echo "---- stderr ----"; cat stderr
fi
exit $fail
