# args: -o sim.log
fconfigure stdout -buffering line
# Known answers of the core timing model in CYCLE mode on a one-thread core (16 KB L1, 256 KB L2,
# prefetch off), from the guest core_answers; each configuration runs in a process of its own.
# - "calls": 11 nested calls through distinct functions and their 11 returns. A return stack of S
#   entries predicts the S innermost returns; the rest mispredict: 11 − S a chain. A one-thread
#   core's defaults give S = 15 (the shared core's 7), also when the configuration was made for
#   another thread count: 0 a chain; "lrstack_size" 7 gives 4.
# - "nest3", "nest7": an inner loop of 3 (7) turns closed by a bne inside an outer loop. With the
#   default history of one step per fetch block every block ends taken and the history is all
#   ones: every turn of the bne reads one counter, which its correct predictions raise and the
#   exit's misprediction lowers, each write reaching the table two cycles after the branch
#   resolves (later while the loop's own fetch keeps its bank busy, and dropped past its
#   deadline). In nest7 the raises reach the table before the exit reads the counter: the exit
#   finds it strongly taken and leaves it weakly taken, and only the exit is mispredicted, once
#   per outer turn. The inner loop of nest3 is too short for that: its addi chain forwards back to
#   back (the addis of an outer turn share an issue queue), and the raise of the turn before the
#   exit arrives after the exit has read the counter. The exit finds it weakly taken and leaves it
#   weakly not-taken, so the first bne of the next outer turn is mispredicted as well: two an
#   outer turn. With "bp_ghv_update_per_br" the history holds the last 11 directions, which tell
#   the exit from the other turns: after learning, almost no mispredictions, with the combined and
#   with the global predictor.
# - "fwd": a store, a load of its doubleword and an add, one dispatch group a turn. A load that
#   hits a store of its own group is flushed unless "same_group_forward" is on: one "LHS" flush a
#   turn; with the option no flush and a cheaper turn.
# - "fwdx", "fwdx_wide": the same chain with the store and the load in groups of their own. The
#   forwarded load takes its value from the store queue two cycles ("store_forward_wait") after
#   the store's data arrives, plus agen, issue to register file and a cycle: with the add, about
#   11 to 15 cycles a turn. A word store cannot forward to the doubleword load, which waits for the
#   store to reach the cache: at least 5 cycles more a turn, as with forwarding off.
# - "loads": eight independent loads of L1 lines and a store each turn. A load holds its real
#   load-queue entry from dispatch until its group commits, so "lrq_rsize" R entries serve 8 loads
#   in 8 / R rounds: cycles × R stay about the same for R = 2, 4 and 8, and R = 2 (fewer entries
#   than a group has slots) runs without a stall.
# - "lat_*": eight dependent operations a turn, each the next one's source, so a turn of eight
#   costs eight times the time from one operation reaching execute to the next one reaching it.
#   Select wakes an operation's consumers for R = its execute tick + the lane's execute stages,
#   plus (throughput − 1) for the rows whose result time is adjusted (fixed point of throughput
#   above 1, MULT, DIV, FDIV, FSQRT: all the rows here with a throughput above 1). A consumer uses
#   the value at R + the forwarding delay from the producer's unit to its own ("fxu2fxu_delay" 1,
#   "fpu2fpu_delay" 0 in the default list) and is woken to reach execute then; the back-to-back
#   forward that skips the delay needs both in one issue queue, and consecutive fixed-point
#   operations go to queues 0 and 1 in turn ("iq_toggle"; guest_core_forward puts a chain in one
#   queue). The issue queues take 3 stages, so no
#   write-to-use delay is added. One operation: execute stages (fxu lanes 1, fpu lanes 6) +
#   throughput − 1 + forwarding delay; the throughputs: add, mulld, fadd, fmul, fsqrt and xsdivdp
#   1, mullw 4, divd 20, fdiv 31. The run "forward3" sets the two delays to 3 and 2, which must
#   add 2 cycles to every operation. The decimal adds and multiplies (dadd, dmul) are FP-type
#   operations of the FP lanes, renamed like fadd: the same 6 cycles an operation.
# - "ind_dadd": eight decimal adds of the same two sources a turn, independent of each other: the
#   two FP lanes ("fpu0", "fpu1") take one each a cycle, so a turn of eight costs at least 4
#   cycles, and with the loop's branch at most 8: 0.5 to 1 cycle an operation.
# - "perfect_bpred" is read and printed only: set, it warns and changes no prediction.
source [file join $env(QUARN_E2E_SUPPORT) core_stats.tcl]
set kernels {fwd fwd_wide nomem fwdx fwdx_wide nest3 nest7 nest20 calls loads lat_add lat_mulld lat_mullw
    lat_divd lat_fadd lat_fmul lat_fdiv lat_fsqrt lat_xsdivdp lat_dadd lat_dmul ind_dadd}
