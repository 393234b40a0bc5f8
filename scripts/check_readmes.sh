#!/usr/bin/env bash
# Every file that a README under src/ names must exist, so that the READMEs stay a true map of the
# tree. A name with a folder is looked up from the README's folder, the top of the tree, src/,
# tests/ and scripts/; a bare file name anywhere below src/, tests/ or scripts/; a file that the
# build generates counts when a CMake file names it. Prints "README: name" for each name that is
# missing and exits 1 when there is any.
# The system calls that the top-level README lists as served to standalone programs (between its
# "served-system-calls" markers) must be the calls the emulation serves (the SYS_ names of
# src/exec/linux_syscall.cpp), no more and no fewer. A file of src/ whose name says it is a
# stand-in ("standin") holds one (a "STAND-IN:" comment), so that a name says only what is so.
#
# Usage: scripts/check_readmes.sh [TOP]
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"

# The file names below src/, tests/ and scripts/, and the text of the CMake files, read once; the
# names are looked up in the shell itself (a process for each of a thousand names took seconds).
declare -A files
while IFS= read -r file; do files[$file]=1; done < <(find src tests scripts -type f 2>/dev/null | sed 's|.*/||')
cmake_text=$(find . -path './build*' -prune -o -path ./.git -prune -o \( -name CMakeLists.txt -o -name '*.cmake' \) \
  -type f -print0 | xargs -0 cat)

missing=0
# Each README's file names with one of the source-tree extensions ("README:NAME", one grep for all
# of them); patterns such as *_standin.cpp are skipped.
while IFS= read -r line; do
  readme=${line%%:*}
  name=${line#*:}
  dir=${readme%/*}
  found=0
  for base in "$dir" . src tests scripts; do
    if [ -e "$base/$name" ]; then found=1; break; fi
  done
  if [ $found = 0 ] && [[ $name != */* ]] && [ -n "${files[$name]:-}" ]; then
    found=1
  fi
  if [ $found = 0 ] && [[ $cmake_text == *"${name##*/}"* ]]; then
    found=1
  fi
  if [ $found = 0 ]; then
    echo "$readme: $name"
    missing=1
  fi
done < <(find src -name README.md -print0 | xargs -0 -r grep -H -o -E \
  '(^|[^*A-Za-z0-9_./-])[A-Za-z0-9_./-]*[A-Za-z0-9-]\.(cpp|h|S|def|inc|tcl|sh|c|out|cmake)\b' |
  sed -E 's/^([^:]*):[^A-Za-z0-9_./-]/\1:/' | sort -u)

syscalls=src/exec/linux_syscall.cpp
if [ -f README.md ] && [ -f "$syscalls" ] && grep -q 'served-system-calls:begin' README.md; then
  listed=$(sed -n '/served-system-calls:begin/,/served-system-calls:end/p' README.md |
    grep -o -E '`[a-z_0-9]+`' | tr -d '`' | sort -u)
  served=$(grep -o -E '^ *SYS_[a-z_0-9]+ = ' "$syscalls" | sed -E 's/^ *SYS_([a-z_0-9]+) = /\1/' | sort -u)
  for name in $(comm -23 <(echo "$listed") <(echo "$served")); do
    echo "README.md: system call $name is listed as served but $syscalls does not serve it"
    missing=1
  done
  for name in $(comm -13 <(echo "$listed") <(echo "$served")); do
    echo "README.md: system call $name is served by $syscalls but not listed"
    missing=1
  done
fi
while IFS= read -r file; do
  if ! grep -q 'STAND-IN:' "$file"; then
    echo "$file: named a stand-in but holds none (no STAND-IN: comment)"
    missing=1
  fi
done < <(find src -type f -iname '*standin*' | sort)
exit $missing
