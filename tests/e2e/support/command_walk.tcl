# Every command path under a table, walked from the tables' own listings: shared by the fuzz
# harness's random command lines (tests/fuzz/commands.tcl) and the script test that runs every
# command during a run (guest_commands_in_run). Sourced by path.

# The commands under the table of PATH (a command that answers "PATH: Available Commands" when
# given no word), each {path hint}: the words that reach it and the argument hint of its listing
# line. A table that takes a number is entered at 0; words in SKIP are left out, tables and all.
proc command_paths {path skip} {
    if {[llength $path] > 8 || ![catch {{*}$path} listing]} { return {} }
    if {![string match "$path: Available Commands*" $listing]} { return {} }
    set found {}
    foreach line [lrange [split $listing \n] 1 end] {
        set line [string trim $line]
        if {$line eq ""} continue
        set word [lindex [split $line] 0]
        if {$word in $skip} continue
        if {[string match {*->} $line]} {
            if {[string match "*\{*" $line]} {
                lappend found {*}[command_paths [concat $path $word 0] $skip]
            } else {
                lappend found {*}[command_paths [concat $path $word] $skip]
            }
        } else {
            lappend found [list [concat $path $word] [string trim [string range $line [string length $word] end]]]
        }
    }
    return $found
}
