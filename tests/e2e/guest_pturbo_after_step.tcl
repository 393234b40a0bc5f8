# args: -o sim.log
fconfigure stdout -buffering line
# PTURBO after steps in other modes: a program steps in SIMPLE and in TURBO (one instruction is the
# case that failed: the thread's first PTURBO call is abandoned right after the clock moved without
# a switch), or steps in PTURBO itself, then switches to PTURBO and runs to its end. What it logged (without the leading
# counts, which are cycles) and its end state must be those of a plain SIMPLE run.
proc state {machine} {
    set values [list count [$machine display instruction_count]]
    for {set i 0} {$i < 32} {incr i} { lappend values r$i [$machine display gpr $i] }
    foreach spr {CR XER LR CTR} { lappend values $spr [$machine display spr $spr] }
    return $values
}
source [file join $env(QUARN_E2E_SUPPORT) sim_log.tcl]
# What the simulator logged since the last call, without counts and mode-change notices.
proc logged {} {
    set lines {}
    foreach line [sim_log_lines] {
        if {$line eq "" || [string match {*Simulator now in*} $line]} continue
        regsub {^((INFO|WARNING|ERROR|FATAL ERROR): )?[0-9]+: } $line {\1} line
        lappend lines $line
    }
    return $lines
}
set n 0
foreach program {hello_sc fib} {
    file copy -force $env(QUARN_GUEST_DIR)/${program}_be64 $program
    # Each run: the steps (mode and count), then PTURBO to the end. The first run is the reference.
    set runs {{} {simple 1} {turbo 1} {simple 2 turbo 3} {turbo 4 simple 1}}
    # Steps in PTURBO end within a translation's block of budget tests (the stop count cuts the
    # budget): each must stop exactly at its count (fib runs long enough for them).
    if {$program eq "fib"} { lappend runs {pturbo 7 pturbo 45 pturbo 1013} }
    foreach steps $runs {
        define dup myrrin m[incr n]
        m$n config standalone_app on
        m$n config memory_size 512M
        define machine m$n mysim
        mysim load elf $program
        logged
        set stepped 0
        set stops {}
        foreach {mode count} $steps {
            mysim mode $mode
            mysim step $count
            incr stepped $count
            set at [mysim display instruction_count]
            if {$at != $stepped} { lappend stops "$at after $stepped" }
        }
        if {$steps ne ""} { mysim mode pturbo }
        mysim go
        set end [state mysim]
        mysim quit
        set output [logged]
        if {$steps eq ""} {
            set reference_end $end
            set reference_output $output
            puts "$program simple: [join $output { | }]"
            continue
        }
        set verdict same
        if {$stops ne ""} {
            set verdict "stopped at [join $stops {, }]"
        } elseif {$output ne $reference_output} {
            set verdict "differs in output: [join $output { | }]"
        } else {
            foreach {name a} $reference_end {name_p b} $end {
                if {$a ne $b} {
                    set verdict "differs at $name: $a in SIMPLE, $b after the steps"
                    break
                }
            }
        }
        puts "$program {$steps} then pturbo: $verdict"
    }
}
