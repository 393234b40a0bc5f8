fconfigure stdout -buffering line
# Known answers of the cache levels, in FULL and CYCLE mode (one-thread core, prefetch off), from
# the guest program cache_timing.
#
# The latency staircase: a chain of dependent loads one line apart over a working set, on an 8 KB
# L1, a 64 KB L2 (8 ways, one slice) and a 256 KB L3 (8 ways, one slice). Each level is flat (two
# sizes that fit the same level cost the same within 10%) and costs what its configuration says:
# an L1 hit costs the L1 nothing (the core's few cycles from load to use); an L2 hit its directory and
# data latencies (2 + 6 cycles) and the reload; an L3 hit its own latencies at half the core's
# clock (1 + 18 L3 cycles) on top of the L2 miss; memory over 150 cycles.
#
# The associativity edge: N lines a way apart (one set) walked round and round, with the
# statistics reset before the timed walk. With N the associativity every load hits the L1; with
# one line more, a least-recently-used set holds none of the lines when it comes round again, so
# (after the replacement tree settles, within the first walk) every load misses the L1: at most
# 1% hit. Both for a 4-way and a direct-mapped L1 of 8 KB.
source [file join $env(QUARN_E2E_SUPPORT) cache_timing.tcl]

set levels {cache/prefetch OFF cache/l1d/size 8K cache/l2/size 64K cache/l2/associativity 8
            cache/l2/num_slices 1 cache/l2/rep_mode TREE_LRU cache/l3/size 256K cache/l3/associativity 8
            cache/l3/num_slices 1}
set sizes {L1 {4K 8K} L2 {16K 32K} L3 {128K 192K} memory {512K 1M}}
set bands {L1 {0 6} L2 {8 20} L3 {40 120} memory {150 400}}
set edges {4 2048 1 8192}
set runs {}
foreach mode {full cycle} {
    lappend runs [list "$mode staircase" $mode $levels "chase 128 1024 [concat {*}[dict values $sizes]]"]
    foreach {ways stride} $edges {
        foreach n [list $ways [expr {$ways + 1}]] {
            lappend runs [list "$mode $ways-way $n" $mode \
                              [list cache/prefetch OFF cache/l1d/size 8K cache/l1d/associativity $ways] \
                              "set $stride $n 400"]
        }
    }
}
set out [timing_runs $runs]

foreach mode {full cycle} {
    set M [string toupper $mode]
    set chase [figures [dict get $out "$mode staircase"] chase]
    foreach {level pair} $sizes {
        lassign $pair a b
        set ca [dict get $chase [expr [string map {K *1024 M *1048576} $a]]]
        set cb [dict get $chase [expr [string map {K *1024 M *1048576} $b]]]
        band "$M $level $a" $ca {*}[dict get $bands $level] " cycles/load"
        band "$M $level $b" $cb {*}[dict get $bands $level] " cycles/load"
        set flat [expr {abs($ca - $cb) <= 0.1 * max($ca, $cb) + 0.5}]
        puts "$M $level flat from $a to $b: [expr {$flat ? "yes" : "no"}]"
    }
    foreach {ways stride} $edges {
        foreach n [list $ways [expr {$ways + 1}]] {
            lassign [served [dict get $out "$mode $ways-way $n"] LOAD L1] loads hits
            if {$n == $ways} {
                puts "$M $ways-way L1, lines in one set $n: $loads loads, [expr {$hits == $loads ? "all" : "not all"}] L1 hits"
            } else {
                band "$M $ways-way L1, lines in one set $n: L1 hits of $loads loads" $hits 0 [expr {$loads / 100}]
            }
        }
    }
}
