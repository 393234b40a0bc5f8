# Shared by the script tests that run a standalone program once per engine, each run a process of
# its own (the fault of a standalone program ends the process), or runs that share processes
# (engine_queue, engine_flush). Sourced through QUARN_E2E_SUPPORT.

# Writes run.tcl: a standalone machine "m" of 512 MB from the configuration "engine" (SETUP
# evaluated first, with the configuration defined), the program named by env(PROGRAM) loaded, then
# BODY.
proc engine_script {setup body} {
    set f [open run.tcl w]
    puts $f "define dup myrrin engine
engine config standalone_app on
engine config memory_size 512M
$setup
define machine engine m
m load elf \$env(PROGRAM)
$body"
    close $f
}

# Runs run.tcl in a quarn of its own: {output status}. ARGUMENTS go on its command line ("-T 120",
# a limit of 120 processor seconds, for a run that must not hang the test). With WALL seconds the
# run is interrupted once that much wall-clock time has passed (and killed 10 seconds later): its
# output then ends with the line "wall limit of WALL s passed" and its status is 124.
proc engine_run {{arguments {}} {wall 0}} {
    set status 0
    set command [list [info nameofexecutable] -q -r {*}$arguments -f run.tcl]
    if {$wall > 0} { set command [list timeout -s INT -k 10 $wall {*}$command] }
    if {[catch {exec {*}$command 2>@1} output options]} {
        set status [lindex [dict get $options -errorcode] 2]
    }
    if {$wall > 0 && $status == 124} { append output "\nwall limit of $wall s passed" }
    return [list $output $status]
}

# Runs run.tcl once for each of ENGINES, env(ENGINE) naming it, in as few quarns as it can
# (engine_queue, engine_flush: a machine each, a run that ends its quarn that quarn's last), each
# run with WALL as engine_flush has it. Returns a list of {output status}, one per engine, as
# engine_run gives for a run of its own.
proc engine_runs {engines {wall 0}} {
    global env engine_runs_results
    set engine_runs_results {}
    foreach engine $engines {
        set env(ENGINE) $engine
        engine_queue engine_runs_note
    }
    engine_flush {} $wall
    return $engine_runs_results
}

proc engine_runs_note {output status} {
    lappend ::engine_runs_results [list $output $status]
}

# engine_script for a machine of env(CORES) cores of env(THREADS) threads (SETUP evaluated after
# those settings) whose threads env(STARTS) start at ".secondary" (0x10100000) before BODY.
proc engine_threads_script {setup body} {
    engine_script "engine config processor/number_of_threads \$env(THREADS)
engine config cores_per_chip \$env(CORES)
$setup" "foreach cpu \$env(STARTS) { m cpu \$cpu start_thread 0x10100000 }
$body"
}

# Sets env(CORES) and env(THREADS), and env(STARTS): every thread but 0:0, as "core:thread", for
# the run's script to start.
proc engine_threads {cores threads} {
    global env
    set env(CORES) $cores
    set env(THREADS) $threads
    set starts {}
    for {set c 0} {$c < $cores} {incr c} {
        for {set t 0} {$t < $threads} {incr t} { if {$c || $t} { lappend starts $c:$t } }
    }
    set env(STARTS) $starts
}

# The lines of a run's output that tell how it ended, joined with " | ": the program's own that
# match PATTERN (after their time), errors, and the script's "status" line.
proc engine_lines {output pattern} {
    set lines {}
    foreach line [split $output \n] {
        if {[regexp "^\[0-9\]+: ($pattern)\$" $line -> text]} { lappend lines $text }
        if {[regexp {(FATAL ERROR|ERROR|Exception in standalone mode).*$} $line text]} { lappend lines $text }
        if {[regexp {^status } $line]} { lappend lines $line }
    }
    return [join $lines { | }]
}

# engine_script for an env(ENGINE) that names a mode, or TURBO or PTURBO with the suffix
# "_standalone" (the runner's standalone form: "turbo/standalone" over memory in one allocation):
# SETUP after the form's settings, BODY after the switch to the mode.
proc engine_mode_script {setup body} {
    set form {
        if {[string match *_standalone $env(ENGINE)]} {
            engine config turbo/standalone TRUE
            engine config memory_alloc_size 0
        }
    }
    set switch {
        regsub {_standalone$} $env(ENGINE) {} mode
        if {$mode ne "simple"} { m mode $mode }
    }
    engine_script $form$setup $switch$body
}

# engine_mode_script for one core of env(THREADS) threads (PTURBO with a host thread for each),
# the threads after 0:0 started at ".secondary" (0x10100000) before BODY.
proc engine_core_threads_script {setup body} {
    engine_mode_script "engine config processor/number_of_threads \$env(THREADS)
engine config pturbo_threads \$env(THREADS)
$setup" "for {set t 1} {\$t < \$env(THREADS)} {incr t} { m cpu 0:\$t start_thread 0x10100000 }
$body"
}

