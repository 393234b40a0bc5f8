#!/bin/sh
# /init of the kernel boot test's initramfs (tests/scripts/boot_linux_test.sh): says who it is,
# what processors the kernel found, computes in the shell, reads the kernel's clock and powers the
# machine off.
mount -t proc proc /proc
echo "init: uname: $(uname -a)"
cat /proc/cpuinfo
echo "init: processors: $(grep -c ^processor /proc/cpuinfo)"
i=0
sum=0
while [ $i -lt 100 ]; do
    sum=$((sum + i * i))
    i=$((i + 1))
done
echo "init: sum of squares below 100: $sum"
# With init_idle=SECONDS on the kernel's command line (the kernel hands it to /init), the shell
# sleeps that long with nothing else to run, between two readings of the kernel's clock.
if [ -n "$init_idle" ]; then
    echo "init: uptime before idling: $(cut -d ' ' -f 1 /proc/uptime)"
    sleep "$init_idle"
    echo "init: uptime after idling: $(cut -d ' ' -f 1 /proc/uptime)"
fi
echo "init: uptime at the end: $(cut -d ' ' -f 1 /proc/uptime)"
poweroff -f
