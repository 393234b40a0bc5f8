fconfigure stdout -buffering line
# Programs run with caches that keep data ("cache/l1_dataless" and "cache/l2_dataless" off, or the
# L1 alone keeping data), where memory is not the newest copy of a line the program stored to.
# Single-thread programs print the same lines and run the same instruction count in SIMPLE, FULL,
# CACHE_ONLY and CYCLE (a load that misses must take its bytes from the reload, not from memory).
# The litmus programs on the cycle-level core report no forbidden outcome: one core of two threads,
# and two cores of two threads, where a reload invalidated on its way by the other core's store must
# not let a younger load keep the older value that an older load has already overtaken (litmus_corr4
# read X going back). Each run is a machine of its own (the runs share quarn processes), capped at
# 2,000,000 instructions (the runs take under 1,500,000) so that a run that never ends shows without
# its line.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_threads_script {
    engine config cache/l1_dataless $env(L1_DATALESS)
    engine config cache/l2_dataless $env(L2_DATALESS)
} {
    if {$env(ENGINE) ne "simple"} { m mode $env(ENGINE) }
    m step 2000000
    puts "status [m display gpr 3] instructions [m display instruction_count]"
}
# Runs PROGRAM in ENGINE on CORES cores of THREADS threads; prints the program's lines and status.
proc run {program engine cores threads l1 l2 pattern} {
    global env guests
    set env(PROGRAM) $guests/$program
    set env(ENGINE) $engine
    set env(L1_DATALESS) $l1
    set env(L2_DATALESS) $l2
    engine_threads $cores $threads
    engine_queue [list report $program $engine $cores $threads $l1 $l2 $pattern]
}
proc report {program engine cores threads l1 l2 pattern output status} {
    set lines {}
    foreach line [split $output \n] {
        if {[regexp "^\[0-9\]+: ($pattern)\$" $line -> text]} { lappend lines $text }
        if {[regexp {(FATAL ERROR|Exception in standalone mode).*$} $line text]} { lappend lines $text }
        if {[regexp {^status } $line]} {
            # The instruction count is compared for one thread only (with more, the spins vary),
            # against SIMPLE's run of the same program (a C library program's count depends on
            # the path it was started from).
            if {[regexp { instructions (\d+)$} $line -> count] && $threads * $cores == 1} {
                global simple_count
                if {$engine eq "simple"} { set simple_count($program) $count }
                set same [expr {[info exists simple_count($program)] && $simple_count($program) == $count}]
                regsub { instructions .*$} $line [expr {$same ? " instructions as in simple" : " instructions $count, not as in simple"}] line
            } else {
                regsub { instructions .*$} $line {} line
            }
            lappend lines $line
        }
    }
    set label "l1_dataless=$l1 l2_dataless=$l2"
    if {$cores * $threads > 1} { append label " ${cores}x$threads" }
    puts "$program $engine $label: [join $lines { | }] (exit $status)"
}
foreach program {qsort_ints_be64 libc_strings_le64 fnv_hash_be64} {
    foreach engine {simple full cache_only cycle} { run $program $engine 1 1 off off {.*} }
}
foreach {program cores threads l1 l2} {
    litmus_corr2_be64 1 2 off off
    litmus_mp2_be64 1 2 off off
    litmus_corr4_be64 2 2 off off
    litmus_corr4_le64 2 2 off off
    litmus_corr4_be64 2 2 off on
    litmus_mp4_be64 2 2 off off
} {
    run $program cycle $cores $threads $l1 $l2 {\S+: .* forbidden}
}
engine_flush
