fconfigure stdout -buffering line
# Threads that wait by polling memory, in the translating engines (a quarn process each, TURBO and
# PTURBO also in the standalone form, PTURBO with a host thread per guest thread): handoff2 and
# handoff4 (a turn handed round two and four threads 200 times) and mcs_lock2 (an MCS queue lock
# taken 400 times by each of two threads, each waiter polling its own node). A waiting thread
# leaves its poll loop with "Wait on memory to change" and idles the rest of its pass instead of
# running the loop out: each run shows the program's lines and status, whether the instructions
# stayed below 200 per turn or lock taken (a wait run out costs a pass, 100,000 instructions in
# TURBO), and in PTURBO whether the translator's exit statistics (the report of the command
# tables' plug-in) counted such exits. spin, whose loop stores on every iteration, run 200,000
# instructions, takes none. Waits that store (a spin loop, which runs) end their pass after a few
# rounds while another thread runs, so that the thread they wait for runs before they have spun a
# pass: handoff_store2 (handoff2 counting its waiting rounds in memory) and ring4 (four threads
# passing 2,000 items each round a ring of queues, counting their stalls) stay below a few hundred
# instructions and (beside the end's waits) cycles a turn or item; a spinning pass would take
# 100,000 of each. Then one thread of handoff2 alone, which waits for ever after its first
# turn, stepped 50,000 and 123,457 instructions in SIMPLE and in the translating engines: every
# engine stops at the same count with the same registers (not at the same cycle: a pass that waits
# idles its budget away without counting it as instructions, as a branch to itself does; a pass
# that holds the step's end runs the loop out); and so does handoff_skip2, whose look branches
# over isync while the turn is not its own (its rounds leave isync out: a round run out as the
# loop's every word stopped a step elsewhere).
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]

proc setup {} {
    return {
        engine config processor/number_of_threads $env(THREADS)
        engine config pturbo_threads $env(THREADS)
        if {[string match *_standalone $env(ENGINE)]} {
            engine config turbo/standalone TRUE
            engine config memory_alloc_size 0
        }
    }
}

# The "Wait on memory to change" count of the translator's report, 0 when it has no such line.
proc waits {output} {
    set n 0
    foreach line [split $output \n] {
        regexp {^ *Wait on memory to change *= *([0-9]+)} $line -> n
    }
    return $n
}

engine_script [setup] {
    for {set t 1} {$t < $env(THREADS)} {incr t} { m cpu 0:$t start_thread 0x10100000 }
    regsub {_standalone$} $env(ENGINE) {} mode
    m mode $mode
    if {$env(STEPS)} { m step $env(STEPS) } else { m cycle 4000000000 }
    if {[m display cycles] >= 4000000000} { puts "cycle limit" } else { puts "status [m display gpr 3]" }
    puts "instructions [m display instruction_count]"
    puts "cycles [m display cycles]"
    m plugin load normal $env(QUARN_HOST_TABLES)
    m MachineStats print_all
}
set engines {turbo turbo_standalone pturbo pturbo_standalone}
# program, threads, steps (0: to the end), turns or locks taken (items passed), the most
# instructions and cycles a turn may take (0: cycles unchecked, as a poll's wait idles)
foreach {program threads steps turns instructions cycles} {handoff2_be64 2 0 400 200 0 handoff2_le64 2 0 400 200 0
    handoff4_be64 4 0 800 200 0 mcs_lock2_be64 2 0 800 200 0 spin_be64 1 200000 0 0 0
    handoff_store2_be64 2 0 400 500 1000 handoff_store2_le64 2 0 400 500 1000 ring4_be64 4 0 8000 200 100} {
    foreach engine $engines {
        set env(ENGINE) $engine
        set env(THREADS) $threads
        set env(STEPS) $steps
        set env(PROGRAM) $guests/$program
        lassign [engine_run] output status
        set lines {}
        set count 0
        set time 0
        foreach line [split $output \n] {
            if {[regexp {^[0-9]+: ((handoff|mcs|ring)[ :].*)$} $line -> text]} { lappend lines $text }
            if {[regexp {(FATAL ERROR|Exception in standalone mode).*$} $line text]} { lappend lines $text }
            if {$line eq "cycle limit" || [regexp {^status } $line]} { lappend lines $line }
            regexp {^instructions ([0-9]+)$} $line -> count
            regexp {^cycles ([0-9]+)$} $line -> time
        }
        if {$turns} {
            lappend lines [expr {$count < $instructions * $turns ? "below $instructions a turn" : "$count instructions"}]
        }
        # The cycles a turn may take, beside the 200,000 that the end's waits for the other threads
        # may idle (two passes).
        if {$cycles} {
            lappend lines [expr {$time < $cycles * $turns + 200000 ? "below $cycles cycles a turn" : "$time cycles"}]
        }
        if {[string match pturbo* $engine]} {
            lappend lines [expr {[waits $output] > 0 ? "waits counted" : "no waits"}]
        }
        puts "$program $engine: [join $lines { | }] (exit $status)"
    }
}

# One thread of handoff2 alone: its first turn, then a wait that never ends. A step count within a
# pass stops every engine at the same place.
engine_script [setup] {
    regsub {_standalone$} $env(ENGINE) {} mode
    if {$mode ne "simple"} { m mode $mode }
    m step $env(STEPS)
    set regs {}
    foreach r {3 8 9 10} { lappend regs r$r=[m display gpr $r] }
    puts "steps: [m display instruction_count] pc [m display spr pc] cr [m display spr CR] $regs"
}
foreach {program steps} {handoff2_be64 50000 handoff2_be64 123457 handoff_skip2_le64 123457} {
    foreach engine [linsert $engines 0 simple] {
        set env(ENGINE) $engine
        set env(THREADS) 1
        set env(STEPS) $steps
        set env(PROGRAM) $guests/$program
        lassign [engine_run] output status
        set line [lsearch -inline -regexp [split $output \n] {^steps: }]
        puts "$program alone, $steps steps, $engine: [string range $line 7 end] (exit $status)"
    }
}
