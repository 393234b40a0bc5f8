fconfigure stdout -buffering line
# Locks and rings on two chips in turns of CYCLE and another engine until the program ends:
# mcs_overlaps_hints4 and mcs_overlaps4 (an MCS lock taken 300 and 100 times by each of four
# threads, with and without the priority hints, counting critical sections that overlap another),
# rings_hints4 (two rings of 2,000 messages, a writer at low priority while it waits for room) and
# switch_rings4 (the same rings without hints, built without optimisation), on two chips of two
# one-thread cores and on two chips of one core of two threads, at turns of 2,000 to 20,000
# instructions. A thread that lowers its priority (or 1,1,1) halts inside that instruction in every
# engine but CYCLE. A switch into CYCLE must wait for such a thread to finish its instruction: the
# core model takes the thread's state over at once, and the instruction finished afterwards wrote
# its next address over the PC the core fetches from, which skipped an instruction of the program.
# Before, with the hints, a lock's wait was left without the lock (critical sections overlapping,
# words short), a loop ended a round early, a thread went on past its final branch into data (an
# illegal instruction), or a wait never ended (a run without the program's line). Each run is a
# machine of its own, capped at 400 turns; the runs share quarn processes with a limit of 120
# processor seconds.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_script {
    engine config number_of_MCMs $env(CHIPS)
    engine config cores_per_chip $env(CORES)
    engine config processor/number_of_threads $env(THREADS)
    engine config pturbo_threads [expr {$env(CHIPS) * $env(CORES) * $env(THREADS)}]
} "foreach spec \$env(STARTS) { m cpu \$spec start_thread 0x10100000 }\n$cycle_turns_body"
# Runs PROGRAM_ORDER on CHIPS chips of CORES cores of THREADS threads (every thread but the first
# started at ".secondary", named chip:core:thread) in turns of CYCLE and OTHER of STEP instructions.
proc turns {program order chips cores threads other step} {
    global env guests
    file copy -force $guests/${program}_$order ${program}_$order
    set env(PROGRAM) ${program}_$order
    set env(CHIPS) $chips
    set env(CORES) $cores
    set env(THREADS) $threads
    set env(OTHER) $other
    set env(STEP) $step
    set env(TURNS) 400
    set starts {}
    for {set chip 0} {$chip < $chips} {incr chip} {
        for {set c 0} {$c < $cores} {incr c} {
            for {set t 0} {$t < $threads} {incr t} { if {$chip || $c || $t} { lappend starts $chip:$c:$t } }
        }
    }
    set env(STARTS) $starts
    engine_queue [list apply {{label output status} {
        puts "$label: [engine_lines $output {(rings|mcs): .*}] (exit $status)"
    }} "${program}_$order ${chips}x${cores}x$threads cycle/$other, turns of $step"]
}
foreach {program order chips cores threads step others} {
    mcs_overlaps_hints4 be64 2 2 1 2000 {simple fast}
    mcs_overlaps_hints4 be64 2 2 1 10000 {simple_warmup}
    mcs_overlaps_hints4 le64 2 2 1 10000 {simple}
    mcs_overlaps_hints4 be64 2 2 1 5000 {pturbo}
    mcs_overlaps_hints4 be64 2 1 2 2000 {simple}
    mcs_overlaps_hints4 le64 2 1 2 5000 {fast}
    mcs_overlaps_hints4 be64 2 1 2 5000 {simple_warmup}
    mcs_overlaps4 be64 2 2 1 20000 {turbo}
    mcs_overlaps4 le64 2 1 2 20000 {fast}
    rings_hints4 be64 2 2 1 5000 {simple fast}
    rings_hints4 be64 2 1 2 10000 {simple}
    rings_hints4 le64 2 1 2 2000 {fast}
    switch_rings4 le64 2 2 1 20000 {turbo pturbo}
} {
    foreach other $others { turns $program $order $chips $cores $threads $other $step }
}
engine_flush {-T 120}
