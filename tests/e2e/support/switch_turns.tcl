# Shared by guest_switch_stores and guest_switch_stores_short (what they check is said there):
# `turns` runs a several-thread program in turns of CYCLE and another engine, a quarn process a
# run. Sourced through QUARN_E2E_SUPPORT.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_threads_script {
    engine config pturbo_threads [expr {$env(THREADS) * $env(CORES)}]
} $cycle_turns_body
# Runs PROGRAM_ORDER on CORES cores of THREADS threads in turns of CYCLE and OTHER.
proc turns {program order cores threads other {step 20000} {turns 1500}} {
    global env guests
    file copy -force $guests/${program}_$order ${program}_$order
    set env(PROGRAM) ${program}_$order
    set env(OTHER) $other
    set env(STEP) $step
    set env(TURNS) $turns
    engine_threads $cores $threads
    lassign [engine_run] output status
    puts "${program}_$order ${cores}x$threads cycle/$other, turns of $step: [engine_lines $output {(rings|mcs): .*}] (exit $status)"
}
