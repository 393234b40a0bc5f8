fconfigure stdout -buffering line
# Known answers of the data prefetch engine, in FULL and CYCLE mode (one-thread core), from the
# guest program cache_timing on an 8 KB L1 and a 64 KB L2 (8 ways, one slice) without an L3, over
# 512 KB never touched before (128 pages of 4 KB), so that every line comes from memory:
# - a chain of dependent loads one line apart pays the memory latency at every line with prefetch
#   off; with the default engine the stream runs ahead of it and the chain is several times
#   cheaper (at least 2.5 times);
# - one independent load per line: FULL's loads wait one by one, so prefetching is as much
#   cheaper. CYCLE's core keeps a load-miss queue of 8 misses in flight without prefetching, and
#   the L2's 8 read/claim machines bound the misses to memory, prefetches or not: about a memory
#   latency per 8 lines at best either way. With the L2's default of no coalescing slots
#   ("max_coals" 0) a demand load that meets the L2 prefetch of its line in flight is refused
#   until that line has arrived, and it holds up the demands queued behind it, so the sweep is
#   slower with prefetching than without; with "demand_coal_pref" (one slot for demands joining a
#   prefetch) it joins the prefetch and the sweep is at least as fast as without. The engine sees
#   the sweep's misses slightly out of order and still detects one stream per page: FULL at most
#   10% more; CYCLE at most 15% more, its count following the core's timing (132 to 145 over the
#   fixed-point forwarding delays 0 to 2, with and without the issue bypass and "my_special").
source [file join $env(QUARN_E2E_SUPPORT) cache_timing.tcl]

set small {cache/l1d/size 8K cache/l2/size 64K cache/l2/associativity 8 cache/l2/num_slices 1
           cache/l2/rep_mode TREE_LRU cache/l3s_per_chip 0}
set runs {}
foreach mode {full cycle} {
    foreach prefetch {on off} {
        set settings [expr {$prefetch eq "off" ? [concat $small {cache/prefetch OFF}] : $small}]
        lappend runs [list "$mode chase $prefetch" $mode $settings "chase 128 2048 512K"]
        lappend runs [list "$mode sweep $prefetch" $mode $settings "seq 512K config"]
    }
}
lappend runs [list "cycle sweep on, demands join prefetches" cycle \
    [concat $small {cache/l2/demand_coal_pref 1}] "seq 512K config"]
set out [timing_runs $runs]
proc per_line {out name word} {
    return [lindex [dict get [figures [dict get $out $name] $word] 524288] 0]
}

foreach mode {full cycle} {
    set M [string toupper $mode]
    foreach {what word} {chase chase sweep seq} {
        set on [per_line $out "$mode $what on" $word]
        set off [per_line $out "$mode $what off" $word]
        if {$mode eq "cycle" && $what eq "sweep"} {
            band "$M $what, prefetch off" $off 20 40 " cycles/line"
            band "$M $what, prefetch on: times the cost without" \
                [format %.2f [expr {$on / $off}]] 1.1 3
            set joined [per_line $out "cycle sweep on, demands join prefetches" $word]
            band "$M $what, prefetch on, demands join prefetches: times the cost without" \
                [format %.2f [expr {$joined / $off}]] 0.5 1.02
        } else {
            band "$M $what, prefetch off" $off 150 400 " cycles/line"
            band "$M $what, prefetch on: times cheaper" [format %.2f [expr {$off / $on}]] 2.5 20
        }
    }
    set streams 0
    regexp -line {^PE-summary:: HW_s_streams +(\d+)$} [dict get $out "$mode sweep on"] -> streams
    band "$M sweep of 128 pages: streams detected" $streams 128 [expr {$mode eq "cycle" ? 147 : 141}]
}
