fconfigure stdout -buffering line
# Known answers of lines shared by stores, of two chips and of the direct memory path, from the
# guest program cache_timing (one-thread cores, prefetch off):
# - a thread's load-add-store turns on one counter keep the counter's line in its L1: every store
#   finds it there (FULL and CYCLE), and in FULL a turn costs a few cycles, on the first core of a
#   chip as on the second one (a chip of two cores with an L2 each). The L1 writes through: the
#   report's Data-STORE total counts each store once where the L2 took it, and its L1 line counts
#   the stores that also found their line in the L1, outside that total (hence 1000 of 1000);
# - false sharing: two cores with an L2 each make 2000 such turns each on counters of one line,
#   then of lines of their own; in one line the L2s take the line from each other, hundreds of
#   ownership requests (RWITM) on the bus and turns at least 1.4 times dearer, against a handful
#   of requests with lines of their own (FULL and CYCLE);
# - a machine of two chips of one core each has two chips, two L2s and two L3s in the cache
#   configuration, and the two chips' turns on one line move it between them hundreds of times;
# - with "chip/cache_connect_mc" the L2's misses reach the memory controller without the bus's
#   snoop phases: a chain of dependent loads over memory is at least 20 cycles a line cheaper.
source [file join $env(QUARN_E2E_SUPPORT) cache_timing.tcl]

set two_l2s {cache/prefetch OFF cores_per_chip 2 cache/l1s_per_l2 1}
set two_chips {cache/prefetch OFF number_of_MCMs 2}
set memory {cache/prefetch OFF cache/l1d/size 8K cache/l2/size 64K cache/l2/associativity 8
            cache/l2/num_slices 1 cache/l2/rep_mode TREE_LRU cache/l3s_per_chip 0}
set runs [list [list "full own" full {cache/prefetch OFF} "rmw 1000"] \
              [list "cycle own" cycle {cache/prefetch OFF} "rmw 1000"] \
              [list "full second core" full $two_l2s "share one1 1000" 0:1]]
foreach mode {full cycle} {
    foreach kind {same apart} {
        lappend runs [list "$mode $kind" $mode $two_l2s "share $kind 2000 config" 0:1]
    }
}
lappend runs [list "two chips" full $two_chips "share same 2000 config" 1:0]
foreach connect {0 1} {
    lappend runs [list "direct $connect" full [concat $memory [list chip/cache_connect_mc $connect]] "chase 128 2048 512K"]
}
set out [timing_runs $runs]
proc rwitms {text} {
    if {[regexp -line {^Bus-summary:: RWITMs:.*\n.*Successes: +(\d+)$} $text -> n]} { return $n }
    return 0
}
proc setting {text name} {
    if {[regexp -line "^ $name +(\\d+)$" $text -> n]} { return $n }
    return none
}

# The program's store just before its "sync" and the statistics reset has reached the L2 by then
# (the barrier waits for it), so the measured region holds the counter's stores alone.
foreach mode {full cycle} {
    lassign [served [dict get $out "$mode own"] STORE L1] stores in_l1
    puts "[string toupper $mode] own line: $in_l1 of the counter's 1000 stores find it in the L1, stores in all: $stores"
}
band "FULL own line, first core" [lindex [dict get [figures [dict get $out "full own"] rmw] 1000] 0] 0 8 " cycles/turn"
band "FULL own line, second core" [lindex [dict get [figures [dict get $out "full second core"] share] one1] 1] 0 8 " cycles/turn"

foreach mode {full cycle} {
    set M [string toupper $mode]
    set turn {}
    foreach kind {same apart} {
        lassign [dict get [figures [dict get $out "$mode $kind"] share] $kind] t0 t1
        lappend turn [expr {($t0 + $t1) / 2.0}]
        set requests [rwitms [dict get $out "$mode $kind"]]
        if {$kind eq "same"} {
            band "$M one line: ownership requests" $requests 100 4000
        } else {
            band "$M lines of their own: ownership requests" $requests 0 20
        }
    }
    band "$M one line: times dearer a turn" [format %.2f [expr {[lindex $turn 0] / [lindex $turn 1]}]] 1.4 20
}

set chips [dict get $out "two chips"]
puts "two chips: num_chips [setting $chips num_chips], num_l2s [setting $chips num_l2s], num_l3s [setting $chips num_l3s]"
band "two chips, one line: ownership requests" [rwitms $chips] 100 4000

set saved [expr {[lindex [dict get [figures [dict get $out "direct 0"] chase] 524288] 0] -
                 [lindex [dict get [figures [dict get $out "direct 1"] chase] 524288] 0]}]
band "direct memory path: cheaper by" [format %.2f $saved] 20 200 " cycles/line"
