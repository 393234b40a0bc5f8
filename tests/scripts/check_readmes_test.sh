#!/usr/bin/env bash
# Runs scripts/check_readmes.sh on a small tree made in a scratch directory: names that exist (by
# path from the README's folder or from src/, as a bare name anywhere below, or generated and named
# by a CMake file) and file-name patterns pass; a dead name fails and is reported with its README.
# Usage: check_readmes_test.sh CHECK_SCRIPT
set -u
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src/a/room" "$work/src/b" "$work/tests" "$work/scripts"
touch "$work/src/a/room/here.h" "$work/src/b/other.cpp"
echo 'add_custom_command(OUTPUT made.inc)' >"$work/CMakeLists.txt"
cat >"$work/src/a/README.md" <<'TEXT'
`room/here.h`, `b/other.cpp`, `other.cpp`, `made.inc`, stand-ins in `*_standin.cpp`.
TEXT

failures=0
if ! out=$("$check" "$work" 2>&1); then
  echo "FAIL: a tree whose READMEs name existing files was refused: $out"
  failures=1
fi
echo 'and `gone.cpp`' >>"$work/src/a/README.md"
if out=$("$check" "$work" 2>&1); then
  echo "FAIL: a dead name passed"
  failures=1
elif [ "$out" != "src/a/README.md: gone.cpp" ]; then
  echo "FAIL: unexpected report: $out"
  failures=1
fi

# The served system calls that the top-level README lists against the emulation's.
mkdir -p "$work/src/exec"
printf 'enum {\n    SYS_exit = 1,\n    SYS_write = 4,\n};\n' >"$work/src/exec/linux_syscall.cpp"
sed -i '$d' "$work/src/a/README.md" # the dead name is gone again
printf '<!-- served-system-calls:begin -->\n- `exit`, `write`\n<!-- served-system-calls:end -->\n' \
  >"$work/README.md"
if ! out=$("$check" "$work" 2>&1); then
  echo "FAIL: a list of the served calls was refused: $out"
  failures=1
fi
printf '<!-- served-system-calls:begin -->\n- `exit`, `read`\n<!-- served-system-calls:end -->\n' \
  >"$work/README.md"
out=$("$check" "$work" 2>&1)
if [ $? = 0 ] || [[ $out != *"system call read is listed as served"* ]] ||
   [[ $out != *"system call write is served by"* ]]; then
  echo "FAIL: a wrong list of the served calls passed or was reported wrongly: $out"
  failures=1
fi

# A file named a stand-in must hold one.
printf '<!-- served-system-calls:begin -->\n- `exit`, `write`\n<!-- served-system-calls:end -->\n' \
  >"$work/README.md"
printf '// STAND-IN: not built yet.\n' >"$work/src/a/room/thing_standin.cpp"
if ! out=$("$check" "$work" 2>&1); then
  echo "FAIL: a stand-in file with its comment was refused: $out"
  failures=1
fi
printf '// Built.\n' >"$work/src/a/room/thing_standin.cpp"
out=$("$check" "$work" 2>&1)
if [ $? = 0 ] || [[ $out != *"thing_standin.cpp: named a stand-in but holds none"* ]]; then
  echo "FAIL: a stand-in file without a stand-in passed or was reported wrongly: $out"
  failures=1
fi
exit $failures
