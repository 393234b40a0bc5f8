fconfigure stdout -buffering line
# What waiting costs several threads in simulated time, in each engine against SIMPLE (a machine
# each, PTURBO with a host thread per guest thread, TURBO and PTURBO also in the runner's standalone
# form; the runs share quarn processes with a limit of 120 processor seconds). A thread waiting for
# memory another thread writes sees the write once that thread's pass (or task) has run: a poll that
# would go round unchanged idles only up to the next event (at least the wait's growing floor) while
# other threads run, and a wait that stores ends its pass after a few rounds.
# 1. Hand-overs between two threads whose waits store on every round: store_wait2 (a turn handed
#    20 times, each thread storing to a word of its own as it waits) and mailbox2 (thread 0 stores
#    into the mailbox thread 1 polls on every round of its wait for the answer, 20 times). SIMPLE's
#    cycles (not below either thread's instructions) and rounds waited (some), then each engine's
#    against them: within 4 and 8 times SIMPLE's (a pass idled or spun away for a hand-over costs
#    thousands of times more).
# 2. Programs whose threads wait for each other (the MCS lock with priority hints, the rings, a
#    turn handed round four threads, the MCS lock without hints, a ticket lock): each engine's
#    cycles within 4 times SIMPLE's.
# 3. poll_work2 (a poll nested in the work loop of thread 1 while thread 0 waits for its end):
#    thread 0 may see thread 1's last stores before their time has passed (a pass or task runs
#    ahead of its time); the run must end at the time of every instruction counted: the machine's
#    cycles not below either thread's instructions (one core, a thread runs at most one instruction
#    a cycle). In TURBO and PTURBO thread 0's wait, behind work with no hand-over, looks again less
#    and less often: below a hundredth of thread 1's instructions (a PTURBO wait that looked every
#    16 cycles while thread 1 worked ran 86,315 against 620,468).
# 4. idle_waits2 (two threads that both poll a word nobody writes, for ever) for 20,000,000 cycles:
#    a wait that goes on idles longer and longer, so that threads which all wait run few
#    instructions (SIMPLE runs two a cycle, 40,000,002).
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_core_threads_script {} {
    m go
    puts "result cycles [m display cycles]"
    for {set t 0} {$t < $env(THREADS)} {incr t} { puts "result thread [m cpu 0:$t display instruction_count]" }
}
# LOOSE and WARMUP run each thread a chunk of instructions at a time, whatever it waits for: they
# join only the last part.
set engines {fast simple_warmup turbo turbo_standalone pturbo pturbo_standalone}

# Notes a run of env(PROGRAM) in ENGINE; once engine_flush has run it, REPORT is evaluated at the
# global level with "run" a dictionary of the program's lines (lines), its rounds waited (rounds),
# the machine's cycles (cycles), the threads' counts (threads) and the exit (exit).
proc run_in {engine report} {
    global env
    set env(ENGINE) $engine
    engine_queue [list apply {{report output status} {
        set lines {}
        set rounds 0
        set cycles 0
        set threads {}
        foreach line [split $output \n] {
            if {[regexp {^[0-9]+: (store_wait: thread [0-9]+: ([0-9]+) rounds waited.*)$} $line -> text n]} {
                incr rounds $n
            } elseif {[regexp {^[0-9]+: ((store_wait|mcs|rings|handoff|ticket|poll_work)[ :].*)$} $line -> text]} {
                lappend lines $text
            }
            if {[regexp {(FATAL ERROR|ERROR).*$} $line text]} { lappend lines $text }
            regexp {^result cycles ([0-9]+)$} $line -> cycles
            if {[regexp {^result thread ([0-9]+)$} $line -> n]} { lappend threads $n }
        }
        set ::run [dict create lines [join $lines { | }] rounds $rounds cycles $cycles threads $threads exit $status]
        uplevel #0 $report
    }} $report]
}

