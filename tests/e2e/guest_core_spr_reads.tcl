# args: -o sim.log
fconfigure stdout -buffering line
# Known answers of the core timing model's SPR reads in CYCLE mode on a one-thread core, from the
# guest core_spr_reads: 1000 turns of a taken branch, an mfspr and the loop's bdnz; each
# configuration runs in a process of its own. The figure is the cycles a turn.
# CFAR has no rename record: the branches write it when they commit, and an mfspr of CFAR waits at
# rename, as a read of an SPR waits for its one writer on the scoreboard, until no older branch of
# its thread is in flight, then "spr_commit2use_delay" (6 cycles in the default list) more. Each
# turn's mfspr waits for the turn's branch and the bdnz before it, and every later instruction
# waits in dispatch behind it: a turn costs the delay once, so "delay16" (16) adds 10 cycles a turn.
# A priority no-op sets PPR as it executes, without a rename record: an mfspr of PPR behind it waits
# likewise until no older priority no-op of its thread is in flight, so "delay16" adds 10 cycles a
# turn there too.
# An mfspr of VRSAVE, which nothing in flight writes, reads at rename without a wait: the delay
# changes nothing, and the turn is shorter than the CFAR turn by more than the delay.
source [file join $env(QUARN_E2E_SUPPORT) core_stats.tcl]
set kernels {cfar vrsave ppr}
set runs {plain {} delay16 {core/spr_commit2use_delay 16}}
if {![info exists env(CORE_RUN)]} {
    file copy -force $env(QUARN_GUEST_DIR)/core_spr_reads_be64 prog
    set results [core_child_runs $runs]
    proc turn {run k} { format %.2f [expr {[lindex [dict get $::results $run $k] 0] / 1000.0}] }
    band "cfar: cycles a turn more with delay16" [format %.2f [expr {[turn delay16 cfar] - [turn plain cfar]}]] \
        9.9 10.1
    band "vrsave: cycles a turn more with delay16" \
        [format %.2f [expr {[turn delay16 vrsave] - [turn plain vrsave]}]] -0.1 0.1
    band "ppr: cycles a turn more with delay16" [format %.2f [expr {[turn delay16 ppr] - [turn plain ppr]}]] \
        9.9 10.1
    band "cfar against vrsave: cycles a turn more" \
        [format %.2f [expr {[turn plain cfar] - [turn plain vrsave]}]] 7 20
    exit
}
set run $env(CORE_RUN)
set s [bucket_run $kernels [dict get $runs $run] prog $run]
foreach k $kernels {
    puts "FIG $k [dict get $s "Thread-$k Elapsed_cycles"]"
}
m quit
