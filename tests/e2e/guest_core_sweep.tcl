# args: -o sim.log
fconfigure stdout -buffering line
# Known answers of the load queue's real entries in CYCLE mode on a one-thread core: the guest
# (core_sweep) loads one doubleword of each of 2048 lines (256 KB) that no access touched before,
# prefetch off, so every load misses the L1 and the L2 and the loads are independent. With
# "lrq_vsize" 8 dispatch lets 8 loads into the queue; a load issues only while its entry holds one
# of the "lrq_rsize" real entries, so the misses in flight are at most that many: with 2 real
# entries a line costs at least half a miss's latency, with 8 an eighth of it, so 2 must cost at
# least twice as many cycles a line as 8. Each size runs in a process of its own, since the
# host-tables plug-in serves one machine per process.
source [file join $env(QUARN_E2E_SUPPORT) core_stats.tcl]
set lines 2048
if {![info exists env(CORE_RSIZE)]} {
    file copy -force $env(QUARN_GUEST_DIR)/core_sweep_be64 prog
    foreach rsize {8 2} {
        set env(CORE_RSIZE) $rsize
        set out [exec [info nameofexecutable] -r -o sim_$rsize.log -f [info script] </dev/null 2>@1]
        puts $out
        regexp {: ([0-9.]+),} $out -> per_line($rsize)
    }
    puts "2 real entries at least twice the cycles a line of 8: [expr {$per_line(2) >= 2 * $per_line(8)}]"
    exit
}
set rsize $env(CORE_RSIZE)
stats_machine sweep cache/prefetch OFF cache/l1d/size 16K cache/l2/size 256K cache/l2/num_slices 1 \
    cache/l2/associativity 8 cache/l2/rep_mode TREE_LRU core/lrq_vsize 8 core/lrq_rsize $rsize
m stats bucket_create sweep
m load elf prog
m mode cycle
m go
file rename -force sim_$rsize.log sim.log
set s [core_stats]
band "lrq_rsize $rsize: cycles per line" \
    [format %.2f [expr {[dict get $s {Thread-sweep Elapsed_cycles}] / double($lines)}]] 20 150
m quit