set runs {default {} lrstack7 {core/lrstack_size 7} per_branch {core/bp_ghv_update_per_br on}
    per_branch_global {core/bp_ghv_update_per_br on core/bp_type Global}
    same_group {core/same_group_forward on} no_forwarding {core/do_store_forwarding off}
    lrq2 {core/lrq_rsize 2} lrq4 {core/lrq_rsize 4} lrq8 {core/lrq_rsize 8}
    forward3 {core/fxu2fxu_delay 3 core/fpu2fpu_delay 2} perfect_bpred {core/perfect_bpred on}}
if {![info exists env(CORE_RUN)]} {
    file copy -force $env(QUARN_GUEST_DIR)/core_answers_be64 prog
    set results [core_child_runs $runs]
    proc fig {run k what} {
        lassign [dict get $::results $run $k] cycles wrong lhs
        switch $what {
            turn { return [format %.2f [expr {$cycles / 1000.0}]] }
            wrong { return $wrong }
            lhs { return $lhs }
            op { return [format %.2f [expr {$cycles / 800.0}]] }
            outer { return [format %.3f [expr {$wrong / 300.0}]] }
            chain { return [format %.3f [expr {$wrong / 200.0}]] }
        }
    }
    band "calls: mispredictions a chain, one-thread defaults" [fig default calls chain] 0 0.05
    band "calls: mispredictions a chain, lrstack_size 7" [fig lrstack7 calls chain] 3.95 4.05
    band "nest3: mispredictions an outer turn, per-block history" [fig default nest3 outer] 1.95 2.05
    band "nest7: mispredictions an outer turn, per-block history" [fig default nest7 outer] 0.95 1.05
    foreach run {per_branch per_branch_global} {
        foreach k {nest3 nest7} {
            band "$k: mispredictions an outer turn, $run" [fig $run $k outer] 0 0.1
        }
    }
    band "fwd: LHS flushes" [fig default fwd lhs] 1000 1000
    band "fwd: LHS flushes, same_group_forward" [fig same_group fwd lhs] 0 0
    band "fwd: cycles a turn saved by same_group_forward" \
        [format %.2f [expr {[fig default fwd turn] - [fig same_group fwd turn]}]] 8 40
    band "fwdx: cycles a turn" [fig default fwdx turn] 9 18
    band "fwdx_wide: cycles a turn more than fwdx" \
        [format %.2f [expr {[fig default fwdx_wide turn] - [fig default fwdx turn]}]] 5 20
    band "fwdx without forwarding against fwdx_wide" \
        [format %.2f [expr {[fig no_forwarding fwdx turn] - [fig default fwdx_wide turn]}]] -1 1
    set base [expr {[fig lrq8 loads turn] * 8}]
    foreach r {2 4} {
        band "loads: cycles × entries, lrq_rsize $r against 8" \
            [format %.2f [expr {[fig lrq$r loads turn] * $r / $base}]] 0.85 1.1
    }
    band "loads: cycles a turn, lrq_rsize 8" [fig lrq8 loads turn] 8 20
    # Execute stages + throughput − 1 + the forwarding delay of the unit (fxu, fpu); the loop's
    # branch, the marker calls and the exit misprediction add about 35 cycles to the 800
    # operations. A kernel whose loop or whose stop command's text lies in a line not read before
    # pays one more memory latency (about 230 cycles, 0.3 an operation): the loops of lat_add,
    # lat_mullw and lat_fsqrt, the stop text of lat_fdiv.
    set forward {default {fxu 1 fpu 0} forward3 {fxu 3 fpu 2}}
    foreach {k unit stages throughput runs} {lat_add fxu 1 1 {default forward3} lat_mulld fxu 1 1 default
        lat_mullw fxu 1 4 {default forward3} lat_divd fxu 1 20 default lat_fadd fpu 6 1 {default forward3}
        lat_fmul fpu 6 1 default lat_fdiv fpu 6 31 {default forward3} lat_fsqrt fpu 6 1 default
        lat_xsdivdp fpu 6 1 default lat_dadd fpu 6 1 {default forward3} lat_dmul fpu 6 1 default} {
        foreach run $runs {
            set latency [expr {$stages + $throughput - 1 + [dict get $forward $run $unit]}]
            set label [expr {$run eq "default" ? "$k: cycles an operation" : "$k: cycles an operation, $run"}]
            band $label [fig $run $k op] [expr {$latency - 0.1}] [expr {$latency + 0.45}]
        }
    }
    band "ind_dadd: cycles an operation" [fig default ind_dadd op] 0.5 1
    band "perfect_bpred: mispredictions changed" \
        [expr {[fig perfect_bpred calls wrong] - [fig default calls wrong]}] 0 0
    exit
}
set run $env(CORE_RUN)
set s [bucket_run $kernels [dict get $runs $run] prog $run]
set log [open sim.log]
foreach line [split [read $log] \n] {
    if {[string match "WARNING*perfect_bpred*" $line]} { puts [regsub {^WARNING: [^A-Za-z]*} $line "WARNING: "] }
}
close $log
foreach k $kernels {
    set lhs [expr {[dict exists $s "Thread-$k LHS_flushes"] ? [dict get $s "Thread-$k LHS_flushes"] : 0}]
    puts "FIG $k [dict get $s "Thread-$k Elapsed_cycles"] [dict get $s "Thread-$k committed_branches:mispredicted"] $lhs"
}
m quit
