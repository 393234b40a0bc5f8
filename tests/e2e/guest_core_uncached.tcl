# args: -o sim.log
fconfigure stdout -buffering line
# Known answer of cache-inhibited loads in CYCLE mode on a one-thread core with one load/store
# unit (one lane for every load). The guest (core_uncached) measures 200 turns of an ldcix alone
# ("uncached") and of an ldcix with eight independent loads of lines in the L1 ("hidden"). The
# non-cacheable unit takes the ldcix and answers it later: the lane is free meanwhile, so the eight
# hits run under the uncached load's latency and a "hidden" turn costs no more than an "uncached"
# one (2 cycles of slack). A lane held for the whole uncached access would add the eight loads
# after it, 8 cycles or more a turn.
source [file join $env(QUARN_E2E_SUPPORT) core_stats.tcl]
file copy -force $env(QUARN_GUEST_DIR)/core_uncached_be64 prog
stats_machine unc cache/prefetch OFF core/num_lsus 1 core/max_derat_misses 1 core/iq1_port2_fus LSU0
foreach k {uncached hidden} { m stats bucket_create $k }
m load elf prog
m mode cycle
m go
set s [core_stats]
foreach k {uncached hidden} {
    set per_turn($k) [format %.2f [expr {[dict get $s "Thread-$k Elapsed_cycles"] / 200.0}]]
}
band "uncached: cycles per turn" $per_turn(uncached) 20 1000
band "hidden: cycles per turn" $per_turn(hidden) 0 [expr {$per_turn(uncached) + 2}]
m quit
