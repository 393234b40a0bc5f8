fconfigure stdout -buffering line
# "perfcore load": refusals, the file and preload-file argument, and the synthetic generator's
# parameters, in key order, with the configured test name. A core loaded again once its run has
# ended runs the file again.
proc write {name text} { set f [open $name w]; puts -nonewline $f $text; close $f }
proc show {script} {
    set code [catch {uplevel 1 $script} result]
    puts "$code: $result"
}
write a "start 1\ndelay 3\n"
write b,c "format = ormo;\nCacheInitializer.CommandPort:InitL2CacheLine = {Address=0x1000, State=9};\n"

define dup myrrin c1
c1 config processor number_of_threads 1
c1 config perfcore true
define machine c1 m
m plugin load normal $env(QUARN_HOST_TABLES)
show {m perfcore display setting}
show {m perfcore load x a}
show {m perfcore load 1 a}
show {m perfcore load -1 a}
show {m perfcore load 0 a,b,c}
show {m perfcore load 0 a}
show {m perfcore load 0}
m go
puts "loaded again once the run has ended:"
show {m perfcore load 0 a}
m go
m plugin unload $env(QUARN_HOST_TABLES)
m quit

define dup myrrin c2
c2 config processor number_of_threads 1
c2 config perfcore true
c2 config perfcore/driver synCore
c2 config perfcore/testname configured
c2 config perfcore/coresPerLCOgroup 1
c2 config perfcore/quiet 1
c2 config perfcore/stopAfter 10
define machine c2 m
m plugin load normal $env(QUARN_HOST_TABLES)
show {m perfcore load 0 trace.req}
m go
m plugin unload $env(QUARN_HOST_TABLES)
m quit

define dup myrrin c3
c3 config processor number_of_threads 1
define machine c3 m
m plugin load normal $env(QUARN_HOST_TABLES)
show {m perfcore load 0 a}
m plugin unload $env(QUARN_HOST_TABLES)
m quit
