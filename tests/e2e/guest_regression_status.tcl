fconfigure stdout -buffering line
# A script operand run in regression mode (-r) is a job that fails when it wrote a FATAL ERROR (one
# the script caught, or one that only stopped a run): where it would end with status 0 (its end,
# "exit", "exit 0", "quit") it ends with 1, the message kept.
# Other statuses stay: an uncaught error's 1, an "exit N" of its own; so do a job without a fatal
# error, one run without -r, and a start-up script (-f), whose input decides.
proc job {name body} {
    set f [open $name.tcl w]
    puts $f "define machine myrrin m\n$body"
    close $f
}
job clean {puts "nothing wrong"}
job caught {catch {m load elf no_such_program}}
job exit0 {catch {m load elf no_such_program}; exit 0}
job exit3 {catch {m load elf no_such_program}; exit 3}
job quit {catch {m load elf no_such_program}; quit}
job uncaught {m load elf no_such_program}
# A standalone program whose write to descriptor 5 stops the run with a fatal error; the script
# goes on to its end.
job stopped_run {
    m quit
    define dup myrrin c
    c config standalone_app on
    c config memory_size 512M
    define machine c m
    m load elf $env(QUARN_GUEST_DIR)/hello_sc_be64
    set pc [m display spr pc]
    foreach word {0x38000004 0x38600005 0x44000002} { ;# li r0,4 (write); li r3,5; sc
        m memory set $pc word $word
        incr pc 4
    }
    m go
}
foreach {options script} {
    -r clean.tcl
    -r caught.tcl
    -r exit0.tcl
    -r exit3.tcl
    -r quit.tcl
    -r uncaught.tcl
    -r stopped_run.tcl
    {-n -q} caught.tcl
    {-r -f} caught.tcl
} {
    set code [catch {exec [info nameofexecutable] {*}$options $script </dev/null 2>@1} output options_out]
    set status [expr {$code ? [lindex [dict get $options_out -errorcode] 2] : 0}]
    set fatal [lsearch -inline [split $output \n] "FATAL ERROR:*"]
    puts "[join $options] $script: status $status[expr {$fatal ne "" ? ", $fatal" : ""}]"
}
