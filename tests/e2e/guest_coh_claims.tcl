fconfigure stdout -buffering line
# Known answers of the L2's claims, from the guest program coh_claims (CYCLE, two one-thread cores
# with an L2 each, prefetch off, 128 lines of 128 bytes that no cache holds at the start):
# - a load that memory alone answers (combined response LPC_ACK) leaves the line Sl, or Me with
#   the per-core "dread_go_M" (on by default). A store to the line then needs a DCLAIM on the bus
#   from Sl (one per line, the L2's transitions Sl to M), none from Me (Me to M in the L2). Each
#   store is followed by a sync, so the DCLAIM's command, snoop and combined response add to every
#   store: with the key on a store is at least 20 cycles cheaper (the bus's snoop phase alone is
#   its "snoop_cycles", 10 cycles of its clock 1/2);
# - a line the other core only read answers this core's read from its state: Me answers L2_Me,
#   which sends its data early as L2_M does, so such a line is read as fast as one the other core
#   modified (within 5 %); with the key off the line is Sl, whose answer L2_Sl sends its data only
#   after the combined response: at least 10 % slower;
# - a dcbz of a line no cache holds is a DCLAIMZ (the L2 line, 128 bytes, is the machine's cache
#   block): the own L2 lets it pass, memory acknowledges it and the line becomes M without data
#   from memory, so 128 dcbz are 128 DCLAIMZ on the bus, none retried, and no RWITM. A store to a
#   line no cache holds waits for the memory's data (RWITM), the dcbz does not: the dcbz is at
#   least 100 cycles cheaper (the L2 counts a memory refill at over 200 cycles here).
source [file join $env(QUARN_E2E_SUPPORT) cache_timing.tcl]

set two {cache/prefetch OFF cores_per_chip 2 cache/l1s_per_l2 1}
set runs {}
foreach key {1 0} {
    set settings [concat $two [list cache/dread_go_M $key]]
    lappend runs [list "readstore $key" cycle $settings "readstore 128"]
    foreach kind {read write} {
        lappend runs [list "other $kind $key" cycle $settings "other $kind 128" 0:1]
    }
}
lappend runs [list "store" cycle $two "store 128"] [list "dcbz" cycle $two "dcbz 128"]
set out [timing_runs $runs coh_claims_be64]

# The bus summary's successes and retries of a request, e.g. "DCLAIMZ".
proc bus_counts {text request} {
    if {[regexp -line "^Bus-summary:: ${request}s:.*\\n.*Successes: +(\\d+)\\n.*Retries: +(\\d+)$" $text -> ok retried]} {
        return [list $ok $retried]
    }
    return {0 0}
}
# An L2 statistic: "Dclaims", or a state transition such as "Sl_to_M".
proc l2_count {text name} {
    if {[regexp -line "^L2Cache:: +$name +(\\d+)" $text -> n]} { return $n }
    return 0
}
proc per_line {text word} {
    return [lindex [dict values [figures $text $word]] 0 0]
}

foreach key {1 0} {
    set text [dict get $out "readstore $key"]
    lassign [bus_counts $text DCLAIM] claims retried
    puts "dread_go_M $key: DCLAIMs $claims (retried $retried), L2 Sl_to_M [l2_count $text Sl_to_M],\
          Me_to_M [l2_count $text Me_to_M], stores served by the L2 [lindex [served $text STORE L2] 1]"
}
set saved [expr {[per_line [dict get $out "readstore 0"] readstore] - [per_line [dict get $out "readstore 1"] readstore]}]
band "store after a read: cheaper with dread_go_M by" [format %.2f $saved] 20 200 " cycles"
foreach key {1 0} {
    set read [per_line [dict get $out "other read $key"] other]
    set written [per_line [dict get $out "other write $key"] other]
    set ratio($key) [format %.3f [expr {$read / $written}]]
}
band "dread_go_M 1: a line the other core read, against one it wrote" $ratio(1) 0.95 1.05 " times"
band "dread_go_M 0: a line the other core read, against one it wrote" $ratio(0) 1.10 3 " times"

set text [dict get $out "dcbz"]
lassign [bus_counts $text DCLAIMZ] claims retried
puts "dcbz: DCLAIMZs $claims (retried $retried), RWITMs [lindex [bus_counts $text RWITM] 0],\
      L2 Dclaims [l2_count $text Dclaims], I_to_M [l2_count $text I__to_M]"
lassign [bus_counts [dict get $out "store"] RWITM] rwitms
puts "store: RWITMs $rwitms"
set saved [expr {[per_line [dict get $out "store"] store] - [per_line $text dcbz]}]
band "dcbz against a store to a line no cache holds: cheaper by" [format %.2f $saved] 100 1000 " cycles"
