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
# MODES are taken round-robin. Every switch the schedule asks for must take place: a refused
# request fails the run, and so does a switch that the simulator never made ("!!!!!! Simulator now
# in ... mode !!!!!!" counts the switches made), unless the program ended while it was still on
# its way (the machine then still shows it as pending).

source [file join [file dirname [file normalize [info script]]] .. e2e support sim_log.tcl]

namespace eval ms {
    variable machines 0
    variable reference
    array set reference {}
}

# What the simulator logged since the last call, without leading counts and mode-switch notices;
# the modes it switched to are added to ::ms::entered.
proc ms::logged {} {
    set lines {}
    foreach line [sim_log_lines] {
        if {[regexp {Simulator now in (\S+) mode} $line - mode]} {
            lappend ::ms::entered $mode
            continue
        }
        if {[string match {*Simulator is switching*} $line]} continue
        regsub {^((INFO|WARNING|ERROR|FATAL ERROR): )?[0-9]+: } $line {\1} line
        # A step that ends at the program's last instruction stops for both.
        regsub {Execution stopped: instruction count, (.)} $line {Execution stopped: \1} line
        if {$line ne ""} { lappend lines $line }
    }
    return $lines
}

# Asks for a mode; a refusal is the run's failure (the command's result says why). The modes the
# schedule asks to switch to, in order, go to ::ms::asked.
proc ms::request {mode} {
    set mode [string toupper $mode]
    if {[catch {ms mode $mode} message]} {
        if {$::ms::refusal eq ""} { set ::ms::refusal "switch to $mode refused: $message" }
        return
    }
    if {$mode ne $::ms::target} {
        lappend ::ms::asked $mode
        set ::ms::target $mode
    }
}

proc ms::state {} {
    set values [list count [ms display instruction_count]]
    for {set i 0} {$i < 32} {incr i} { lappend values r$i [ms display gpr $i] }
    foreach spr {CR XER LR CTR} { lappend values $spr [ms display spr $spr] }
    return $values
}

# The switches still on their way: the pending mode and those queued behind it.
proc ms::outstanding {} {
    set modes {}
    foreach {- mode} [regexp -all -inline {(?:switching|then) to mode ([A-Z_]+)} [ms display mode]] {
        lappend modes $mode
    }
    return $modes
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

# Whether the switches made are the ones asked for, in order, but for a tail still on its way at
# the end: "" when they are, else what went wrong.
proc ms::switches_missing {outstanding} {
    set made [llength $::ms::entered]
    set asked [llength $::ms::asked]
    if {$::ms::entered eq [lrange $::ms::asked 0 [expr {$made - 1}]] &&
        [lrange $::ms::asked $made end] eq $outstanding} {
        return ""
    }
    set i 0
    while {[lindex $::ms::entered $i] eq [lindex $::ms::asked $i]} { incr i }
    set got [expr {$i < $made ? [lindex $::ms::entered $i] : "none"}]
    return "$made of $asked switches made: switch [expr {$i + 1}] asked for [lindex $::ms::asked $i],\
        made $got; still on their way: <$outstanding>"
}

# Runs the schedule and compares it with the SIMPLE run: "exact (N switches)" with the number of
# switches made, or what differs.
proc ms::check {program schedule} {
    lassign [simple_run $program] lines_simple state_simple
    set limit [expr {3 * [lindex $state_simple 1] + 10000}]
    logged
    machine $program
    set ::ms::modes [lindex $schedule end]
    set ::ms::next 0
    set ::ms::refusal ""
    set ::ms::entered {}
    set ::ms::asked {}
    set ::ms::target SIMPLE
    proc ::mode_point {} {
        ms::request [lindex $::ms::modes [expr {$::ms::next % [llength $::ms::modes]}]]
        incr ::ms::next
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
            while {$failure eq "" && $::ms::refusal eq ""} {
                ms::request [lindex $modes [expr {$i % [llength $modes]}]]
                incr i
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
                if {$mode ne "-"} { ms::request $mode }
                if {$::ms::refusal ne ""} break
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
    set outstanding [outstanding]
    ms quit
    set lines [concat $::ms::lines [logged]]
    set ::ms::lines {}
    if {$failure ne ""} { return $failure }
    if {$::ms::refusal ne ""} { return $::ms::refusal }
    set missing [switches_missing $outstanding]
    if {$missing ne ""} { return $missing }
    if {$lines ne $lines_simple} {
        foreach a $lines_simple b $lines {
            if {$a ne $b} { return "differs in output: <$a> in SIMPLE, <$b> switched" }
        }
    }
    foreach {name a} $state_simple {- b} $state {
        if {$a ne $b} { return "differs at $name: $a in SIMPLE, $b switched" }
    }
    return "exact ([llength $::ms::entered] switches)"
}
set ms::lines {}
