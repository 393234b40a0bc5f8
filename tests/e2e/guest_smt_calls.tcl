fconfigure stdout -buffering line
# Calls that run on the architected state (support calls, write, exit, mmap) on cores of two and
# four running hardware threads in CYCLE mode, each call behind stores still on their way to the
# caches while another thread's instructions wait in the same lanes: every run reaches the
# program's exit with the output of SIMPLE mode. The write-back job of a lane that waited for the
# stores used to answer its next pass from the tick before the wait, and the run ended with "qTSIM
# going backward". Each program runs started in CYCLE, and started in SIMPLE (the threads running)
# and switched; smt_support also started in SIMPLE or FULL with mode points (its Tcl "mode_point",
# evaluated by its support calls) switching to CYCLE and back in turn; smt_mmap2 also with "core/private_ii_table"
# -1, the instruction table of a key that does not fit 16 bits. Each run is a quarn of its own (a
# fatal error ends the process). A run counts as ended only when its script got past "go" (a fatal
# error may leave the exit status 0); its exit status is reported as the process gave it. The runs
# with mode points also report the switches they made, from the mode notices: each must have gone
# into CYCLE and out again at least once, or the rows would pass with a run that never switched.
set child {
    fconfigure stdout -buffering line
    define dup myrrin c
    c config standalone_app on
    c config memory_size 512M
    c config processor/number_of_threads @THREADS@
    foreach {key value} {@SETTINGS@} { c config $key $value }
    define machine c m
    m load elf prog
    for {set t 1} {$t < @THREADS@} {incr t} { m cpu 0:$t start_thread 0x10100000 }
    if {@FIRST@ > 0} { m step @FIRST@ }
    # In CYCLE runs with mode points the run starts in the last of their modes and each point
    # takes the next in turn, from the first.
    set points [expr {"@MODE@" eq "simple" ? {} : {@POINTS@}}]
    set point 0
    proc mode_point {} {
        global points point
        if {![llength $points]} return
        m mode [lindex $points [expr {[incr point] % [llength $points]}]]
    }
    m mode [expr {[llength $points] ? [lindex $points end] : "@MODE@"}]
    set point -1
    m go
    puts "RESULT ended"
    m quit
}
foreach {program threads first settings points} {
    smt_support 2 0 {} {}
    smt_support 2 300 {} {}
    smt_support 2 0 {} {cycle simple}
    smt_support 2 0 {} {cycle full}
    smt_exit 2 0 {} {}
    smt_exit 2 3000 {} {}
    smt_mmap2 2 0 {} {}
    smt_mmap2 2 200 {} {}
    smt_mmap2 2 0 {core/private_ii_table -1} {}
    smt_mmap4 4 0 {} {}
    smt_mmap4 4 200 {} {}
} {
    file copy -force $env(QUARN_GUEST_DIR)/${program}_be64 prog
    set lines {}
    foreach mode {simple cycle} {
        set f [open child.tcl w]
        puts $f [string map [list @THREADS@ $threads @SETTINGS@ $settings @FIRST@ $first @MODE@ $mode \
                                 @POINTS@ $points] $child]
        close $f
        set status 0
        if {[catch {exec [info nameofexecutable] -r -f child.tcl </dev/null 2>@1} output options]} {
            set code [dict get $options -errorcode]
            set status [expr {[lindex $code 0] eq "CHILDSTATUS" ? [lindex $code 2] : $code}]
        }
        set got {}
        set ended 0
        array set into {CYCLE 0 other 0}
        foreach line [split $output \n] {
            if {[regexp {^[0-9]+: (smt_.*)$} $line -> text]} { lappend got $text }
            if {[regexp {Execution stopped: ([^,]*),} $line -> why]} { lappend got "stopped: $why" }
            if {[regexp {qTSIM going backward|FATAL} $line]} { lappend got [string trim $line] }
            if {$line eq "RESULT ended"} { set ended 1 }
            if {[regexp {Simulator now in ([A-Z_]+) mode} $line -> now]} {
                incr into([expr {$now eq "CYCLE" ? "CYCLE" : "other"}])
            }
        }
        lappend got [expr {$ended ? "ended" : "did not end"}] "status $status"
        set result($mode) $got
        set switched($mode) [expr {$into(CYCLE) > 0 && $into(other) > 0}]
    }
    set label "$program [expr {$first ? "after $first in SIMPLE" : "from the start"}][expr {$settings eq "" ? "" : " with $settings"}][expr {$points eq "" ? "" : ", mode points [join $points { and }]"}]"
    puts "$label: [join $result(cycle) {; }]"
    puts "$label: as SIMPLE [expr {$result(cycle) eq $result(simple)}]"
    if {$points ne ""} { puts "$label: switched into CYCLE and out [expr {$switched(cycle)}]" }
}
