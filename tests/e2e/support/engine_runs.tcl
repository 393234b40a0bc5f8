# Shared by the script tests that run a standalone program once per engine, each run a process of
# its own (the fault of a standalone program ends the process). Sourced through QUARN_E2E_SUPPORT.

# Writes run.tcl: a standalone machine "m" of 512 MB from the configuration "engine" (SETUP
# evaluated first, with the configuration defined), the program named by env(PROGRAM) loaded, then
# BODY.
proc engine_script {setup body} {
    set f [open run.tcl w]
    puts $f "if {!\[info exists engine_name\]} { set engine_name engine }
define dup myrrin \$engine_name
if {\$engine_name ne {engine}} { interp alias {} engine {} \$engine_name }
engine config standalone_app on
engine config memory_size 512M
$setup
define machine \$engine_name m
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

# Runs run.tcl once for each of ENGINES, env(ENGINE) naming it, in as few quarns as it can: one
# makes each engine's machine in turn (its configuration named "engine", then "engine_2", ...; the
# command "engine" is the current one), runs the script and quits the machine. A quarn that ends
# before an engine's run has returned (a fault that ends a standalone program's process, an error
# of the script) gives that engine its output and status, and the engines after it run in a new
# one. With WALL seconds each engine's run is interrupted once that much wall-clock time has
# passed: its output then ends with "wall limit of WALL s passed" and its status is 124 (a quarn
# that does not stop for the interrupt is killed). Returns a list of {output status}, one per
# engine, as engine_run gives for a run of its own.
proc engine_runs {engines {wall 0}} {
    global env
    set f [open runs.tcl w]
    puts $f [string map [list WALL $wall] {fconfigure stdout -buffering line
if {WALL > 0} { source [file join $env(QUARN_E2E_SUPPORT) wall_limit.tcl] }
set made 0
foreach engine $env(ENGINES) {
    if {[incr made] > 1} { set engine_name engine_$made }
    set env(ENGINE) $engine
    puts "engine_runs: $engine"
    if {WALL > 0} {
        lassign [within_wall WALL { source run.tcl }] code message passed
        if {$passed} {
            puts "wall limit of WALL s passed"
            exit 124
        }
        if {$code} { error $message $errorInfo }
    } else {
        source run.tcl
    }
    m quit
    puts "engine_runs: ended"
}}]
    close $f
    set results {}
    while {[set before [llength $results]] < [llength $engines]} {
        set env(ENGINES) [lrange $engines [llength $results] end]
        set status 0
        set command [list [info nameofexecutable] -q -r -f runs.tcl]
        # The quarn's own limit, for a run that the interrupt does not stop.
        if {$wall > 0} { set command [list timeout -s KILL [expr {2 * $wall + 10}] {*}$command] }
        if {[catch {exec {*}$command 2>@1} output options]} {
            set code [dict get $options -errorcode]
            set status [expr {[lindex $code 0] eq "CHILDSTATUS" ? [lindex $code 2] : 1}]
        }
        set lines {}
        set running 0
        foreach line [split $output \n] {
            if {[regexp {^engine_runs: (.*)$} $line -> what]} {
                if {$what eq "ended"} {
                    lappend results [list [join $lines \n] 0]
                    set running 0
                } else {
                    set running 1
                }
                set lines {}
                continue
            }
            lappend lines $line
        }
        # The engine whose run the quarn ended in (or the first, when it ended before any began).
        if {$running || [llength $results] == $before} {
            if {$wall > 0 && $status in {124 137}} {
                if {"wall limit of $wall s passed" ni $lines} { lappend lines "wall limit of $wall s passed" }
                set status 124
            }
            lappend results [list [join $lines \n] $status]
        }
    }
    return $results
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