# "within F x SIMPLE's" for a value of at most F times SIMPLE's, else the two.
proc within {what value simple factor} {
    if {$value <= $factor * $simple} { return "$what within ${factor}x SIMPLE's" }
    return "$what $value, SIMPLE's $simple"
}

# 1.
foreach program {store_wait2_be64 mailbox2_le64} {
    set env(PROGRAM) $guests/$program
    set env(THREADS) 2
    run_in simple [string map [list PROGRAM $program] {
        set simple $run
        puts "PROGRAM simple: [dict get $simple lines] (exit [dict get $simple exit])"
        # The yardsticks themselves: time not below a thread's instructions (one core, a thread runs
        # at most one instruction a cycle), and waits that went round.
        set most [tcl::mathfunc::max 0 {*}[dict get $simple threads]]
        puts "  cycles not below the threads' instructions: [expr {$most > 0 && [dict get $simple cycles] >= $most}],\
              rounds waited: [expr {[dict get $simple rounds] > 0}]"
    }]
    foreach engine $engines {
        run_in $engine [string map [list ENGINE $engine] {
            set verdict [list [within cycles [dict get $run cycles] [dict get $simple cycles] 4] \
                             [within rounds [dict get $run rounds] [dict get $simple rounds] 8]]
            if {[dict get $run lines] ne [dict get $simple lines]} { lappend verdict [dict get $run lines] }
            puts "  ENGINE: [join $verdict {, }] (exit [dict get $run exit])"
        }]
    }
}

# 2.
foreach {program threads} {mcs_hints4_be64 4 rings_hints4_le64 4 handoff4_be64 4 mcs_lock4_le64 4 ticket_lock4_be64 4} {
    set env(PROGRAM) $guests/$program
    set env(THREADS) $threads
    run_in simple [string map [list PROGRAM $program] {
        set simple $run
        puts "PROGRAM simple: [dict get $simple lines] (exit [dict get $simple exit])"
    }]
    foreach engine $engines {
        run_in $engine [string map [list ENGINE $engine] {
            set verdict [list [within cycles [dict get $run cycles] [dict get $simple cycles] 4]]
            if {[dict get $run lines] ne [dict get $simple lines]} { lappend verdict [dict get $run lines] }
            puts "  ENGINE: [join $verdict {, }] (exit [dict get $run exit])"
        }]
    }
}

# 3.
foreach program {poll_work2_be64 poll_work2_le64} {
    set env(PROGRAM) $guests/$program
    set env(THREADS) 2
    engine_later [list puts "$program:"]
    foreach engine [concat simple $engines loose warmup] {
        run_in $engine [string map [list ENGINE $engine] {
            set cycles [dict get $run cycles]
            set most [tcl::mathfunc::max {*}[dict get $run threads]]
            set time [expr {$cycles >= $most ? "cycles not below the threads' instructions" :
                            "$cycles cycles, a thread's instructions $most"}]
            if {[string match *turbo* ENGINE]} {
                lassign [dict get $run threads] waiter worker
                append time [expr {100 * $waiter < $worker ? ", thread 0 below a hundredth of thread 1's instructions" :
                                   ", thread 0 $waiter instructions, thread 1 $worker"}]
            }
            puts "  ENGINE: [dict get $run lines] | $time (exit [dict get $run exit])"
        }]
    }
}

# 4.
engine_core_threads_script {} {
    m cycle 20000000
    puts "result cycles [m display cycles] instructions [m display instruction_count]"
}
set env(PROGRAM) $guests/idle_waits2_le64
set env(THREADS) 2
foreach engine {turbo turbo_standalone pturbo pturbo_standalone} {
    set env(ENGINE) $engine
    engine_queue [list apply {{engine output status} {
        set line [lsearch -inline -regexp [split $output \n] {^result }]
        if {[regexp {instructions ([0-9]+)} $line -> n]} {
            set line [expr {$n < 40000 ? "below a thousandth of SIMPLE's 40000002 instructions" : $line}]
        }
        puts "idle_waits2_le64 $engine: $line (exit $status)"
    }} $engine]
}
engine_flush {-T 120}
