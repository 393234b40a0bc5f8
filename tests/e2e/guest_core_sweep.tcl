# args: -o sim.log
fconfigure stdout -buffering line
# Known answers of the load queue's real entries in CYCLE mode on a one-thread core: the guest
# (core_sweep) loads one doubleword of each of 2048 lines (256 KB) that no access touched before,
# prefetch off, so every load misses the L1 and the L2 and the loads are independent. With
# "lrq_vsize" 8 dispatch lets 8 loads into the queue; a load issues only while its entry holds one
# of the "lrq_rsize" real entries, so the misses in flight are at most that many: with 2 real
# entries a line costs at least half a miss's latency, with 8 an eighth of it, so 2 must cost at
# least twice as many cycles a line as 8. Below the load queue the L1's load-miss queue bounds the
# misses in flight the same way: a miss holds one of its "lmq_size" entries for its whole latency
# L (about 230 cycles here), so a line costs about L / lmq_size; with 2 entries instead of 8 (and
# the load queue's default sizes, so that it binds less) a line costs about four times as much, at
# least three. The
# sweep is bound by these queues, not by the memory's bandwidth. Each run has a process of its
# own, since the host-tables plug-in serves one machine per process.
source [file join $env(QUARN_E2E_SUPPORT) core_stats.tcl]
set lines 2048
if {![info exists env(CORE_RSIZE)]} {
    file copy -force $env(QUARN_GUEST_DIR)/core_sweep_be64 prog
    foreach rsize {8 2 lmq8 lmq2} {
        set env(CORE_RSIZE) $rsize
        set out [exec [info nameofexecutable] -r -o sim_$rsize.log -f [info script] </dev/null 2>@1]
        puts $out
        regexp {: ([0-9.]+),} $out -> per_line($rsize)
    }
    puts "2 real entries at least twice the cycles a line of 8: [expr {$per_line(2) >= 2 * $per_line(8)}]"
    puts "2 load-miss queue entries at least three times the cycles a line of 8:\
        [expr {$per_line(lmq2) >= 3 * $per_line(lmq8)}]"
    exit
}
set run $env(CORE_RSIZE)
set settings [list core/lrq_vsize 8 core/lrq_rsize $run]
set label "lrq_rsize $run"
if {[regexp {^lmq([0-9]+)$} $run -> lmq]} {
    set settings [list cache/l1d/lmq_size $lmq cache/l1d/thread_lmq_size $lmq]
    set label "lmq_size $lmq"
}
stats_machine sweep cache/prefetch OFF cache/l1d/size 16K cache/l2/size 256K cache/l2/num_slices 1 \
    cache/l2/associativity 8 cache/l2/rep_mode TREE_LRU {*}$settings
m stats bucket_create sweep
m load elf prog
m mode cycle
m go
file rename -force sim_$run.log sim.log
set s [core_stats]
band "$label: cycles per line" \
    [format %.2f [expr {[dict get $s {Thread-sweep Elapsed_cycles}] / double($lines)}]] 20 150
m quit
