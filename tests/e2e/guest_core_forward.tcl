# args: -o sim.log
fconfigure stdout -buffering line
# Known answers of the core timing model's back-to-back forward in CYCLE mode on a one-thread core,
# from the guest core_forward: two dependent chains of adds, 1000 turns of sixteen adds, eight of
# each chain; each configuration runs in a process of its own. The figure is the cycles per add of
# one chain (the two chains run side by side, one fixed-point port each).
# Select wakes an add's consumers for R = the tick it reaches execute + the lane's execute stage
# (1 cycle); a consumer uses the value at R + "fxu2fxu_delay" (1 in the default list) and reaches
# execute then: 2 cycles an add. Select lets an add forward back to back, so that a fixed-point
# consumer of its own issue queue uses the value at R, when the queue then holds no other ready
# fixed-point entry. With "my_special" (on by default) an add that reached execute on the very
# tick a forward made its source available does not forward in turn: along a chain in one queue
# the adds cost 1 and 1 + delay cycles in turn, (2 + delay) / 2 an add; without "my_special" every
# add forwards, 1 cycle an add.
# - "together": the chains interleaved; consecutive fixed-point operations go to queues 0 and 1 in
#   turn ("iq_toggle"), so each chain stays in one queue and forwards: 1.5 cycles an add.
# - "apart": the chains in pairs; each chain alternates between the queues and never forwards:
#   2 cycles an add, as the single chain lat_add of guest_core_answers.
# - "delay3": "fxu2fxu_delay" 3: together (2 + 3) / 2 = 2.5, apart 1 + 3 = 4.
# - "no_special": "my_special" off: together 1, apart 2.
# - "no_spec_ld_hit": select wakes the consumers of IOPs without memory entries only, and decides
#   the forward as in the other runs: together 1.5, apart 2.
# Select counts the adds it refuses the forward ("b2b forwards denied"): with "my_special", in
# "together" every other add of a chain, 4 of a chain's 8 a turn, 8 a turn (a few fewer while the
# chains settle at the bucket's start); none in "apart", none without "my_special". The core's counters as data ("m core counters") hold the summary's count.
# Every run turns the issue bypass off ("allow_is_bypass"): with it, an add whose producer sits in
# an earlier dispatch group is selected from the bypass ring before its source is ready and
# rejected at execute, and the consumers it woke speculatively keep fixed-point entries ready in
# the queue, which denies the forward. The loop's branch, the marker calls and the exit
# misprediction add about 50 cycles to the 8000 adds of a chain (0.006 an add); each kernel runs
# one turn before its bucket starts, so that its instructions and the markers are in the cache.
source [file join $env(QUARN_E2E_SUPPORT) core_stats.tcl]
set kernels {together apart}
set runs {plain {} delay3 {core/fxu2fxu_delay 3} no_special {core/my_special off}
    no_spec_ld_hit {core/no_spec_ld_hit on}}
if {![info exists env(CORE_RUN)]} {
    file copy -force $env(QUARN_GUEST_DIR)/core_forward_be64 prog
    set results [core_child_runs $runs]
    foreach {run together apart} {plain 1.5 2 delay3 2.5 4 no_special 1 2 no_spec_ld_hit 1.5 2} {
        foreach k $kernels want [list $together $apart] {
            set per_add [format %.3f [expr {[lindex [dict get $results $run $k] 0] / 8000.0}]]
            band "$k: cycles an add, $run" $per_add [expr {$want - 0.01}] [expr {$want + 0.02}]
        }
    }
    foreach {run together} {plain 8 delay3 8 no_special 0 no_spec_ld_hit 8} {
        foreach k $kernels want [list $together 0] {
            set denied [format %.3f [expr {[lindex [dict get $results $run $k] 1] / 1000.0}]]
            band "$k: forwards denied a turn, $run" $denied [expr {$want ? $want - 0.01 : 0}] $want
        }
    }
    lassign [dict get $results plain counters] counted printed
    puts "b2b_forwards_denied of the counters as printed: [expr {$counted == $printed && $counted > 0}]"
    exit
}
set run $env(CORE_RUN)
set s [bucket_run $kernels [concat {core/allow_is_bypass off} [dict get $runs $run]] prog $run]
foreach k $kernels {
    puts "FIG $k [dict get $s "Thread-$k Elapsed_cycles"] [dict get $s "Thread-$k b2b_forwards_denied"]"
}
puts "FIG counters [dict get [m core counters] b2b_forwards_denied] [dict get $s {Thread-summary b2b_forwards_denied}]"
m quit
