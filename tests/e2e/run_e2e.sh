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
