#!/usr/bin/env bash
# Boots a distribution's kernel with examples/boot_linux.tcl to its /init and the power-off, and
# checks what the run shows: the kernel's own console lines on quarn's console, /init's answers
# (uname, the model and the number of processors in /proc/cpuinfo, a sum computed in the shell),
# the stop by RTAS's power-off, the boot's cycles against its instructions and the kernel's clock
# against the machine's, and a standard error that holds only the example's own lines.
#
#   boot_linux_test.sh TOP QUARN WORK KERNEL MODE CPU CPI [boot_linux.tcl options...]
#
# KERNEL names a kernel of the cache that scripts/fetch_boot_packages.sh fills
# (${XDG_CACHE_HOME:-$HOME/.cache}/quarn/boot): "kernel" (the distribution's default line),
# "kernel-6.12" or "kernel-6.12-64k", each a file there that names the package. Without that
# package or busybox's the test is skipped (status 77). MODE is the example's --mode; the machine's
# shape comes with the options (--chips, --cores, --threads), and /proc/cpuinfo must show all its
# processors.
#
# The limits hold on a loaded host. CPU is the boot's budget of user processor seconds (quarn's -T),
# a margin over what the boot takes: a boot that spends it without powering off fails. CPI is the
# most cycles the boot may take for each instruction it runs ("-" where it is not checked). The run
# also has a wall limit: the test ends within QUARN_BOOT_WALL seconds (52 by default, below the
# test's timeout), the unpacking included. A boot stopped by it before it had its processor budget
# was slowed by the host's other work, not by itself, and the test is skipped, naming what it had.
#
# The packages are unpacked once into WORK/../packages, the initramfs is made in WORK.
set -u
top=$1; quarn=$2; work=$3; kernel=$4; mode=$5; cpu=$6; cpi=$7; shift 7
deadline=${QUARN_BOOT_WALL:-52}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/quarn/boot
skip() { echo "SKIPPED: $1"; exit 77; }

# The machine's processors, from the shape options.
chips=1 cores=1 threads=1
options=("$@")
for ((i = 0; i + 1 < ${#options[@]}; i++)); do
  case ${options[i]} in
  --chips) chips=${options[i + 1]} ;;
  --cores) cores=${options[i + 1]} ;;
  --threads) threads=${options[i + 1]} ;;
  esac
done
processors=$((chips * cores * threads))

kernel_deb=""
[ -f "$cache/$kernel" ] && kernel_deb=$cache/$(cat "$cache/$kernel")
busybox_deb=$(ls "$cache"/busybox-static_*_ppc64el.deb 2>/dev/null | sort -V | tail -n 1)
[ -f "$kernel_deb" ] && [ -n "$busybox_deb" ] ||
  skip "no $kernel package or no busybox package in $cache (scripts/fetch_boot_packages.sh fetches them)"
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

# The wall limit stops the run with SIGTERM (the example then gives its last line), SIGKILL 3 s
# later; the processor seconds the run had are read beside it.
wall=$((deadline - SECONDS))
[ $wall -ge 10 ] || skip "the host's load left the boot $wall of the test's $deadline wall seconds after the unpacking"
TIMEFORMAT='%U %S'
{ time timeout -k 3 "$wall" "$quarn" -e -T "$cpu" -- "$top/examples/boot_linux.tcl" --mode "$mode" \
  --initramfs initramfs.gz "$@" "$vmlinux" </dev/null >stdout 2>stderr; } 2>times
status=$?
# -T bounds the user seconds; both user and system seconds are reported.
user=$(awk '{ printf "%.1f", $1 }' times)
had=$(awk '{ printf "%.1f", $1 + $2 }' times)
# The kernel's terminal ends its lines with a carriage return and a line feed.
tr -d '\r' <stdout >console.txt
instructions=$(sed -n 's/^boot_linux: stopped: .*; \([0-9]*\) instructions, .*/\1/p' stderr)
cycles=$(sed -n 's/^boot_linux: stopped: .*, \([0-9]*\) cycles[ (].*/\1/p' stderr)

show() {
  grep -h "boot_linux:" stderr
  echo "---- stdout (last 30 lines) ----"; tail -n 30 console.txt
  echo "---- stderr (last 20 lines) ----"; tail -n 20 stderr
}
if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  if awk -v user="$user" -v cpu="$cpu" 'BEGIN { exit !(user < cpu) }'; then
    skip "the host's load left the boot $user of its $cpu processor seconds in $wall wall seconds (load $(cut -d' ' -f1-3 /proc/loadavg)); it ran ${instructions:-?} instructions"
  fi
fi

