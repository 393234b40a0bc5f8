# The runs of the lock-time tests (guest_lock_times*.tcl): each run a machine of its own in an
# engine, against SIMPLE's lines and cycles for the same machine; the runs share quarn processes
# (engine_queue), and a test ends with engine_flush.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]

# run.tcl for env(PROGRAM) on env(CORES) cores of env(THREADS) threads, PTURBO with env(HOSTS) host
# threads (when set; else one for each guest thread) and "_standalone" engines in the runner's
# standalone form: env(BEFORE) (Tcl evaluated in SIMPLE, "mode" the engine's mode), then the engine
# and "m cycle" to env(LIMIT).
proc script {} {
    engine_script {
        engine config cores_per_chip $env(CORES)
        engine config processor/number_of_threads $env(THREADS)
        engine config pturbo_threads [expr {[info exists env(HOSTS)] ? $env(HOSTS) : $env(CORES) * $env(THREADS)}]
        if {[string match *_standalone $env(ENGINE)]} {
            engine config turbo/standalone TRUE
            engine config memory_alloc_size 0
        }
    } {
        for {set c 0} {$c < $env(CORES)} {incr c} {
            for {set t 0} {$t < $env(THREADS)} {incr t} { if {$c || $t} { m cpu $c:$t start_thread 0x10100000 } }
        }
        regsub {_standalone$} $env(ENGINE) {} mode
        # The machine's cycles against each thread's instructions, one a cycle at most: "cover" lines
        # for each stop whose cycles fall short. A step stops in the cycle of its last instruction,
        # which is not over: the instructions may be one more than the cycles there.
        proc covered {where} {
            global env
            set cycles [m display cycles]
            if {$where ne "end"} { incr cycles }
            for {set c 0} {$c < $env(CORES)} {incr c} {
                for {set t 0} {$t < $env(THREADS)} {incr t} {
                    set n [m cpu $c:$t display instruction_count]
                    if {$n > $cycles} { puts "cover $where: thread $c:$t ran $n instructions in $cycles cycles" }
                }
            }
        }
        eval $env(BEFORE)
        if {$mode ne "simple"} { m mode $mode }
        m cycle $env(LIMIT)
        covered end
        puts "result cycles [m display cycles]"
    }
}

# A run's {lines cycles exit} from its output and status: lines the program's own (after their
# time), errors and the script's "stepped" and "cover" lines, joined with " | ".
proc parsed {output status} {
    set lines {}
    set cycles 0
    foreach line [split $output \n] {
        if {[regexp {^[0-9]+: ((ticket|mcs)[ :].*)$} $line -> text]} { lappend lines $text }
        # The mailbox's turns (its rounds waited differ between engines).
        if {[regexp {^[0-9]+: (store_wait: thread [0-9]+: [0-9]+ turns.*)$} $line -> text]} { lappend lines $text }
        if {[regexp {(FATAL ERROR|ERROR).*$} $line text]} { lappend lines $text }
        if {[regexp {^(stepped|cover) } $line]} { lappend lines $line }
        regexp {^result cycles ([0-9]+)$} $line -> cycles
    }
    return [list [join $lines { | }] $cycles $status]
}

# SIMPLE's runs of the machines given (PROGRAM CORES THREADS ...), all in one quarn process; simple
# answers them after.
proc references {machines} {
    global env simple_runs
    foreach {program cores threads} $machines {
        machine $program $cores $threads
        simple_env
        engine_queue [list apply {{key output status} { set ::simple_runs($key) [parsed $output $status] }} \
                          "$program $cores $threads"]
    }
    engine_flush {-T 60}
}

proc simple_env {} {
    global env
    set env(ENGINE) simple
    set env(BEFORE) {}
    set env(LIMIT) 1000000000
}

# SIMPLE's lines and cycles for the machine set in env: {lines cycles exit} (run here unless
# references ran it).
proc simple {} {
    global env guests simple_runs
    simple_env
    set key "[file tail $env(PROGRAM)] $env(CORES) $env(THREADS)"
    if {![info exists simple_runs($key)]} {
        lassign [engine_run {-T 60}] output status
        set simple_runs($key) [parsed $output $status]
    }
    return $simple_runs($key)
}

proc machine {program cores threads} {
    global env guests
    set env(PROGRAM) $guests/$program
    set env(CORES) $cores
    set env(THREADS) $threads
}

# Notes each engine's run against SIMPLE's (lines, cycles), for engine_flush to run and print: the
# lines when they differ, and whether the run ended within FACTOR times SIMPLE's cycles and 16 for
# each of WAITS waits. The heading is printed in its place among the runs' lines.
proc rows {heading engines reference {factor 3} {waits 0}} {
    global env
    lassign $reference want simple_cycles
    set env(LIMIT) [expr {$factor * $simple_cycles + 16 * $waits}]
    set bound "${factor}x SIMPLE's cycles[expr {$waits ? " and 16 for each of $waits waits" : ""}]"
    engine_later [list puts "$heading:"]
    foreach engine $engines {
        set env(ENGINE) $engine
        engine_queue [list row $engine $want $bound]
    }
}

proc row {engine want bound output status} {
    set lines [lindex [parsed $output $status] 0]
    set verdict [expr {$lines eq $want ? "as simple" : $lines eq "" ? "no end within $bound" : $lines}]
    if {$lines eq $want} { append verdict ", within $bound" }
    puts "  $engine: $verdict (exit $status)"
}

# What env(BEFORE) evaluates for TIMES steps of STEP instructions in the engine, each stop's cover
# checked.
proc steps {step times} {
    return [string map [list STEP $step TIMES $times] {
        m mode $mode
        for {set i 0} {$i < TIMES} {incr i} { m step STEP; covered "step $i" }
    }]
}

script
set pturbo {pturbo pturbo_standalone}
