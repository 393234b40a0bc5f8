# status: 143
fconfigure stdout -buffering line
# A second termination signal (SIGTERM) during the run that the first one stopped ends quarn at
# once, without waiting out the grace a stopped run has to come back (here a trigger's procedure
# never returns).
proc hang {args} {
    puts "hanging"
    exec kill -TERM [pid]
    exec kill -TERM [pid]
    while 1 {}
}
define dup myrrin c
c config processor/number_of_threads 1
define machine c m
m memory set 0x100 word 0x48000000
m thread 0 set spr pc 0x100
m thread 0 set spr msr 0x9000000000000000
m config_on
m trigger set cycle 1000 hang
m go
puts "not reached"
