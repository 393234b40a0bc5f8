#!/bin/sh
# /init of the kernel boot test's initramfs (tests/scripts/boot_linux_test.sh): says who it is,
# what processors the kernel found, computes in the shell and powers the machine off.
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
poweroff -f
