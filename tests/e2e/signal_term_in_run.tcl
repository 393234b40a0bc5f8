# status: 143
fconfigure stdout -buffering line
# A termination signal (SIGTERM) during a run stops the run with the error cause, in the timed
# modes too, and the script goes on: the grace after which a run that has not come back ends the
# process passes without effect once the run is back. A run that cannot come back (here a
# trigger's procedure that never returns, so that nothing looks at the stop word) ends with the
# process once the grace is over. The program loops for ever.
proc terminate {args} { exec kill -TERM [pid] }
proc hang {args} {
    puts "hanging"
    exec kill -TERM [pid]
    while 1 {}
}
foreach {mode on_cycle} {cycle terminate full terminate cycle hang} {
    if {$on_cycle eq "hang"} {
        after 2500
        puts "still here"
    }
    define dup myrrin c
    c config processor/number_of_threads 1
    define machine c m
    m memory set 0x100 word 0x48000000
    m thread 0 set spr pc 0x100
    m thread 0 set spr msr 0x9000000000000000
    m config_on
    m mode $mode
    m trigger set cycle 1000 $on_cycle
    m go
    puts "$mode: [simstop status]"
    m quit
    c quit
}
puts "not reached"
