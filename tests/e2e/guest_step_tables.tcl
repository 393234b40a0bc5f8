fconfigure stdout -buffering line
# Steps of the machine in every engine against SIMPLE (a quarn process each): step_threads (every
# thread counts in registers) and step_poll (thread 0 polls a word nobody writes, the others count)
# with 1, 2 and 4 threads, stepped 1000, 777, 1, 12345, 100000 and 200000 instructions one after the
# other. After each step the machine's count, its cycles and each thread's count and PC must be
# SIMPLE's in the engines that run one instruction a cycle: the poll loop runs out where the step
# ends (it idles only outside steps), with several threads each thread runs its share of the step as
# SIMPLE interleaves them, and the instruction that ends the step runs in its own cycle (the fast
# interpreter and PTURBO count a run before its time has passed). The timed engines (FULL,
# CACHE_ONLY, CYCLE) run the threads at their models' pace: there only the machine's count must be
# SIMPLE's. PTURBO has a host thread for each guest thread. SIMPLE's table is printed, then each
# engine's verdict.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]

engine_core_threads_script {} {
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

set untimed {turbo turbo_standalone pturbo pturbo_standalone fast loose warmup simple_warmup}
set timed {full cache_only cycle}
foreach {program threads engines} [list \
    step_threads_be64 1 [concat $untimed $timed] \
    step_threads_be64 2 [concat $untimed $timed] \
    step_threads_le64 2 {turbo pturbo loose} \
    step_threads_be64 4 $untimed \
    step_poll_be64 1 $untimed \
    step_poll_le64 1 {turbo pturbo fast} \
    step_poll_be64 2 [concat $untimed $timed] \
    step_poll_be64 4 $untimed] {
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
                # The timed engines: the machine's count alone.
                if {$engine in $timed && [regexp {count ([0-9]+)} $a -> want] && [regexp {count ([0-9]+)} $b -> got] &&
                    $want == $got} {
                    set verdict "as simple in the machine's counts"
                    continue
                }
                set verdict "differs: $b"
                break
            }
        }
        puts "  $engine: $verdict (exit $status)"
    }
}
