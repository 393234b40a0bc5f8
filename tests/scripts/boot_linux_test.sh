#!/usr/bin/env bash
# Boots the distribution's kernel with examples/boot_linux.tcl to its /init and the power-off, and
# checks what the run shows: the kernel's own console lines on quarn's console, /init's answers
# (uname, the model and the number of processors in /proc/cpuinfo, a sum computed in the shell),
# and the stop by RTAS's power-off; the kernel prints no warning, call trace or "bad" line.
#
#   boot_linux_test.sh TOP QUARN WORK MODE THREADS [boot_linux.tcl options...] [--no-initramfs]
#
# With --no-initramfs the kernel finds no root file system: the run must end by the kernel's panic,
# which it reports through RTAS's os-term, with the kernel's message on standard error and status 1.
# The kernel and busybox packages come from the cache scripts/fetch_boot_packages.sh fills
# (${XDG_CACHE_HOME:-$HOME/.cache}/quarn/boot); without them the test is skipped (status 77). The
# packages are unpacked once into WORK/../packages, the initramfs is made in WORK. The run has a
# wall limit of its own (QUARN_BOOT_LIMIT seconds, 45 by default), below the test's timeout with the unpacking.
set -u
top=$1; quarn=$2; work=$3; mode=$4; threads=$5; shift 5
panic=0; options=()
for option in "$@"; do
  if [ "$option" = --no-initramfs ]; then panic=1; else options+=("$option"); fi
done
set -- "${options[@]}"
initramfs=(--initramfs initramfs.gz)
[ $panic -eq 1 ] && initramfs=()
limit=${QUARN_BOOT_LIMIT:-45}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quarn/boot
skip() { echo "SKIPPED: $1"; exit 77; }

kernel_deb=""
[ -f "$cache/kernel" ] && kernel_deb=$cache/$(cat "$cache/kernel")
[ -f "$kernel_deb" ] || kernel_deb=$(ls "$cache"/linux-image-*_ppc64el.deb 2>/dev/null | sort -V | tail -n 1)
busybox_deb=$(ls "$cache"/busybox-static_*_ppc64el.deb 2>/dev/null | sort -V | tail -n 1)
[ -n "$kernel_deb" ] && [ -n "$busybox_deb" ] ||
  skip "no kernel or busybox package in $cache (scripts/fetch_boot_packages.sh fetches them)"
command -v dpkg-deb >/dev/null || skip "no dpkg-deb to unpack the packages"
tclsh=$(command -v tclsh8.6 || command -v tclsh) || skip "no tclsh to make the initramfs"

# Each package is unpacked once, beside the work directories of all rows; a row that finds it
# unpacked by another uses it.
packages=$(dirname "$work")/packages
mkdir -p "$packages"
# unpack DEB MEMBER: the package's files that match MEMBER (a tar pattern, ./boot/vmlinux-*).
unpack() {
  local deb=$1 member=$2 into
  into=$packages/$(basename "$deb" .deb)
  if [ ! -d "$into" ]; then
    local scratch
    scratch=$(mktemp -d "$packages/unpack.XXXXXX")
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$scratch" --wildcards "$member" &&
      mv -T "$scratch" "$into" 2>/dev/null || rm -rf "$scratch"
  fi
  [ -d "$into" ] || { echo "cannot unpack $deb"; exit 1; }
  echo "$into"
}
kernel_root=$(unpack "$kernel_deb" './boot/vmlinux-*') || exit 1
busybox_root=$(unpack "$busybox_deb" ./bin/busybox) || exit 1
vmlinux=$(ls "$kernel_root"/boot/vmlinux-* 2>/dev/null | head -n 1)
[ -n "$vmlinux" ] || { echo "no vmlinux in $kernel_deb"; exit 1; }

rm -rf "$work"; mkdir -p "$work"; cd "$work" || exit 2
"$tclsh" "$top/scripts/make_initramfs.tcl" initramfs.gz "$busybox_root/bin/busybox" \
  "$top/tests/scripts/boot_linux_init.sh" || { echo "cannot make the initramfs"; exit 1; }

timeout -k 5 "$limit" "$quarn" -e -T "$limit" -- "$top/examples/boot_linux.tcl" --mode "$mode" \
  --threads "$threads" "${initramfs[@]}" "$@" "$vmlinux" </dev/null >stdout 2>stderr
status=$?
# The kernel's terminal ends its lines with a carriage return and a line feed.
tr -d '\r' <stdout >console.txt

fail=0
problem() { echo "$1"; fail=1; }
grep -q "Linux version " console.txt || problem "no kernel console line \"Linux version\""
# The kernel warns of nothing the machine offers (or fails to offer).
grep -E -i "WARNING|\<bad\>" console.txt && problem "the kernel printed a warning or a \"bad\" line"
if [ $panic -eq 1 ]; then
  [ $status -eq 1 ] || problem "exit status $status, not 1 (the stop by the kernel's os-term)"
  grep -q "stopped: OS terminated;" stderr || problem "not stopped by the kernel's os-term"
  grep -q "Kernel panic - not syncing: VFS: Unable to mount root fs" console.txt || problem "no kernel panic"
  grep -q 'RTAS os-term: "OS panic: VFS: Unable to mount root fs' stderr ||
    problem "the kernel's message is not on standard error"
  ended="the kernel's panic ended the run"
else
  grep -q "Call Trace" console.txt && problem "the kernel printed a call trace"
  [ $status -eq 0 ] || problem "exit status $status"
  grep -q "stopped: RTAS;" stderr || problem "not stopped by RTAS's power-off"
  grep -q "Run /init as init process" console.txt || problem "the kernel did not run /init"
  grep -q "^init: uname: Linux .* ppc64le" console.txt || problem "no uname line from /init"
  grep -q "Quarn,Simulated-System" console.txt || problem "no model line in /proc/cpuinfo"
  grep -q "^init: processors: $threads\$" console.txt || problem "/proc/cpuinfo does not show $threads processors"
  grep -q "^init: sum of squares below 100: 328350\$" console.txt || problem "/init's sum is missing or wrong"
  # A run with a window shows the window's line, ended by its count.
  case " $* " in
  *" --window "*)
    grep -q "^boot_linux: window in .* stopped: cycle count\$" stderr || problem "no window that ran its count" ;;
  esac
  ended="booted to /init and powered off"
fi
grep -h "boot_linux:\|os-term" stderr
if [ $fail -ne 0 ]; then
  echo "---- stdout (last 30 lines) ----"; tail -n 30 console.txt
  echo "---- stderr (last 20 lines) ----"; tail -n 20 stderr
  exit 1
fi
echo "$ended"
