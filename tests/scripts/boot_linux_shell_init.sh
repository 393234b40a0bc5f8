#!/bin/sh
# /init of the terminal test's initramfs (tests/scripts/terminal_test.py): an interactive shell on
# the kernel's console, which becomes its controlling terminal (so that Ctrl-C reaches the
# shell's foreground program).
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs dev /dev
echo "init: shell"
export PS1='[shell] '
exec busybox setsid busybox cttyhack sh -i
