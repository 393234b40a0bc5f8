fconfigure stdout -buffering line
# L2 imitation with the external core model played by the test wrapper: an L3 read that misses,
# a fabric read with its combined response and four data beats, the wrapper's statistics between
# the framing lines, the results file, and no block file left behind.
proc write {name text} { set f [open $name w]; puts -nonewline $f $text; close $f }
file copy $env(QUARN_WRAPTOVEL) wrapTovel
write s.txt "2 L3 3 0x10000 1 5 0\n20 FB 1 0x10000 2 6\n600 DONE 10\n"

define dup myrrin c1
c1 config processor number_of_threads 1
c1 config perfcore true
c1 config perfcore/imitate L2
c1 config perfcore/ormoTrace true
c1 config perfcore/debug 1
define machine c1 m
m plugin load normal $env(QUARN_HOST_TABLES)
m perfcore load 0 s.txt
m go
m plugin unload $env(QUARN_HOST_TABLES)
m quit

set f [open PerfCoreCB.result]
puts [read $f]
close $f
puts "block files left: [llength [glob -nocomplain /tmp/Tovelshm[pid].*]]"
