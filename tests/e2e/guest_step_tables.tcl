fconfigure stdout -buffering line
# Steps of the machine in the translating engines against SIMPLE (a quarn process each):
# step_threads (every thread counts in registers) with 1, 2 and 4 threads, and step_poll (thread 0
# polls a word nobody writes, the others count) with 1 and 2 threads, stepped 1000, 777, 1, 12345,
# 100000 and 200000 instructions one after the other. After each step the machine's count, its
# cycles and each thread's count and PC must be SIMPLE's: the poll loop runs out where the step
# ends (it idles only outside steps), and with several threads each thread runs its share of the
# step, as SIMPLE interleaves them. SIMPLE's table is printed, then each engine's verdict. PTURBO
# runs here with one thread only; a poll loop's cycles in PTURBO are those of its dispatches, bounded
# by the step.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]

engine_script {
    engine config processor/number_of_threads $env(THREADS)
    if {[string match *_standalone $env(ENGINE)]} {
        engine config turbo/standalone TRUE
        engine config memory_alloc_size 0
    }
} {
    for {set t 1} {$t < $env(THREADS)} {incr t} { m cpu 0:$t start_thread 0x10100000 }
    regsub {_standalone$} $env(ENGINE) {} mode
    if {$mode ne "simple"} { m mode $mode }
    foreach steps {1000 777 1 12345 100000 200000} {
        m step $steps
        set line "$steps: count [m display instruction_count] cycles [m display cycles]"
        for {set t 0} {$t < $env(THREADS)} {incr t} {
            append line " | [m cpu 0:$t display instruction_count] [m cpu 0:$t display spr pc]"
        }
        puts "step $line"
    }
}

proc table {output} {
    return [lmap line [split $output \n] { if {![string match "step *" $line]} continue; string range $line 5 end }]
}

foreach {program threads engines} {
    step_threads_be64 1 {turbo turbo_standalone pturbo pturbo_standalone}
    step_threads_be64 2 {turbo turbo_standalone}
    step_threads_le64 2 {turbo}
    step_threads_be64 4 {turbo turbo_standalone}
    step_poll_be64 1 {turbo turbo_standalone pturbo pturbo_standalone}
    step_poll_le64 1 {turbo pturbo}
    step_poll_be64 2 {turbo turbo_standalone}
} {
    set env(PROGRAM) $guests/$program
    set env(THREADS) $threads
    set env(ENGINE) simple
    lassign [engine_run] output status
    set reference [table $output]
    puts "$program, $threads thread(s), simple (exit $status):"
    foreach line $reference { puts "  $line" }
    foreach engine $engines {
        set env(ENGINE) $engine
        lassign [engine_run] output status
        set rows [table $output]
        set verdict "as simple"
        if {[llength $rows] != [llength $reference]} {
            set verdict "[llength $rows] steps: [join $rows { / }]"
        } else {
            foreach a $reference b $rows {
                if {$a eq $b} continue
                # PTURBO charges a poll loop's time per dispatch: its cycles are told apart.
                if {[string match pturbo* $engine] && [regsub {cycles [0-9]+} $a {} ] eq [regsub {cycles [0-9]+} $b {}]} {
                    set verdict "as simple but for cycles"
                    continue
                }
                set verdict "differs: $b"
                break
            }
        }
        puts "  $engine: $verdict (exit $status)"
    }
}
