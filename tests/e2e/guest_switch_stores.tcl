fconfigure stdout -buffering line
# Stores between threads across engine switches: the rings (switch_ringsN, N / 2 rings of
# messages behind lwsync) and the MCS lock (mcs_lock_o0_N), both built without optimisation so
# that each thread also stores to its own stack, run in turns of STEP instructions of CYCLE and
# one other engine until the program ends, on one core of 2, 4 or 8 threads and on two cores of 2
# or 4. Each switch out of CYCLE must leave no store of any thread queued in the core: one left
# there and sent at the next entry into CYCLE writes an old value over what the other engine
# stored since (a ring's message from 16 earlier, a lock's count short, a thread waiting for
# good). Each switch into CYCLE from FULL or CACHE_ONLY must find every thread between two
# instructions: one still waiting for the caches would finish its instruction behind the core's
# back. A run is capped at TURNS turns, so that a thread that stops for good shows as a run
# without its program's line. Each run is a quarn process of its own; the programs are copied
# under their own names, so that the stacks the loader gives them do not depend on the build's
# folder.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_script {
    engine config processor/number_of_threads $env(THREADS)
    engine config cores_per_chip $env(CORES)
    engine config pturbo_threads [expr {$env(THREADS) * $env(CORES)}]
} {
    foreach cpu $env(STARTS) { m cpu $cpu start_thread 0x10100000 }
    # CYCLE and the other engine in turn; a step that ends early ends with the program.
    set before [m display instruction_count]
    for {set i 0} {$i < $env(TURNS)} {incr i} {
        m mode [expr {$i % 2 ? $env(OTHER) : "cycle"}]
        m step $env(STEP)
        set count [m display instruction_count]
        if {$count - $before < $env(STEP)} break
        set before $count
    }
    puts "status [m display gpr 3]"
}
# Runs PROGRAM_ORDER on CORES cores of THREADS threads in turns of CYCLE and OTHER.
proc turns {program order cores threads other {step 20000} {turns 1500}} {
    global env guests
    file copy -force $guests/${program}_$order ${program}_$order
    set env(PROGRAM) ${program}_$order
    set env(CORES) $cores
    set env(THREADS) $threads
    set env(OTHER) $other
    set env(STEP) $step
    set env(TURNS) $turns
    set starts {}
    for {set c 0} {$c < $cores} {incr c} {
        for {set t 0} {$t < $threads} {incr t} { if {$c || $t} { lappend starts $c:$t } }
    }
    set env(STARTS) $starts
    lassign [engine_run] output status
    set lines {}
    foreach line [split $output \n] {
        if {[regexp {^[0-9]+: ((rings|mcs): .*)$} $line -> text]} { lappend lines $text }
        if {[regexp {(FATAL ERROR|ERROR|Exception in standalone mode).*$} $line text]} { lappend lines $text }
        if {[regexp {^status } $line]} { lappend lines $line }
    }
    puts "${program}_$order ${cores}x$threads cycle/$other: [join $lines { | }] (exit $status)"
}
foreach {program order cores threads others} {
    switch_rings2 be64 1 2 {fast turbo}
    switch_rings4 be64 1 4 {simple fast turbo full}
    switch_rings4 le64 2 2 {fast loose warmup cache_only}
    switch_rings8 be64 1 8 {turbo simple_warmup}
    switch_rings8 be64 2 4 {fast turbo loose warmup full cache_only}
    switch_rings8 le64 2 4 {simple simple_warmup full}
    mcs_lock_o0_4 be64 1 4 {fast turbo full}
    mcs_lock_o0_8 be64 2 4 {simple fast full cache_only}
    mcs_lock_o0_8 le64 1 8 {fast warmup}
} {
    foreach other $others { turns $program $order $cores $threads $other }
}
turns switch_rings4 be64 1 4 pturbo
