# args: -Q
fconfigure stdout -buffering line
# Mode requests made from inside a run, many of them: a program evaluates "mode_point" through the
# support call 64 times, some ten thousand instructions apart, and each point asks for the next mode
# of a list in turn (CYCLE and SIMPLE, CYCLE and FULL, CYCLE, a request for the mode already asked
# and SIMPLE). Every run reaches the program's exit with SIMPLE's output and instruction count, and
# the machine took every switch.
define dup myrrin one
one config standalone_app on
one config memory_size 512M
one config processor/number_of_threads 1
proc run {program modes} {
    define machine one m
    m load elf $::env(QUARN_GUEST_DIR)/$program
    set ::modes $modes
    set ::points 0
    set ::switches 0
    proc mode_point {} {
        set mode [lindex $::modes [expr {$::points % [llength $::modes]}]]
        incr ::points
        if {[catch {m mode $mode} message]} { puts "refused: $message" }
    }
    m go
    set result [list [string trimright [simstop status] ", "] [expr {[catch {m display exit_status} status] ? "none" : $status}] \
                    [m display instruction_count] $::points [string tolower [lindex [m display mode] end]]]
    m quit
    return $result
}
foreach program {mode_flips_be64 mode_flips_le64} {
    lassign [run $program simple] stop status count
    puts "$program in SIMPLE: $stop, status $status"
    foreach modes {{cycle simple} {cycle full} {cycle cycle simple}} {
        lassign [run $program $modes] stop status flipped points
        puts "$program, $modes: $stop, status $status, same count [expr {$flipped == $count}], $points points"
    }
}
