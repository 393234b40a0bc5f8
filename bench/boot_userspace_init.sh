#!/bin/bash
# /init of bench/boot_userspace.sh's initramfs: a dynamic user space (bash, coreutils, mawk,
# python3.11, sqlite3, gzip, xz) runs a fixed workload in phases and powers the machine off. Each
# phase prints "phase NAME: begin", its results ("result NAME: ...", the same in every engine and
# emulator) and "phase NAME: end, guest S s" (the kernel's clock). SCALE on the kernel's command
# line (default 1) multiplies the work of every phase.
# PYTHONHASHSEED: a fixed seed keeps python's hash order, and so its results' order, the same in
# every run and in both emulators (the kernel's random pool is seeded from the device tree here,
# from the other emulator's own seed there).
export PATH=/usr/bin:/bin:/usr/sbin:/sbin LC_ALL=C PYTHONHASHSEED=0
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t devtmpfs devtmpfs /dev
/bin/busybox mount -t tmpfs tmpfs /tmp
scale=1
for word in $(</proc/cmdline); do
    case $word in SCALE=[0-9]*) scale=${word#SCALE=} ;; esac
done
cd /tmp
# A command of the workload that fails says so (the bench counts these lines, and the shell's own
# messages, "/init: line N: ...", as a failed run).
trap 'echo "init: failed, status $? at line $LINENO"' ERR
read -r uptime _ </proc/uptime
echo "init: kernel $(uname -r), scale $scale, guest $uptime s since the kernel began"

phase_start=
begin() { echo "phase $1: begin"; phase_start=$EPOCHREALTIME; }
end() {
    local now=$EPOCHREALTIME
    echo "phase $1: end, guest $(awk -v a="$phase_start" -v b="$now" 'BEGIN { printf "%.3f", b - a }') s"
}

# Interpreter: the start-up of python3.11 several times and a long loop in one process.
begin python
for ((i = 0; i < 4 * scale; i++)); do
    python3.11 -c 'import os, re, pickle, base64; print(len(base64.b64encode(pickle.dumps({"k": list(range(50))}))))' >/dev/null
done
python3.11 - "$scale" <<'EOF'
import sys
n = 60000 * int(sys.argv[1])
sieve = bytearray([1]) * (n + 1)
sieve[0] = sieve[1] = 0
for i in range(2, int(n ** 0.5) + 1):
    if sieve[i]:
        sieve[i * i :: i] = bytes(len(range(i * i, n + 1, i)))
primes = [i for i, p in enumerate(sieve) if p]
words = {}
for i in range(40000 * int(sys.argv[1])):
    w = "w%d" % (i * 7919 % 1009)
    words[w] = words.get(w, 0) + i
print("result python: primes", len(primes), sum(primes) % 1000003, "words", len(words), sum(words.values()) % 1000003)
EOF
end python

# SQL: a table built by a recursive query, an index, aggregates; then many short sqlite3 runs.
begin sql
rows=$((20000 * scale))
sqlite3 work.db <<EOF
CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, v TEXT);
WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < $rows)
INSERT INTO t SELECT x, (x * 7919) % 997, printf('v%08d', (x * 104729) % 1000003) FROM c;
CREATE INDEX tk ON t(k);
SELECT 'result sql: groups', count(*), sum(s) FROM (SELECT k, sum(id) AS s FROM t GROUP BY k);
SELECT 'result sql: max', max(v), min(v) FROM t;
EOF
total=0
for ((i = 0; i < 20 * scale; i++)); do
    n=$(sqlite3 work.db "SELECT count(*) FROM t WHERE k = $((i * 37 % 997)) AND v > 'v0050000'")
    total=$((total + n))
done
echo "result sql: short queries $total"
end sql

# Pipes of short processes: seq, awk, sha256sum, gzip and back.
begin pipes
sums=0
for ((i = 1; i <= 30 * scale; i++)); do
    s=$(seq 1 $((i * 100)) | awk '{ s += $1 * $1 } END { printf "%.0f\n", s }')
    sums=$(((sums + s) % 1000000007))
    h=$(seq 1 $((i * 50)) | gzip -c | gzip -dc | sha256sum | cut -c1-16)
done
echo "result pipes: $sums $h"
end pipes

# Sort: 100,000 lines of a linear congruential sequence, as text and as numbers.
begin sort
awk -v n=$((100000 * scale)) 'BEGIN { x = 1; for (i = 0; i < n; i++) { x = (x * 69069 + 1) % 4294967296; print x, i } }' >lines
echo "result sort: text $(sort lines | sha256sum | cut -c1-16) numbers $(sort -n lines | sha256sum | cut -c1-16)"
end sort

# Compression: xz of the lines and back.
begin xz
xz -6 -c lines >lines.xz
echo "result xz: $(wc -c <lines.xz) $(xz -dc lines.xz | sha256sum | cut -c1-16)"
end xz

echo "init: done"
/bin/busybox poweroff -f
