fconfigure stdout -buffering line
# Threads that wait with a priority hint, through turns of CYCLE and each other engine: rings_hints4
# (two single-producer/single-consumer rings of 2,000 messages, a writer at low priority while it
# waits for room: or 1,1,1 in its wait loop, or 2,2,2 after) and mcs_hints4 (an MCS lock taken 300
# times by each of four threads, a waiter at low priority while it waits), on one core of four
# threads and on two cores of two, in turns of 2,000 to 50,000 instructions until the program
# ends. A lowered priority halts its thread in every engine but CYCLE inside the hinting
# instruction, its time jumping ahead there. A switch into CYCLE that another thread led
# meanwhile handed that thread to the core model while its job was still in the instruction: the
# job, waking in CYCLE, finished it behind the core's back (its next address over the PC the core
# fetched from, its count on top of the core's), and the writer sent wrong messages (one to
# 3,771 of 4,000), the lock let two threads in at once, or a thread ran into a word that is no
# instruction. Where the halt falls depends on the engine, the byte order, the layout and the
# turn's length: each row below showed the fault, and each engine has several rows. The same rings
# without the hints (switch_rings4, built without optimisation) in FAST's turns as well. Each run
# is a machine of its own, capped at 1,500 turns, the program copied under its own name; the runs
# share quarn processes with a limit of 120 processor seconds.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_threads_script {
    engine config pturbo_threads [expr {$env(THREADS) * $env(CORES)}]
} $cycle_turns_body
# Runs PROGRAM_ORDER on CORES cores of THREADS threads in turns of CYCLE and OTHER of STEP.
proc turns {program order cores threads step other} {
    global env guests
    file copy -force $guests/${program}_$order ${program}_$order
    set env(PROGRAM) ${program}_$order
    set env(OTHER) $other
    set env(STEP) $step
    set env(TURNS) 1500
    engine_threads $cores $threads
    engine_queue [list apply {{label output status} {
        puts "$label: [engine_lines $output {(rings|mcs): .*}] (exit $status)"
    }} "${program}_$order ${cores}x$threads cycle/$other, turns of $step"]
}
foreach {program order cores threads step others} {
    rings_hints4 be64 1 4 2000 {fast loose warmup}
    rings_hints4 le64 1 4 5000 {simple fast turbo pturbo}
    rings_hints4 be64 1 4 5000 {pturbo full cache_only}
    rings_hints4 le64 1 4 10000 {loose warmup pturbo}
    rings_hints4 be64 1 4 20000 {fast simple_warmup}
    rings_hints4 be64 1 4 50000 {simple loose}
    rings_hints4 le64 2 2 2000 {simple loose warmup full cache_only}
    rings_hints4 be64 2 2 2000 {turbo}
    rings_hints4 le64 2 2 5000 {fast simple_warmup turbo pturbo}
    rings_hints4 be64 2 2 10000 {pturbo}
    rings_hints4 be64 2 2 20000 {simple fast full cache_only}
    rings_hints4 le64 2 2 50000 {fast}
    rings_hints4 be64 2 2 50000 {warmup}
    mcs_hints4 be64 1 4 2000 {fast}
    mcs_hints4 le64 1 4 2000 {simple simple_warmup}
    mcs_hints4 le64 1 4 5000 {loose}
    mcs_hints4 le64 1 4 10000 {warmup}
    mcs_hints4 le64 2 2 2000 {fast}
    switch_rings4 be64 1 4 20000 {fast}
    switch_rings4 le64 1 4 5000 {fast}
    switch_rings4 be64 2 2 20000 {fast}
} {
    foreach other $others { turns $program $order $cores $threads $step $other }
}
engine_flush {-T 120}
