fconfigure stdout -buffering line
# Locks of several threads in the translating engines against SIMPLE's simulated time, each run a
# quarn process of its own with a limit of 60 processor seconds, run with "m cycle" to 3 times
# SIMPLE's cycles: a run whose waits cost more ends there without the program's line, in a second
# or two, and the row shows it. Every row checks the program's answer (thread 0's line).
# 1. The ticket lock (its waiters poll the serving word while the holder's store may sit in a task
#    on another host thread): ticket_lock4 on one core of four threads, three runs in PTURBO and
#    PTURBO standalone, and ticket_lock8 on one core of 8, two of 4 and four of 2 threads.
# 2. The MCS lock with priority hints of eight threads (mcs_hints8: each waiter polls its own node
#    behind a queue of up to seven others) in TURBO and PTURBO, on one core of eight and two cores
#    of four: a wait whose floor kept doubling while the threads ahead of it worked idled past its
#    hand-over, and each late waiter made the next wait longer still (80 times SIMPLE's cycles).
# 3. ticket_lock4 stepped first in TURBO or PTURBO (steps of 1, 37 and 1,000 instructions), then
#    run on to its end: the steps leave nothing behind that makes the waits dearer, and at each stop
#    and at the end the machine's cycles cover every thread's instructions (a thread runs at most
#    one a cycle; a step stops inside the cycle of its last instruction).
# 4. The mailbox hand-over of four threads (mailbox4: thread 0 writes the round's number into the
#    mailbox until each of the three others, polling it, has answered in a word of its own, tested
#    in turn; 20 rounds), on one core of four and two cores of two, both byte orders, run with
#    "m cycle" to 2 times SIMPLE's cycles and 16 for each wait (80: each round's three polls and
#    thread 0's wait for the answers), the least a poll that begins idles. A round of thread 0's wait
#    that got past the first answer went round uncounted, and its pass spun the whole budget.
# 5. ticket_line4 (the lock's words in one line with the count and rounds it guards) on one core of
#    four in PTURBO and PTURBO standalone with 2, 3 and 4 host threads: its first task ran one
#    thread a whole quantum ahead, every other thread's poll found nothing while it waited for that
#    thread's time, so their floors grew; each hand-over then waited for a next holder idling a grown
#    floor while the floors of the rest grew again (134 and 830 times SIMPLE's cycles with 2 and 3).
# 6. The ticket lock whose wait branches over a barrier while the ticket is not yet served
#    (ticket_skip4 over isync, ticket_skip_sync4 over sync, ticket_skip_lwsync8 over lwsync: "lwz;
#    cmpw; bne- 1f; isync; 1:" inside the C loop that compares again and goes round), thread 0
#    waiting for the others with a bounded count: one core of four, two of four and one of eight, in
#    TURBO and PTURBO, standalone or not, with 1 to 8 host threads, and after steps of 37 and 1,000
#    instructions. The wait was no poll: each waiter spun its whole pass, and every hand-over waited
#    for the next holder's pass (after 200 steps of 37, TURBO took 1,200 times SIMPLE's cycles;
#    PTURBO unstepped 7 to 36 times, from run to run).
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

