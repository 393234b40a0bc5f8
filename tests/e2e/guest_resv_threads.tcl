fconfigure stdout -buffering line
# Reservations with several hardware threads, in every engine (a quarn process for a program's
# engines, each on a machine of its own), TURBO and
# PTURBO also in the standalone form; PTURBO with a host thread per guest thread. resv_table: thread
# 0 takes a reservation with each of lbarx, lharx, lwarx and ldarx and another thread stores into
# its granule with each of stb, sth, stw and std (the value there, another value, another
# doubleword of the granule): every store-conditional after such a store fails, and one after a
# store into the next granule succeeds; on one core of two threads, on two cores and on four cores
# of one thread each. resv_block, with reservation granules of 32 bytes (and 8 on one core):
# another thread's stmw, stswi, stswx (big-endian), dcbz, stw or stvx over more than one granule
# ends a reservation in its first granule and in its last, and keeps one in the next cache block. mcs_lock: an MCS queue lock taken 400
# times by each of two and four threads on one core, a critical section of vector stores; every
# word ends at threads x rounds. Each run is bounded in simulated cycles: a run that does not end
# shows "cycle limit" instead of its status.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_script {
    engine config cores_per_chip $env(CORES)
    engine config processor/number_of_threads $env(PER_CORE)
    engine config pturbo_threads $env(THREADS)
    if {$env(GRANULE) ne "-"} { engine config processor/reservation_granularity $env(GRANULE) }
    if {[string match *_standalone $env(ENGINE)]} {
        engine config turbo/standalone TRUE
        engine config memory_alloc_size 0
    }
} {
    for {set t 1} {$t < $env(THREADS)} {incr t} {
        set core [expr {$t / $env(PER_CORE)}]
        m cpu $core:[expr {$t % $env(PER_CORE)}] start_thread 0x10100000
    }
    regsub {_standalone$} $env(ENGINE) {} mode
    if {$mode ne "simple"} { m mode $mode }
    m cycle $env(CYCLES)
    if {[m display cycles] >= $env(CYCLES)} { puts "cycle limit" } else { puts "status [m display gpr 3]" }
}
set engines {simple fast loose turbo turbo_standalone pturbo pturbo_standalone warmup simple_warmup full
    cache_only cycle}
# program, cores, threads per core, cycle bound, reservation granule ("-": the machine's)
set runs {
    resv_table2 1 2 20000000 -
    resv_table2 2 1 20000000 -
    resv_table4 4 1 20000000 -
    resv_block2 1 2 20000000 32
    resv_block2 2 1 20000000 32
    resv_block8_2 1 2 20000000 8
    mcs_lock2 1 2 2000000000 -
    mcs_lock4 1 4 2000000000 -
}
foreach {program cores per_core cycles granule} $runs {
    foreach order {be64 le64} {
        set env(CORES) $cores
        set env(PER_CORE) $per_core
        set env(THREADS) [expr {$cores * $per_core}]
        set env(CYCLES) $cycles
        set env(GRANULE) $granule
        set env(PROGRAM) $guests/${program}_$order
        foreach engine $engines run [engine_runs $engines] {
            lassign $run output status
            set lines {}
            foreach line [split $output \n] {
                if {[regexp {^[0-9]+: ((resv|mcs)[ :].*)$} $line -> text]} { lappend lines $text }
                if {[regexp {(FATAL ERROR|Exception in standalone mode).*$} $line text]} { lappend lines $text }
                if {$line eq "cycle limit" || [regexp {^status } $line]} { lappend lines $line }
            }
            puts "$program $cores x $per_core ${order} $engine: [join $lines { | }] (exit $status)"
        }
    }
}
