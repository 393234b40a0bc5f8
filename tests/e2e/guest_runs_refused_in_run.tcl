# args: -t
fconfigure stdout -buffering line
# A program asks, from inside its own run, for runs of its machine: mode_points evaluates the Tcl
# command "mode_point" at the end of each round (a support call), and that procedure asks for "go",
# "step", "cycle" and a thread's "step". Each is refused with the reason, and none runs: the program
# ends with the status of its own checks (42), the same hashes and the same instruction count as a
# run that asked nothing, in SIMPLE and in TURBO.
file copy -force $env(QUARN_GUEST_DIR)/mode_points_be64 mode_points
proc run {mode ask} {
    global answers
    set answers {}
    if {$ask} {
        proc mode_point {} {
            global answers
            foreach command {{m go} {m step 3} {m cycle 5} {m cpu 0:0 step 3}} {
                lappend answers [list [catch $command message] $message]
            }
        }
    } else {
        proc mode_point {} {}
    }
    define dup myrrin standalone
    standalone config standalone_app on
    standalone config memory_size 512M
    define machine standalone m
    m load elf mode_points
    m mode $mode
    m go
    set end [list [m display exit_status] [m display instruction_count]]
    m quit
    standalone quit
    return $end
}
foreach mode {simple turbo} {
    set quiet [run $mode 0]
    set asked [run $mode 1]
    puts "$mode: status [lindex $asked 0], the same end as a run that asked nothing: [expr {$asked eq $quiet}]"
    puts "$mode: [llength $answers] requests, answered:"
    foreach answer [lsort -unique $answers] { puts "  $answer" }
}
