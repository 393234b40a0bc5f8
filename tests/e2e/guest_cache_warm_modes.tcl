fconfigure stdout -buffering line
# The caches a warm-up mode leaves, against a timed one, and the DRAM's fixed delay, from the guest
# program cache_chase (one-thread core, prefetch off, 16 KB L1, 64 KB L2 and 512 KB L3 of one
# slice each).
#
# "modechase": a chain over 256 KB in an order without a fixed stride is written in SIMPLE (the
# caches never see the stores), walked once in the warm-up mode, and then 2048 dependent loads are
# timed in the measuring mode with the statistics reset before them; the program stops between
# the phases for the script to switch. The chain does not fit the L2: every L2 victim of the warm
# walk, a clean line, is cast out to the L3 ("co_policy" "all"), as the timed castout machine
# does, so after FULL, CACHE_ONLY, WARMUP or SIMPLE_WARMUP alike the timed loads miss the L2 and
# hit the L3: the same cycles a load (within 5%) and almost every load served by the L3. Walked in
# SIMPLE, which leaves the caches cold, they come from memory.
#
# With an L4 of 16 MB and a 256 KB L3, a chain over 1 MB written and walked in the warm-up mode
# leaves dirty L3 victims, which the L3 casts out and the L4 takes (on the bus, or as the L3's own
# victim cache in chiplet mode): the timed loads are served by the L4 after FULL, WARMUP and
# SIMPLE_WARMUP alike (the same cycles within 5%).
#
# "chase" over 4 MB with a 64 KB L2 and a 144 KB L3 misses every cache: "dram/fix_delay" replaces
# the DRAM's access by that many memory-unit cycles, and the unit runs at "mu/frequency" (1/4 or
# 1/2) of the processor's clock, so each unit adds 4 (2) core cycles to a load.
source [file join $env(QUARN_E2E_SUPPORT) cache_timing.tcl]

set caches {cache/prefetch OFF cache/l1d/size 16K cache/l2/size 64K cache/l2/associativity 8
            cache/l2/num_slices 1 cache/l2/rep_mode TREE_LRU cache/l3/size 512K cache/l3/associativity 8
            cache/l3/num_slices 1}
set warm_runs {}
foreach {warm measure} {full full cache_only full warmup full simple_warmup full simple full warmup cycle} {
    lappend warm_runs [list "$warm $measure" simple $caches "modechase 128 2048 256K" "" [list $warm $measure]]
}
# Runs RUNS of cache_chase; fills per_load(NAME) with each run's cycles a timed load over SIZE
# bytes and share(NAME) with the percentage of its timed loads that PLACE served.
proc modechase_runs {runs size place} {
    global per_load share
    set out [timing_runs $runs cache_chase_be64]
    foreach run $runs {
        set name [lindex $run 0]
        set per_load($name) [lindex [dict get [figures [dict get $out $name] modechase] $size] 0]
        lassign [served [dict get $out $name] LOAD $place] total served
        set share($name) [expr {$total ? $served * 100 / $total : 0}]
    }
}
modechase_runs $warm_runs 262144 L3
set full $per_load(full full)
band "warmed in FULL, timed in FULL: cycles a load" $full 40 120
foreach name {{cache_only full} {warmup full} {simple_warmup full}} {
    band "warmed in [string toupper [lindex $name 0]], timed in FULL: cycles a load" $per_load($name) \
        [format %.2f [expr {$full * 0.95}]] [format %.2f [expr {$full * 1.05}]]
}
foreach name {{full full} {cache_only full} {warmup full} {simple_warmup full} {warmup cycle}} {
    band "warmed in [string toupper [lindex $name 0]], timed in [string toupper [lindex $name 1]]: loads served by the L3" \
        $share($name) 95 100 %
}
set l4 {cache/prefetch OFF cache/l1d/size 16K cache/l2/size 64K cache/l2/associativity 8 cache/l2/num_slices 1
        cache/l2/rep_mode TREE_LRU cache/l3/size 256K cache/l3/associativity 8 cache/l3/num_slices 1
        cache/l4s_per_chip 1 cache/l4/num_slices 4 cache/l4/size 16M cache/l4/associativity 8}
set attachments {bus {} chiplet {chip/l4c_in_chiplet 1 cache/l4/rdq_size 4}}
set l4_runs {}
foreach {attach settings} $attachments {
    foreach warm {full warmup simple_warmup} {
        lappend l4_runs [list "$attach $warm" $warm [concat $l4 $settings] "modechase 128 2048 1M" "" \
                             [list $warm full]]
    }
}
modechase_runs $l4_runs 1048576 L4
foreach {attach settings} $attachments {
    foreach warm {full warmup simple_warmup} {
        band "with an L4 ($attach), warmed in [string toupper $warm]: loads served by the L4" \
            $share($attach $warm) 95 100 %
    }
    foreach warm {warmup simple_warmup} {
        band "with an L4 ($attach), warmed in [string toupper $warm]: cycles a load" $per_load($attach $warm) \
            [format %.2f [expr {$per_load($attach full) * 0.95}]] [format %.2f [expr {$per_load($attach full) * 1.05}]]
    }
}
band "warmed in SIMPLE, timed in FULL: cycles a load" $per_load(simple full) [format %.2f [expr {$full + 60}]] 1000

set dram_runs {}
foreach freq {1/4 1/2} {
    foreach delay {20 80} {
        lappend dram_runs [list "$freq $delay" full [list cache/prefetch OFF cache/l2/size 64K \
            cache/l2/associativity 8 cache/l2/num_slices 1 cache/l2/rep_mode TREE_LRU cache/l3/size 144K \
            mu/frequency $freq dram/fix_delay $delay] "chase 128 2000 4M"]
    }
}
set out [timing_runs $dram_runs cache_chase_be64]
foreach {freq ratio} {1/4 4 1/2 2} {
    set low [lindex [dict get [figures [dict get $out "$freq 20"] chase] 4194304] 0]
    set high [lindex [dict get [figures [dict get $out "$freq 80"] chase] 4194304] 0]
    band "dram/fix_delay at mu/frequency $freq: core cycles a unit" [format %.2f [expr {($high - $low) / 60.0}]] \
        [expr {$ratio * 0.97}] [expr {$ratio * 1.03}]
}
