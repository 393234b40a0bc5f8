# Runs of one guest program under a schedule of mode switches, each compared with one SIMPLE run of
# the same program: what the simulator logged (console output and stops, without their leading
# counts and the switches' own notices), the instruction count, and thread 0's GPRs, CR, XER, LR
# and CTR at the end. Sourced by the table of tests/scripts/mode_switch.tcl and by the fuzz surface
# tests/fuzz/mode_schedules.tcl; quarn runs them with "-o sim.log".
#
# A schedule is a list:
#   point MODES            the run starts in the first mode and goes to the next one at each mode
#                          point of the program (it evaluates the Tcl command "mode_point")
#   every N MODES ?S?      after S instructions in SIMPLE (default 0), "step N" repeatedly, going to
#                          the next mode before each step
#   steps {MODE N ...}     the modes and step counts in order, "-" for no switch and "go" to run
#                          to the end
# MODES are taken round-robin. A request the simulator refuses because a switch is still under way
# (a step may end while CYCLE drains) is counted, not an error, except at a mode point.

source [file join [file dirname [file normalize [info script]]] .. e2e support sim_log.tcl]

namespace eval ms {
    variable machines 0
    variable reference
    array set reference {}
}

# What the simulator logged since the last call, without leading counts and mode-switch notices.
proc ms::logged {} {
    set lines {}
    foreach line [sim_log_lines] {
        if {[string match {*Simulator now in*} $line] || [string match {*Simulator is switching*} $line]} continue
        regsub {^((INFO|WARNING|ERROR|FATAL ERROR): )?[0-9]+: } $line {\1} line
        # A step that ends at the program's last instruction stops for both.
        regsub {Execution stopped: instruction count, (.)} $line {Execution stopped: \1} line
        if {$line ne ""} { lappend lines $line }
    }
    return $lines
}

proc ms::state {} {
    set values [list count [ms display instruction_count]]
    for {set i 0} {$i < 32} {incr i} { lappend values r$i [ms display gpr $i] }
    foreach spr {CR XER LR CTR} { lappend values $spr [ms display spr $spr] }
    return $values
}

# A one-thread standalone machine "ms" with the program loaded.
proc ms::machine {program} {
    variable machines
    set config ms_config[incr machines]
    define dup myrrin $config
    $config config standalone_app on
    $config config memory_size 512M
    $config config processor/number_of_threads 1
    define machine $config ms
    ms load elf $program
}

# The program's SIMPLE run, kept for the comparisons: {lines state}.
proc ms::simple_run {program} {
    variable reference
    if {[info exists reference($program)]} { return $reference($program) }
    logged
    machine $program
    proc ::mode_point {} {}
    ms go
    set state [state]
    ms quit
    set reference($program) [list [logged] $state]
    return $reference($program)
}

# Runs the schedule and compares it with the SIMPLE run: "exact" (with the refusals counted, when
# there were any) or what differs.
proc ms::check {program schedule} {
    lassign [simple_run $program] lines_simple state_simple
    set limit [expr {3 * [lindex $state_simple 1] + 10000}]
    logged
    machine $program
    set ::ms::modes [lindex $schedule end]
    set ::ms::next 0
    set ::ms::refused 0
    set ::ms::point_refused 0
    proc ::mode_point {} {
        set mode [lindex $::ms::modes [expr {$::ms::next % [llength $::ms::modes]}]]
        incr ::ms::next
        if {[catch {ms mode $mode}]} { incr ::ms::point_refused }
    }
    set failure ""
    switch [lindex $schedule 0] {
        point {
            ::mode_point
            if {[catch {ms go} message]} { set failure "go failed: $message" }
        }
        every {
            lassign $schedule - n modes start
            proc ::mode_point {} {}
            if {$start ne "" && $start > 0} { ms step $start }
            set i 0
            while {$failure eq ""} {
                set mode [lindex $modes [expr {$i % [llength $modes]}]]
                incr i
                if {[catch {ms mode $mode}]} { incr ::ms::refused }
                set before [ms display instruction_count]
                if {[catch {ms step $n} message]} { set failure "step failed: $message"; break }
                set after [ms display instruction_count]
                # Any stop but the step's own ends the run (the program's exit, an error).
                set seen [logged]
                lappend ::ms::lines {*}$seen
                if {[string match {*Execution stopped*} $seen] || $after == $before} break
                if {$after > $limit} { set failure "runaway: $after instructions"; break }
            }
        }
        steps {
            proc ::mode_point {} {}
            foreach {mode n} [lindex $schedule 1] {
                if {$mode ne "-" && [catch {ms mode $mode}]} { incr ::ms::refused }
                if {$n eq "go"} {
                    if {[catch {ms go} message]} { set failure "go failed: $message" }
                } elseif {[catch {ms step $n} message]} {
                    set failure "step failed: $message"
                }
                set seen [logged]
                lappend ::ms::lines {*}$seen
                if {$failure ne "" || [string match {*Execution stopped*} $seen]} break
                if {[ms display instruction_count] > $limit} { set failure "runaway"; break }
            }
        }
    }
    set state [state]
    ms quit
    set lines [concat $::ms::lines [logged]]
    set ::ms::lines {}
    if {$failure ne ""} { return $failure }
    if {$::ms::point_refused} { return "$::ms::point_refused switch(es) refused at mode points" }
    if {$lines ne $lines_simple} {
        foreach a $lines_simple b $lines {
            if {$a ne $b} { return "differs in output: <$a> in SIMPLE, <$b> switched" }
        }
    }
    foreach {name a} $state_simple {- b} $state {
        if {$a ne $b} { return "differs at $name: $a in SIMPLE, $b switched" }
    }
    return [expr {$::ms::refused ? "exact ($::ms::refused refused)" : "exact"}]
}
set ms::lines {}
