# Shared by the script tests that run a standalone program once per engine, each run a process of
# its own (the fault of a standalone program ends the process). Sourced through QUARN_E2E_SUPPORT.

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

# Runs run.tcl in a quarn of its own: {output status}.
proc engine_run {} {
    set status 0
    if {[catch {exec [info nameofexecutable] -q -r -f run.tcl 2>@1} output options]} {
        set status [lindex [dict get $options -errorcode] 2]
    }
    return [list $output $status]
}