# Runs the script in env(ENGINE): {lines cycles exit}, lines the program's own (after their time),
# errors and the script's "stepped" and "cover" lines, joined with " | ".
proc run {} {
    lassign [engine_run {-T 60}] output status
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

# SIMPLE's lines and cycles for the machine set in env.
proc simple {} {
    global env
    set env(ENGINE) simple
    set env(BEFORE) {}
    set env(LIMIT) 1000000000
    return [run]
}

proc machine {program cores threads} {
    global env guests
    set env(PROGRAM) $guests/$program
    set env(CORES) $cores
    set env(THREADS) $threads
}

# Prints each engine's run against SIMPLE's (lines, cycles): the lines when they differ, and whether
# the run ended within FACTOR times SIMPLE's cycles and 16 for each of WAITS waits.
proc rows {heading engines reference {factor 3} {waits 0}} {
    global env
    lassign $reference want simple_cycles
    set env(LIMIT) [expr {$factor * $simple_cycles + 16 * $waits}]
    set bound "${factor}x SIMPLE's cycles[expr {$waits ? " and 16 for each of $waits waits" : ""}]"
    puts "$heading:"
    foreach engine $engines {
        set env(ENGINE) $engine
        lassign [run] lines cycles status
        set verdict [expr {$lines eq $want ? "as simple" : $lines eq "" ? "no end within $bound" : $lines}]
        if {$lines eq $want} { append verdict ", within $bound" }
        puts "  $engine: $verdict (exit $status)"
    }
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

# 1.
machine ticket_lock4_be64 1 4
set reference [simple]
puts "ticket_lock4_be64 simple: [lindex $reference 0]"
rows "ticket_lock4_be64 on 1 core of 4, three runs each" [concat $pturbo $pturbo $pturbo turbo] $reference
foreach {program cores threads} {ticket_lock8_le64 1 8 ticket_lock8_be64 2 4 ticket_lock8_le64 4 2} {
    machine $program $cores $threads
    set reference [simple]
    puts "$program simple: [lindex $reference 0]"
    rows "$program on $cores core(s) of $threads" [concat $pturbo turbo] $reference
}

# 2.
foreach {program cores threads} {mcs_hints8_be64 1 8 mcs_hints8_le64 2 4} {
    machine $program $cores $threads
    set reference [simple]
    puts "$program simple: [lindex $reference 0]"
    rows "$program on $cores core(s) of $threads" {turbo turbo_standalone pturbo pturbo_standalone} $reference
}

# 3.
machine ticket_lock4_le64 1 4
set reference [simple]
puts "ticket_lock4_le64 simple: [lindex $reference 0]"
foreach {step times} {1 300 37 200 37 2000 1000 300} {
    set env(BEFORE) [steps $step $times]
    rows "ticket_lock4_le64 after $times steps of $step" {turbo turbo_standalone pturbo pturbo_standalone} $reference
}

# 4.
foreach {program cores threads} {mailbox4_be64 1 4 mailbox4_be64 2 2 mailbox4_le64 1 4 mailbox4_le64 2 2} {
    machine $program $cores $threads
    set reference [simple]
    puts "$program simple: [lindex $reference 0]"
    rows "$program on $cores core(s) of $threads" {turbo turbo_standalone pturbo pturbo_standalone} $reference 2 80
}

# 5.
set env(BEFORE) {}
foreach {program hosts} {ticket_line4_be64 {2 3 4} ticket_line4_le64 {2 3}} {
    machine $program 1 4
    set reference [simple]
    puts "$program simple: [lindex $reference 0]"
    foreach env(HOSTS) $hosts {
        rows "$program on 1 core of 4, $env(HOSTS) host threads" $pturbo $reference
    }
}
unset env(HOSTS)

# 6.
foreach {program cores threads hosts steps} {
    ticket_skip4_le64 1 4 {1 2 4} {37 200 1000 300}
    ticket_skip_sync4_be64 1 4 {3} {37 200}
    ticket_skip_lwsync8_be64 2 4 {2 8} {37 200}
    ticket_skip_lwsync8_le64 1 8 {8} {1000 100}
} {
    machine $program $cores $threads
    set reference [simple]
    puts "$program simple: [lindex $reference 0]"
    set env(BEFORE) {}
    rows "$program on $cores core(s) of $threads" {turbo turbo_standalone} $reference
    foreach env(HOSTS) $hosts {
        rows "$program on $cores core(s) of $threads, $env(HOSTS) host threads" $pturbo $reference
    }
    unset env(HOSTS)
    foreach {step times} $steps {
        set env(BEFORE) [steps $step $times]
        rows "$program after $times steps of $step" {turbo turbo_standalone pturbo pturbo_standalone} $reference
    }
}