fail=0
problem() { echo "$1"; fail=1; }
case $status in
0) ;;
152) problem "the boot spent its $cpu processor seconds (-T) without powering off" ;;
*) problem "exit status $status after $had processor seconds" ;;
esac
grep -q "stopped: RTAS;" stderr || problem "not stopped by RTAS's power-off"
grep -q "Linux version " console.txt || problem "no kernel console line \"Linux version\""
grep -q "Run /init as init process" console.txt || problem "the kernel did not run /init"
grep -q "^init: uname: Linux .* ppc64le" console.txt || problem "no uname line from /init"
grep -q "Quarn,Simulated-System" console.txt || problem "no model line in /proc/cpuinfo"
grep -q "^init: processors: $processors\$" console.txt || problem "/proc/cpuinfo does not show $processors processors"
grep -q "^init: sum of squares below 100: 328350\$" console.txt || problem "/init's sum is missing or wrong"
# A run with a window shows the window's line, ended by its count.
case " $* " in
*" --window "*)
  grep -q "^boot_linux: window in .* stopped: cycle count\$" stderr || problem "no window that ran its count" ;;
esac
# Simulated time: the boot's cycles against its instructions (CPI; "-" where /init idles, as an
# idle processor's wait takes cycles without instructions), and no more than 1.5 instructions a
# cycle (the boot's idle processors wait: an idle loop run round by round doubled the
# instructions); the kernel's clock at the end lies within half a second before the machine's
# simulated seconds.
idle=$(echo " $* " | sed -n 's/.* init_idle=\([0-9]*\).*/\1/p')
simulated=$(sed -n 's/^boot_linux: stopped: .* cycles (\([0-9.]*\) s simulated) in .*/\1/p' stderr)
if [ -z "$instructions" ] || [ -z "$cycles" ]; then
  problem "no counts of instructions and cycles on the last line"
else
  if [ "$cpi" != - ] && ! awk -v c="$cycles" -v n="$instructions" -v r="$cpi" 'BEGIN { exit !(c <= r * n) }'; then
    problem "$cycles cycles for $instructions instructions: more than $cpi cycles an instruction"
  fi
  awk -v c="$cycles" -v n="$instructions" 'BEGIN { exit !(n <= 1.5 * c) }' ||
    problem "$instructions instructions in $cycles cycles: more than 1.5 an instruction a cycle"
  uptime=$(sed -n 's/^init: uptime at the end: \([0-9.]*\)$/\1/p' console.txt)
  [ -n "$uptime" ] && [ -n "$simulated" ] && awk -v u="$uptime" -v s="$simulated" 'BEGIN { exit !(u <= s && s - u <= 0.5) }' ||
    problem "the kernel's clock reads ${uptime:-nothing} at the end, the machine's time is ${simulated:-not given}"
fi
# A run whose /init idled (init_idle=SECONDS): the kernel's clock moved by that much, and the idle
# kernel ran few instructions meanwhile (at most 0.3 an instruction a cycle over the whole run: an
# idle loop run round by round took one a cycle, 0.3 with halts of 1,000 cycles).
if [ -n "$idle" ]; then
  before=$(sed -n 's/^init: uptime before idling: \([0-9.]*\)$/\1/p' console.txt)
  after=$(sed -n 's/^init: uptime after idling: \([0-9.]*\)$/\1/p' console.txt)
  [ -n "$before" ] && [ -n "$after" ] &&
    awk -v b="$before" -v a="$after" -v i="$idle" 'BEGIN { exit !(a - b >= i && a - b <= i + 0.5) }' ||
    problem "the kernel's clock moved from ${before:-nothing} to ${after:-nothing} over a sleep of $idle s"
  awk -v n="${instructions:-0}" -v c="${cycles:-0}" 'BEGIN { exit !(c > 0 && n <= 0.3 * c) }' ||
    problem "$instructions instructions in $cycles cycles of a mostly idle run"
fi
# Standard error holds the example's lines and quarn's ordinary ones (the mode switches, the
# loader's start-up lines, the run's stop and count) only: any other line is an error, a warning or
# an internal trace.
ordinary='^(boot_linux: |INFO: |LOAD : |Elf text start address saved is |[0-9]+: \*\* finished running [0-9]+ instructions \*\*$)'
others=$(grep -E -v -c "$ordinary" stderr)
[ "$others" -eq 0 ] ||
  problem "$others other lines on standard error, the first: $(grep -E -v -m 3 "$ordinary" stderr | cut -c1-200)"
if [ $fail -ne 0 ]; then
  show
  exit 1
fi
grep -h "boot_linux:" stderr
echo "booted to /init and powered off: $user user and $had processor seconds, $cycles cycles for $instructions instructions"
