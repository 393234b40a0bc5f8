# The lines the simulator wrote to its output file (the script runs with "-o sim.log") since the
# last call. Sourced through QUARN_E2E_SUPPORT, and by the cross-mode and mode-switch scripts of
# tests/scripts.
set sim_log_offset 0
proc sim_log_lines {} {
    global sim_log_offset
    set f [open sim.log]
    seek $f $sim_log_offset
    set text [read $f]
    set sim_log_offset [tell $f]
    close $f
    return [split $text \n]
}

# The program's lines and the stops logged since the last call, without their leading counts and
# the mode-change notices.
proc sim_log_program_lines {} {
    set lines {}
    foreach line [sim_log_lines] {
        if {[regsub {^((INFO): )?[0-9]+: } $line {\1} line] && ![string match "*now in*" $line]} {
            lappend lines $line
        }
    }
    return $lines
}
