# args: -o sim.log
fconfigure stdout -buffering line
# Known answers of operands read from the register file in CYCLE mode on a one-thread core, from
# the guest core_regfile; each configuration runs in a process of its own. A turn of a kernel is
# a producer P in a dispatch group of its own, groups of no-ops, and a consumer C whose group is
# dispatched g cycles after P's (one group a cycle), with a branch that is hinted taken
# ("bp_recognize_at_bits") and never taken: mispredicted every turn, so that every turn starts at
# that branch's write-back and C's timing is the turn's. The figure is the cycles of a turn.
# - The source rule: C reads P's result at rename, when select has already timed it. Its use tick
#   t is P's result tick R_P plus the unit-to-unit delay; C is ready at the later of t and its own
#   earliest tick D_C + 3 (its dispatch D_C, issue and register-read stages, one cycle); when t is
#   the earlier one, the value comes from the register file and t + "fxu_write2use_delay" (P is a
#   fixed-point operation) counts, unless C's own issue queue takes more than one cycle (it has
#   its own bypass). P, its sources ready, is selected from the issue bypass a cycle after its
#   dispatch D_P (its ring tick is D_P + 3 stages - 1, and one cycle early is taken), so R_P =
#   D_P + 1 + 3 + 1 (execute stage). With write-to-use delay w a turn costs max(0, t - D_C + w - 3)
#   more than with none.
# - "br": P = cmpd, g = 3, C = the branch (issue queue 2, one stage); a compare feeds a branch
#   without unit delay ("my_special"): t - D_C = R_P - D_P - 3 = 2, w - 1 more a turn.
# - "cr": P = cmpd, g = 5, C = mcrf (issue queue 3, one stage), which the branch reads: t = R_P +
#   "fxu2cru_delay" 2, t - D_C = 2, w - 1 more a turn.
# - "fx": P = add, g = 5, C = add (issue queues 0 and 1, three stages: their own bypass), then
#   cmpd and the branch: w changes nothing.
# The runs: "w0" and "w12" set "fxu_write2use_delay" 0 and 12 (the default is 2); "bru2" is w12
# with two issue stages in the branch queue ("iq2_stages" 2): the branch of "br" pays no delay,
# only one cycle more from dispatch (an IOP that may take the bypass is ready a cycle later),
# while the CR operation of "cr" still pays.
# The turn with w0, term by term: the mispredicted branch's write-back redirects fetch at once
# ("br_flush_delay" 0); the refetched bdnz is dispatched "ifetch_stages" 4 + "decode_stages" 5
# later and P's group 1 + "taken_branch_bubbles" 2 after it: 12 cycles to D_P. Then
# - br: g 3 + C reaches execute 3 + its execute stage 1 = 19;
# - cr: g 5 + mcrf reaches execute 3 + its execute stage 1 + "cru2bru_delay" 2 + the branch's
#   execute stage 1 = 24;
# - fx: g 5 + C reaches execute 3 + the bypass cycle 1 + its execute stage 1 + "fxu2fxu_delay" 1
#   (C and cmpd go to different queues: no back-to-back forward) + cmpd's execute stage 1 (the
#   compare feeds the branch without delay) + the branch's 1 = 25.
# The bucket's start and stop add about 64 cycles to the 1000 turns. Every turn mispredicts its
# branch once (the call, the loop's exit and the return add a few).
# Select counts what it issues from the bypass ring: in w0 the producer of a turn; in the default
# run also the producer of the wrong path, whose group follows the predicted-taken branch's by 3
# cycles and is selected a cycle later, at D_C + 4: before the branch's write-back at D_C + 5 with
# w = 2, while with w = 0 the write-back, at D_C + 4 and first in the tick, has flushed it.
source [file join $env(QUARN_E2E_SUPPORT) core_stats.tcl]
set kernels {br cr fx}
set runs {w0 {core/fxu_write2use_delay 0} default {} w12 {core/fxu_write2use_delay 12}
    bru2 {core/fxu_write2use_delay 12 core/iq2_stages 2}}
if {![info exists env(CORE_RUN)]} {
    file copy -force $env(QUARN_GUEST_DIR)/core_regfile_be64 prog
    set results [core_child_runs $runs]
    proc turn {run k} { return [format %.3f [expr {[lindex [dict get $::results $run $k] 0] / 1000.0}]] }
    proc per_turn {run k what} {
        set i [dict get {mispredicted 1 bypass 2} $what]
        return [format %.3f [expr {[lindex [dict get $::results $run $k] $i] / 1000.0}]]
    }
    foreach {k w0 default w12 bru2} {br 19 20 30 20 cr 24 25 35 35 fx 25 25 25 25} {
        foreach run {w0 default w12 bru2} {
            set want [set $run]
            band "$k: cycles a turn, $run" [turn $run $k] [expr {$want - 0.01}] [expr {$want + 0.1}]
        }
        band "$k: mispredictions a turn" [per_turn default $k mispredicted] 1 1.005
    }
    band "br: bypass issues a turn, w0" [per_turn w0 br bypass] 1 1.01
    band "br: bypass issues a turn, default" [per_turn default br bypass] 2 2.01
    exit
}
set run $env(CORE_RUN)
set s [bucket_run $kernels [dict get $runs $run] prog $run]
foreach k $kernels {
    puts "FIG $k [dict get $s "Thread-$k Elapsed_cycles"] [dict get $s "Thread-$k committed_branches:mispredicted"]\
        [dict get $s "Thread-$k bypass_issues"]"
}
m quit
