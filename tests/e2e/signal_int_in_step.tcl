fconfigure stdout -buffering line
# An interrupt (SIGINT) during "step" fails the command, as it fails "go": a batch job that steps
# and then saves a checkpoint ends at the step with status 1 and writes no checkpoint, in the
# machine's "step" and in a thread's. The job (a script operand of quarn -r) loops for ever and
# sends itself the signal from a trigger after 1,000 cycles.
foreach step {{m step 1000000000000} {m cpu 0:0 step 1000000000000}} {
    set f [open job.tcl w]
    puts $f [join [list {define machine myrrin m} {m memory set 0x100 word 0x48000000} \
                       {m thread 0 set spr pc 0x100} {m thread 0 set spr msr 0x9000000000000000} {m config_on} \
                       [list m plugin load normal $env(QUARN_HOST_TABLES)] \
                       {m trigger set cycle 1000 {exec kill -INT [pid]}} $step {m save both saved}] \n]
    close $f
    file delete -force saved
    set status [catch {exec [info nameofexecutable] -r job.tcl 2> job.err} output options]
    if {$status} { set status [lindex [dict get $options -errorcode] 2] }
    set f [open job.err]
    set error [lindex [split [read $f] \n] 0]
    close $f
    puts "$step: status $status, checkpoint written: [file exists saved]"
    puts "  $error"
}
