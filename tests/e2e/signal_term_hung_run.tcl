# status: 143
fconfigure stdout -buffering line
# A run that cannot come back after a termination signal (here a trigger's procedure that never
# returns, so that nothing looks at the stop word) ends with the process once the grace is over.
proc hang {args} {
    puts "hanging"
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
m mode cycle
m trigger set cycle 1000 hang
m go
puts "not reached"
