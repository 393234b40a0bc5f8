fconfigure stdout -buffering line
# Threads that lower their priority while they wait (or 1,1,1 in the wait loop, or 2,2,2 after it):
# mcs_hints4 (an MCS lock taken 300 times by each of four threads) and rings_hints4 (two rings of
# 2,000 messages, a writer at low priority while it waits for room). The engines of a row run one
# after another in a quarn (a machine each), each run with a wall-clock limit of its own (60 s,
# where a run takes a few), so that a run that never returns ends and shows in its row ("wall limit
# of 60 s passed", exit 124, in place of the program's line). A lowered priority halts its thread;
# translated code charges the halt with its pass (TURBO) or task (PTURBO): a halt made in the middle
# of a pass's accounting, or in PTURBO on the job of whichever thread harvested the task, left a
# step short of its count for ever, or a thread's job unscheduled for good. Several threads that
# wait for the others' shares of a step take turns.
# 1. A step of 20,000 instructions in every engine after a step of CYCLE (30,000 or 50,000), on one
#    core of four threads and on two cores of two: each step stops at its count, and the program then
#    runs to its end with its answer.
# 2. Turns of CYCLE and TURBO or PTURBO of 10,000, 20,000 and 30,000 instructions to the end.
# 3. PTURBO with the lock's waiters at low priority on two cores of two threads, plain and
#    standalone, on one chip and on two, from the start and after steps of SIMPLE: the program ends
#    with its answer.
# 4. priority_reads2: the priority a thread reads back (mfspr of the PPR) after each request, a
#    vector add between them that a PTURBO task interprets and goes on from: the request holds
#    across it. (CYCLE, left out, reads back the priority from before the request.)
# Engines that give the same line share it.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]

# run.tcl for a machine of env(CHIPS) chips of env(CORES) cores of env(THREADS) threads, every
# thread after 0:0 started at ".secondary", PTURBO with a host thread for each and env(ENGINE) with
# the suffix "_standalone" in the runner's standalone form (the mode without it in "mode"); BODY
# then, and "status" with GPR 3 at the end.
proc script {body} {
    engine_script {
        engine config number_of_MCMs $env(CHIPS)
        engine config cores_per_chip $env(CORES)
        engine config processor/number_of_threads $env(THREADS)
        engine config pturbo_threads [expr {$env(CHIPS) * $env(CORES) * $env(THREADS)}]
        if {[string match *_standalone $env(ENGINE)]} {
            engine config turbo/standalone TRUE
            engine config memory_alloc_size 0
        }
    } "for {set c 0} {\$c < \$env(CHIPS) * \$env(CORES)} {incr c} {
    for {set t 0} {\$t < \$env(THREADS)} {incr t} { if {\$c || \$t} { m cpu \$c:\$t start_thread 0x10100000 } }
}
regsub {_standalone\$} \$env(ENGINE) {} mode
$body
puts \"status \[m display gpr 3\]\""
}

# Runs the program in each engine; prints the heading and each distinct result with its engines.
proc runs {heading engines} {
    global env
    set results {}
    foreach engine $engines run [engine_runs $engines 60] {
        lassign $run output status
        set lines {}
        foreach line [split $output \n] {
            if {[regexp {^wall limit of .*$} $line]} { lappend lines $line }
            if {[regexp {^[0-9]+: ((mcs|rings|priority): .*)$} $line -> text]} { lappend lines $text }
            if {[regexp {(FATAL ERROR|ERROR).*$} $line text]} { lappend lines $text }
            if {[regexp {^(stepped|status) } $line]} { lappend lines $line }
        }
        dict lappend results "[join $lines { | }] (exit $status)" $engine
    }
    puts "$heading:"
    dict for {result names} $results { puts "  $names: $result" }
}

proc machine {program chips cores threads} {
    global env guests
    set env(PROGRAM) $guests/$program
    set env(CHIPS) $chips
    set env(CORES) $cores
    set env(THREADS) $threads
}

set every {simple fast loose warmup simple_warmup turbo turbo_standalone pturbo pturbo_standalone full cache_only
    cycle}
set translating {turbo turbo_standalone pturbo pturbo_standalone}

# 1. A step of each engine after a step of CYCLE.
script {
    m mode cycle
    m step $env(BEFORE)
    m mode $mode
    m step 20000
    puts "stepped [m display instruction_count]"
    m go
}
foreach {program cores threads befores engines} [list \
    mcs_hints4_be64 1 4 {30000 50000} $every \
    mcs_hints4_le64 2 2 {30000 50000} $every \
    rings_hints4_be64 1 4 50000 $translating \
    rings_hints4_le64 2 2 50000 $translating] {
    machine $program 1 $cores $threads
    foreach before $befores {
        set env(BEFORE) $before
        runs "$program on $cores core(s) of $threads, a step of 20000 after $before in CYCLE" $engines
    }
}

# 2. Turns of CYCLE and another engine until the program ends (at most 1,500 turns).
script {
    set before [m display instruction_count]
    for {set i 0} {$i < 1500} {incr i} {
        m mode [expr {$i % 2 ? $mode : "cycle"}]
        m step $env(STEP)
        set count [m display instruction_count]
        if {$count - $before < $env(STEP)} break
        set before $count
    }
}
foreach {program cores threads} {rings_hints4_be64 1 4 mcs_hints4_le64 2 2} {
    machine $program 1 $cores $threads
    foreach step {10000 20000 30000} {
        set env(STEP) $step
        runs "$program on $cores core(s) of $threads, turns of CYCLE and the engine of $step" {turbo pturbo}
    }
}

# 3. PTURBO on two cores of two threads after SIMPLE steps (none: from the start).
script {
    if {$env(BEFORE)} { m step $env(BEFORE) }
    m mode $mode
    m go
}
foreach {program chips cores} {mcs_hints4_be64 1 2 mcs_hints4_le64 2 1} {
    machine $program $chips $cores 2
    foreach before {0 1000 50000} {
        set env(BEFORE) $before
        runs "$program on $chips chip(s) of $cores core(s) of 2, PTURBO after $before in SIMPLE" \
            {pturbo pturbo_standalone}
    }
}

# 4.
script { if {$mode ne "simple"} { m mode $mode }; m go }
foreach program {priority_reads2_be64 priority_reads2_le64} {
    machine $program 1 1 2
    runs "$program on 1 core of 2" [lrange $every 0 end-1]
}
