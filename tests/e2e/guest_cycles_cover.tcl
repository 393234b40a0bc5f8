fconfigure stdout -buffering line
# The machine's cycles against each thread's instructions, in every engine that runs a thread at one
# instruction a cycle at most (a machine each, with a wall-clock limit of its own, the runs sharing
# quarn processes; TURBO and PTURBO also in the standalone form, PTURBO with a host thread per guest
# thread): thread 0 of the cover programs works 200,006 instructions and exits while thread 1 waits
# at a low priority (cover_hint: or 1,1,1), in a branch to itself (cover_self) or polling a word
# nobody writes (cover_poll), and cover_hint with thread 0 alone. Each runs to its end straight, and
# after steps of the machine of 1, 37, 1,000 and 12,345 instructions. A step stops in the cycle of
# its last instruction, which is not over: there a thread may have run one instruction more than the
# machine's cycles. The program's end is over: its cycles hold every instruction each thread ran
# (the exit call's own cycle was left out, one short of thread 0's count, in every engine). CYCLE,
# whose core may complete several instructions a cycle, is not in the table. A row lists the stops
# that fall short; engines with the same verdict share a row.
set guests $env(QUARN_GUEST_DIR)
source [file join $env(QUARN_E2E_SUPPORT) engine_runs.tcl]
engine_mode_script {
    engine config processor/number_of_threads 2
    engine config pturbo_threads 2
} {
    if {$env(START)} { m cpu 0:1 start_thread 0x10100000 }
    # "short" lines for the threads whose instructions the cycles do not hold (slack: the cycle in
    # progress at a step's stop).
    proc covered {where slack} {
        set cycles [m display cycles]
        foreach t {0 1} {
            set n [m cpu 0:$t display instruction_count]
            if {$n > $cycles + $slack} { puts "short $where: thread $t ran $n instructions in $cycles cycles" }
        }
    }
    foreach step $env(STEPS) {
        m step $step
        covered "step $step" 1
    }
    m go
    covered end 0
    puts "ended [m cpu 0:0 display instruction_count]"
}

set engines {simple fast loose turbo turbo_standalone pturbo pturbo_standalone warmup simple_warmup full cache_only}
# Notes a run's verdict under its table's heading.
proc report {heading engine output status} {
    global results
    set lines {}
    foreach line [split $output \n] {
        if {[regexp {^(short|ended|wall limit) } $line]} { lappend lines $line }
        if {[regexp {(FATAL ERROR|ERROR|Exception in standalone mode).*$} $line text]} { lappend lines $text }
    }
    dict lappend results($heading) "[join $lines { | }] (exit $status)" $engine
}
set headings {}
foreach {program start} {cover_hint_be64 1 cover_self_le64 1 cover_poll_be64 1 cover_hint_le64 0} {
    set env(PROGRAM) $guests/$program
    set env(START) $start
    foreach {schedule steps} {straight {} stepped {1 1 37 1000 1 12345 37}} {
        set env(STEPS) $steps
        set heading "$program, [expr {$start ? "thread 1 waiting" : "thread 0 alone"}], $schedule:"
        lappend headings $heading
        set results($heading) {}
        foreach engine $engines {
            set env(ENGINE) $engine
            engine_queue [list report $heading $engine]
        }
    }
}
engine_flush {} 30
foreach heading $headings {
    puts $heading
    dict for {result names} $results($heading) { puts "  $names: $result" }
}
