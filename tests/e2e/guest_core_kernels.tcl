# args: -o sim.log
fconfigure stdout -buffering line
# Known answers of the core timing model in CYCLE mode on a one-thread core with a 16 KB L1 and a
# 256 KB L2, prefetch off. The guest (core_kernels) measures 1000 turns of each kernel in a bucket
# of its own; the figures are cycles per turn. Each configuration runs in a process of its own,
# since the host-tables plug-in serves one machine per process.
# - "dep": eight dependent adds at the fixed-point units' 2-cycle latency: 16 a turn.
# - "indep": eight adds on eight registers spread over the two fixed-point units: 4 a turn at
#   best; the bdnz and the dispatch of 9 instructions a turn leave it a little above. Each add's
#   source is the add of the turn before, never of its own dispatch group, so every add may take
#   the issue bypass of its three-stage queue and select takes it from the bypass ring: 8 bypass
#   issues a turn.
# - "taken", "nottaken": five instructions a turn (load of the pattern byte, compare, beq, add,
#   bdnz) whose branches are learnt after a few turns: 3 to 5 cycles a turn.
# - "alternate", "period4", "random": the same loop on the patterns 0101, 0011 and random bits.
#   By default the global history takes one step per fetch block, with the block's end kind: in
#   this loop every block ends with a taken branch whichever way the beq goes, so the history
#   holds only ones and its folded form settles at 1 after 11 steps; the global counter is then
#   one counter for every turn, and the local one is indexed by the address alone. A 2-bit
#   counter mispredicts every turn of 0101 and three of four of 0011; the combined choice brings
#   both to about half the turns, as random bits. With "bp_ghv_update_per_br" the history takes
#   each conditional branch's direction, so 11 bits of it tell the periodic patterns' turns
#   apart: they mispredict only while learning (a few dozen turns) and cost at most a little more
#   than the always-taken loop (less when their not-taken turns spare the taken beq's redirect).
# - "lhs": a counter in memory (load, add, store): each load needs the store of the turn before.
#   With "reissue_conflict_ld" (the default) a load that finds the store's data not yet
#   forwardable is rejected and issued again "ls_reject_delay" (4) cycles later, and the data is
#   forwardable "store_forward_wait" (2) cycles after the store took it: forwarding (agen, issue
#   to register file and one cycle), the add (2) and the store data's way to the queue make a
#   chain of about 11 cycles, bound loads (the option off) get their data as the store takes it,
#   rejected ones on average half a reissue round later and the waits above on top.
# - "ports": a store and four loads of other lines in the L1 each turn. A load books one of the
#   L1 directory's two read ports (its lane's) in the cycle it reaches the L1 and is rejected
#   ("BUS_BUSY") when the port is taken. With a write port of its own the store leaves the read
#   ports to the loads: two loads a cycle, 2 to 4 cycles a turn. Without one ("dir_write_port" 0)
#   its write takes both read ports for "dir_repeat_rate" (2) cycles: the loads have the ports
#   at most 2 cycles in 4 and a rejected load comes back "ls_reject_delay" later: 4 to 7 a turn.
# - "chase_l1", "chase_l2": dependent loads over 8 KB (in the L1) and 64 KB (in the L2, never in
#   the L1): the L1's load-to-use of 3 cycles (agen and the 2-cycle L1) and an L2 hit each step.
# - "indep" through fetch-buffer entries narrower than a fetch block ("ifb_width" 8 and 4, with
#   as many bytes of entries as the default 10 of 16 bytes, and 40 of 4): a block takes every entry
#   it spans, and decode forms a bundle from at most two entries and retires the second one a cycle
#   later ("ifb_retire_rate" 1), so it moves two entries' instructions every two cycles: with two
#   an entry 2 a cycle, 9 instructions a turn at least 4.5 cycles; with one, 1 a cycle: at least 9.
source [file join $env(QUARN_E2E_SUPPORT) core_stats.tcl]
set turns 1000
if {![info exists env(CORE_RUN)]} {
    file copy -force $env(QUARN_GUEST_DIR)/core_kernels_be64 prog
    foreach run {default per_branch bound shared_port ifb8 ifb4} {
        set env(CORE_RUN) $run
        puts [exec [info nameofexecutable] -r -o sim_$run.log -f [info script] </dev/null 2>@1]
    }
    exit
}
set run $env(CORE_RUN)
set settings [dict get {default {} per_branch {core/bp_ghv_update_per_br on} bound {core/reissue_conflict_ld off}
    shared_port {cache/l1d/dir_write_port 0 cache/l1d/dir_repeat_rate 2}
    ifb8 {core/ifb_width 8 core/ifb_entries 20} ifb4 {core/ifb_width 4 core/ifb_entries 40}} $run]
set kernels {dep indep taken nottaken alternate period4 random lhs ports chase_l1 chase_l2}
set s [bucket_run $kernels $settings prog $run]
foreach k $kernels {
    set per_turn($k) [format %.2f [expr {[dict get $s "Thread-$k Elapsed_cycles"] / double($k in {chase_l1 chase_l2} ? 1024 : $turns)}]]
    set wrong($k) [dict get $s "Thread-$k committed_branches:mispredicted"]
    set bypass($k) [format %.3f [expr {[dict get $s "Thread-$k bypass_issues"] / double($turns)}]]
}
# The always-taken loop's cost is the mark of the periodic ones that the predictor learns.
proc branch_figures {k low high wrong_low wrong_high} {
    band "$::run $k: cycles per turn" $::per_turn($k) $low $high
    band "$::run $k: mispredicted" $::wrong($k) $wrong_low $wrong_high
}
switch $run {
    default {
        band "dep: cycles per turn" $per_turn(dep) 15.5 17
        band "indep: cycles per turn" $per_turn(indep) 4 5.5
        band "indep: bypass issues per turn" $bypass(indep) 8 8.02
        branch_figures taken 3 5.5 0 8
        branch_figures nottaken 3 5.5 0 8
        branch_figures alternate $per_turn(taken) 20 400 1000
        branch_figures period4 $per_turn(taken) 20 400 800
        branch_figures random $per_turn(taken) 20 400 600
        band "lhs: cycles per turn" $per_turn(lhs) 11 20
        band "ports: cycles per turn" $per_turn(ports) 2 4
        band "chase_l1: cycles per step" $per_turn(chase_l1) 2.9 3.5
        band "chase_l2: cycles per step" $per_turn(chase_l2) [expr {$per_turn(chase_l1) + 6}] 20
    }
    per_branch {
        branch_figures taken 3 5.5 0 8
        branch_figures alternate 3 [expr {$per_turn(taken) + 1.5}] 0 30
        branch_figures period4 3 [expr {$per_turn(taken) + 1.5}] 0 30
        branch_figures random [expr {$per_turn(taken) + 4}] 20 400 600
    }
    bound {
        band "bound lhs: cycles per turn" $per_turn(lhs) 9 12
    }
    shared_port {
        band "shared_port ports: cycles per turn" $per_turn(ports) 4 7
    }
    ifb8 {
        band "ifb8 indep: cycles per turn" $per_turn(indep) 4.5 5.6
    }
    ifb4 {
        band "ifb4 indep: cycles per turn" $per_turn(indep) 9 11
    }
}
m quit
