fconfigure stdout -buffering line
# Steps of the machine in TURBO and PTURBO right after turns of another engine, with threads that
# lower their priority while they wait (or 1,1,1 halts the thread): mcs_hints4 on one core of four
# threads and mcs_hints8 on two cores of four. Each run is a quarn process of its own (TURBO and
# PTURBO in their standalone form after half the engines), its first turns the other engine's,
# then TURBO, the other engine, PTURBO, and so on in steps of several lengths. A TURBO pass that
# lowered its priority charged the halt with its instructions and counted them only when the halt
# had passed: meanwhile the other threads ran their shares of the step and the threads halted at
# the switch finished their halted instruction, and the step ran one to four instructions past its
# count (30,011 in SIMPLE then 777 in TURBO: 30,789; 50,000 in LOOSE then 1,000: 51,001). Each
# step must end exactly at its count; a row names every step that did not.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]

engine_script {
    engine config cores_per_chip $env(CORES)
    engine config processor/number_of_threads $env(THREADS)
    engine config pturbo_threads [expr {$env(CORES) * $env(THREADS)}]
    if {$env(STANDALONE)} {
        engine config turbo/standalone TRUE
        engine config memory_alloc_size 0
    }
} {
    foreach cpu $env(STARTS) { m cpu $cpu start_thread 0x10100000 }
    set wrong {}
    foreach {mode steps} $env(TURNS) {
        m mode $mode
        set before [m display instruction_count]
        m step $steps
        set got [expr {[m display instruction_count] - $before}]
        if {$got != $steps} { lappend wrong "$mode $steps: $got" }
    }
    puts "steps [expr {[llength $wrong] ? [join $wrong {, }] : {all exact}}]"
}

# Runs PROGRAM on CORES cores of THREADS threads after each engine of OTHERS (TURBO and PTURBO in
# their standalone form after those of STANDALONE): the other engine's turns of FIRST, then of
# AGAIN instructions, each followed by one of TRANSLATED (engine and step length).
proc turns {program cores threads others standalone first again translated} {
    global env guests
    set env(PROGRAM) $guests/$program
    engine_threads $cores $threads
    foreach other $others {
        set env(STANDALONE) [expr {$other in $standalone}]
        set env(TURNS) {}
        foreach {engine steps} $translated {
            lappend env(TURNS) $other [expr {[llength $env(TURNS)] ? $again : $first}] $engine $steps
        }
        lassign [engine_run {-T 60}] output status
        set form [expr {$env(STANDALONE) ? "standalone" : "mapped"}]
        set lines [regexp -all -inline -line {^steps .*$|(?:FATAL ERROR|ERROR).*$} $output]
        puts "$program ${cores}x$threads after $other, $form: [join $lines { | }] (exit $status)"
    }
}

set others {simple fast loose warmup simple_warmup full cache_only cycle}
turns mcs_hints4_be64 1 4 $others {simple loose simple_warmup cache_only} 30011 2000 \
    {turbo 777 pturbo 777 turbo 1 turbo 5000 pturbo 37}
turns mcs_hints8_be64 2 4 $others {fast warmup full cycle} 50000 3000 \
    {turbo 1000 pturbo 1000 turbo 37 pturbo 5000 turbo 1}
