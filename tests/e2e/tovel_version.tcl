fconfigure stdout -buffering line
# A wrapper of another interface version: the run stops after the second cycle with the mismatch
# (a message, not an abort of the process), the wrapper is interrupted and the machine quits.
proc write {name text} { set f [open $name w]; puts -nonewline $f $text; close $f }
write wrapTovel "#!/bin/sh\nexec $env(QUARN_WRAPTOVEL) --version 1.0 \"\$@\"\n"
file attributes wrapTovel -permissions 0755
write s.txt "50 DONE 1\n"

define dup myrrin c1
c1 config processor number_of_threads 1
c1 config perfcore true
c1 config perfcore/imitate L2
define machine c1 m
m plugin load normal $env(QUARN_HOST_TABLES)
m perfcore load 0 s.txt
m go
m plugin unload $env(QUARN_HOST_TABLES)
m quit
puts "quit after the mismatch"
