# args: -o sim.log
fconfigure stdout -buffering line
# Known answers of the cache and translation statistics. The guest (stats_chase) writes a chain
# through 4096 lines of 128 bytes (512 KB) and then follows it, 4096 dependent loads that visit
# every line once in an order without a fixed stride; a 16 KB L1 and a 64 KB L2 hold a small part
# of it and prefetch is off, so nearly every load misses both (the L1 can hold 128 of the lines
# when the chase starts, the L2 512). Around the chase the guest takes the machine's L1 and L2
# misses into Tcl (MachineStats display DL1_M and L2_M), the same in FULL, CACHE_ONLY and CYCLE
# mode. In CYCLE mode the core's buckets hold the 4096 stores of the chain ("fill") and the 4096
# loads of the chase ("chase"), each with its data ERAT look-up (real mode: no ERAT misses) and
# its sample of the load or store queue's occupancy, and the
# statistics table shows the instruction mix and the branches of the core model. Each mode runs in a
# process of its own, since the host-tables plug-in serves one machine per process.
source [file join $env(QUARN_E2E_SUPPORT) core_stats.tcl]
set lines 4096
if {![info exists env(STATS_MODE)]} {
    file copy -force $env(QUARN_GUEST_DIR)/stats_chase_be64 prog
    foreach mode {full cache_only cycle} {
        set env(STATS_MODE) $mode
        puts [exec [info nameofexecutable] -r -o sim_$mode.log -f [info script] </dev/null 2>@1]
    }
    exit
}
set mode $env(STATS_MODE)
stats_machine chase cache/prefetch OFF cache/l1d/size 16K cache/l2/size 64K cache/l2/num_slices 1 \
    cache/l2/associativity 8 cache/l2/rep_mode TREE_LRU
m stats bucket_create fill
m stats bucket_create chase
m load elf prog
m mode $mode
m go
band "$mode: data L1 misses of the chase" $::dl1 [expr {$lines - 128}] [expr {$lines + 8}]
band "$mode: L2 misses of the chase" $::l2 [expr {$lines - 512}] [expr {$lines + 8}]
if {$mode eq "cycle"} {
    file rename -force sim_cycle.log sim.log
    set s [core_stats]
    puts "fill: committed stores [dict get $s {Thread-fill STORE}]"
    band "fill: data ERAT look-ups of stores" [dict get $s {Thread-fill ERAT_ST_hits}] $lines [expr {$lines + 2}]
    band "fill: store queue occupancy samples" [dict get $s {Thread-fill SRQ_occupancy}] $lines [expr {$lines + 2}]
    puts "chase: committed loads [dict get $s {Thread-chase LOAD}]"
    # One sample of the load queue per load entering it, of the branch queue per branch taking and
    # giving back its entry.
    puts "chase: load queue occupancy samples [dict get $s {Thread-chase LRQ_occupancy}]"
    puts "chase: branch queue occupancy samples [dict get $s {Thread-chase BIQ_occupancy}]"
    # Each load waits for the one before it, the completion of its group waits for the load, and
    # fetch, far ahead, waits for its EAT credits (14) nearly all the time.
    set cycles [dict get $s {Thread-chase Elapsed_cycles}]
    band "chase: fetch idle after EAT-full of its $cycles cycles" \
        [dict get $s {Thread-chase fetch_idle_after_EAT-full}] [expr {$cycles * 8 / 10}] $cycles
    puts "chase: data ERAT look-ups of loads [dict get $s {Thread-chase ERAT_LD_hits}], misses [dict get $s {Thread-chase ERAT_LD_misses}]"
    foreach row {DLOAD DSTORE TAKEN} { set value($row) [m MachineStats display $row] }
    band "table: data loads" $value(DLOAD) $lines [expr {$lines + 64}]
    band "table: data stores" $value(DSTORE) $lines [expr {$lines + 64}]
    band "table: taken branches" $value(TAKEN) [expr {2 * $lines - 2}] [expr {2 * $lines + 64}]
}
regexp {\nALUs  ([^\n]*)} [m MachineStats display cpu] -> alu
puts "$mode: ALUs in the table: $alu"
m quit
