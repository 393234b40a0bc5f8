#!/usr/bin/env bash
# Boots the distribution's kernel with examples/boot_linux.tcl to its /init and the power-off, and
# checks what the run shows: the kernel's own console lines on quarn's console, /init's answers
# (uname, the model and the number of processors in /proc/cpuinfo, a sum computed in the shell),
# the stop by RTAS's power-off, the machine's cycles against its instructions and the kernel's
# clock, and standard error free of internal lines.
#
#   boot_linux_test.sh TOP QUARN WORK MODE THREADS [boot_linux.tcl options...]
#
# The kernel and busybox packages come from the cache scripts/fetch_boot_packages.sh fills
# (${XDG_CACHE_HOME:-$HOME/.cache}/quarn/boot); without them the test is skipped (status 77). The
# packages are unpacked once into WORK/../packages, the initramfs is made in WORK. The run has a
# wall limit of its own (QUARN_BOOT_LIMIT seconds, 45 by default), below the test's timeout with the unpacking.
set -u
top=$1; quarn=$2; work=$3; mode=$4; threads=$5; shift 5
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
  --threads "$threads" --initramfs initramfs.gz "$@" "$vmlinux" </dev/null >stdout 2>stderr
status=$?
# The kernel's terminal ends its lines with a carriage return and a line feed.
tr -d '\r' <stdout >console.txt

fail=0
problem() { echo "$1"; fail=1; }
[ $status -eq 0 ] || problem "exit status $status"
grep -q "stopped: RTAS;" stderr || problem "not stopped by RTAS's power-off"
grep -q "Linux version " console.txt || problem "no kernel console line \"Linux version\""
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
# The machine's time against its instructions: no more than 1.5 cycles an instruction unless /init
# idled (an idle processor that a halt kept for whole turns of the others, or a clock that ran
# away, took many times more), and no more than 1.5 instructions a cycle with several threads (the
# boot's other processors idle: an idle loop run round by round doubled the instructions); and
# the kernel's clock against the machine's: its reading at the end lies within half a second
# before the machine's simulated seconds.
idle=$(echo " $* " | sed -n 's/.* init_idle=\([0-9]*\).*/\1/p')
read -r instructions cycles simulated < <(sed -n \
  's/.*stopped: RTAS; \([0-9]*\) instructions, \([0-9]*\) cycles (\([0-9.]*\) s simulated).*/\1 \2 \3/p' stderr)
if [ -n "${cycles:-}" ]; then
  awk -v n="$instructions" -v c="$cycles" -v i="${idle:-0}" \
    'BEGIN { exit !((i > 0 || c <= 1.5 * n) && n <= 1.5 * c) }' || problem "$cycles cycles for $instructions instructions"
  uptime=$(sed -n 's/^init: uptime at the end: \([0-9.]*\)$/\1/p' console.txt)
  [ -n "$uptime" ] && awk -v u="$uptime" -v s="$simulated" 'BEGIN { exit !(u <= s && s - u <= 0.5) }' ||
    problem "the kernel's clock reads ${uptime:-nothing} at the end, the machine's time is $simulated s"
else
  problem "no instructions and cycles in the last line"
fi
# Standard error holds quarn's and the example's own lines only (no internal messages).
others=$(grep -Ev '^(boot_linux: |LOAD :|INFO: |Elf text |[0-9]+: \*\* finished running)' stderr | head -n 3)
[ -z "$others" ] || problem "standard error holds other lines: $others"
# A run whose /init idled (init_idle=SECONDS): the kernel's clock moved by that much, and the idle
# kernel ran few instructions meanwhile (at most 0.3 an instruction a cycle over the whole run: an
# idle loop run round by round took one a cycle, 0.3 with halts of 1,000 cycles).
if [ -n "$idle" ]; then
  before=$(sed -n 's/^init: uptime before idling: \([0-9.]*\)$/\1/p' console.txt)
  after=$(sed -n 's/^init: uptime after idling: \([0-9.]*\)$/\1/p' console.txt)
  [ -n "$before" ] && [ -n "$after" ] &&
    awk -v b="$before" -v a="$after" -v i="$idle" 'BEGIN { exit !(a - b >= i && a - b <= i + 0.5) }' ||
    problem "the kernel's clock moved from ${before:-nothing} to ${after:-nothing} over a sleep of $idle s"
  awk -v n="$instructions" -v c="${cycles:-0}" 'BEGIN { exit !(c > 0 && n <= 0.3 * c) }' ||
    problem "$instructions instructions in $cycles cycles of a mostly idle run"
fi
grep -h "boot_linux:" stderr
if [ $fail -ne 0 ]; then
  echo "---- stdout (last 30 lines) ----"; tail -n 30 console.txt
  echo "---- stderr (last 20 lines) ----"; tail -n 20 stderr
  exit 1
fi
echo "booted to /init and powered off"