# A run script's body: CYCLE and env(OTHER) in turns of env(STEP) instructions, env(TURNS) turns at
# most; a step that ends early ends with the program. Then the "status" line.
set cycle_turns_body {
    set before [m display instruction_count]
    for {set i 0} {$i < $env(TURNS)} {incr i} {
        m mode [expr {$i % 2 ? $env(OTHER) : "cycle"}]
        m step $env(STEP)
        set count [m display instruction_count]
        if {$count - $before < $env(STEP)} break
        set before $count
    }
    puts "status [m display gpr 3]"
}

# Runs that share quarn processes. A process costs far more to start than a machine costs to make,
# so engine_queue notes a run (run.tcl as it is now, and env) and engine_flush runs the noted runs
# in order, one machine after another in one process, each machine quit before the next is made. A
# run that ends its process (a fault of its program, an error of its script, the processor-time
# limit) is that process's last: its output and status are those of the process, as engine_run would
# answer them, and the runs after it go on in a process of their own.
set engine_queued {}

# Notes a run of run.tcl with env as they are now. REPORT, a command prefix, is called with the
# run's output and status once engine_flush has run it.
proc engine_queue {report} {
    global engine_queued env
    set f [open run.tcl]
    set script [read $f]
    close $f
    lappend engine_queued [list [array get env] $script $report]
}

# Notes COMMAND, called in its place among the reports of the runs noted before and after it.
proc engine_later {command} {
    global engine_queued
    lappend engine_queued [list {} {} $command]
}

# Runs the noted runs and calls their reports (and the commands engine_later noted) in order;
# ARGUMENTS and WALL as for engine_run, WALL the limit of each run (the process's that of them all,
# and 10 seconds). A run's status is 0 unless it ended its process; one that reported a fatal error
# has 1, as a process of its own would end.
proc engine_flush {{arguments {}} {wall 0}} {
    global engine_queued env
    set noted $engine_queued
    set engine_queued {}
    set runs [lsearch -all -inline -not -index 1 -exact $noted {}]
    set results {}
    while {[llength $results] < [llength $runs]} {
        set first [llength $results]
        set batch {}
        for {set n $first} {$n < [llength $runs]} {incr n} {
            lassign [lindex $runs $n] vars script
            lappend batch [list $n $vars $script]
        }
        set f [open batch.tcl w]
        puts $f [list set batch_runs $batch]
        puts $f [list set batch_wall $wall]
        puts $f [list set batch_support $env(QUARN_E2E_SUPPORT)]
        puts $f {
            fconfigure stdout -buffering line
            if {$batch_wall > 0} { source [file join $batch_support wall_limit.tcl] }
            foreach batch_run $batch_runs {
                lassign $batch_run batch_index batch_vars batch_script
                foreach batch_name [array names env] {
                    if {![dict exists $batch_vars $batch_name]} { unset env($batch_name) }
                }
                array set env $batch_vars
                puts "\x01run $batch_index"
                set batch_passed 0
                if {$batch_wall > 0} {
                    lassign [within_wall $batch_wall {eval $batch_script}] batch_code batch_result batch_passed
                    if {$batch_code == 1} { error $batch_result $errorInfo }
                } else {
                    eval $batch_script
                }
                catch {m quit}
                catch {engine quit}
                puts "\x01end $batch_index $batch_passed"
            }
        }
        close $f
        set status 0
        set command [list [info nameofexecutable] -q -r {*}$arguments -f batch.tcl]
        if {$wall > 0} {
            set command [list timeout -k 10 [expr {$wall * ([llength $runs] - $first) + 10}] {*}$command]
        }
        if {[catch {exec {*}$command 2>@1} output options]} {
            set status [lindex [dict get $options -errorcode] 2]
        }
        set at 0
        for {set n $first} {$n < [llength $runs]} {incr n} {
            set begin [string first "\x01run $n\n" $output $at]
            if {$begin < 0 && $n > $first} break
            # A process that ended before the run began (or in it) gives the run its output and status.
            set start [expr {$begin < 0 ? 0 : $begin + [string length "\x01run $n\n"]}]
            if {![regexp -indices -start $start "\x01end $n (\[01\])(\n|$)" $output end passed]} {
                lappend results [list [string range $output $start end] $status]
                break
            }
            set text [regsub {\n$} [string range $output $start [lindex $end 0]-1] {}]
            set code [expr {[regexp -line {^FATAL (INTERNAL )?ERROR} $text] ? 1 : 0}]
            if {[string index $output [lindex $passed 0]]} {
                append text "\nwall limit of $wall s passed"
                set code 124
            }
            lappend results [list $text $code]
            set at [lindex $end 1]
        }
        # A process that failed after its runs ended (its fatal errors aside) fails the last.
        if {$status != 0 && [llength $results] == [llength $runs]
            && ![regexp -line {^FATAL (INTERNAL )?ERROR} [string range $output [string first "\x01run $first\n" $output] end]]} {
            lset results end 1 $status
        }
    }
    foreach entry $noted {
        if {[lindex $entry 1] eq ""} {
            {*}[lindex $entry 2]
        } else {
            set results [lassign $results result]
            {*}[lindex $entry 2] {*}$result
        }
    }
}
