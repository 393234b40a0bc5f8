fconfigure stdout -buffering line
# A PerfCore machine without any started driver: the job clocks nothing and stops the run with
# "End of trace file" after stop_delay cycles; the machine is in CYCLE mode.
define dup myrrin pc
pc config perfcore true
pc config perfcore stop_delay 100
define machine pc m
m go
puts [m display mode]
puts [file exists PerfCoreCB.result]
m quit
puts done
