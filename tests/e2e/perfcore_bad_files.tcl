fconfigure stdout -buffering line
# Bad request files, cache-initialisation files and generator values fail "perfcore load" with a
# message naming the file and line (the machine goes on and loads a good file); a generator whose
# requests can never complete stops the run with a message.
proc write {name text} { set f [open $name w]; puts -nonewline $f $text; close $f }
proc show {script} {
    set code [catch {uplevel 1 $script} result]
    puts "$code: $result"
}
write bad "start 1\ndelay 3\nfrob 0x10\n"
write wrapped "start 4294967297\n"
write far "start 1\npreload L3 7 7 0x1000 M\n"
write good "start 1\ndelay 3\n"
write badinit "format = ormo;\nCacheInitializer.CommandPort:InitL2CacheLine = {Address=0x1000 State=9};\n"

define dup myrrin c1
c1 config processor number_of_threads 1
c1 config perfcore true
define machine c1 m
m plugin load normal $env(QUARN_HOST_TABLES)
show {m perfcore load 0 bad}
show {m perfcore load 0 wrapped}
show {m perfcore load 0 nothere}
show {m perfcore load 0 good,badinit}
show {m perfcore load 0 good}
m go
puts "a preload outside the machine stops the run:"
show {m perfcore load 0 far}
m go
m plugin unload $env(QUARN_HOST_TABLES)
m quit

define dup myrrin c2
c2 config processor number_of_threads 1
c2 config perfcore true
c2 config perfcore/driver synCore
c2 config perfcore/coresPerLCOgroup 1
c2 config perfcore/quiet 1
c2 config perfcore/reloadBeats 5
define machine c2 m
m plugin load normal $env(QUARN_HOST_TABLES)
show {m perfcore load 0 trace.req}
m plugin unload $env(QUARN_HOST_TABLES)
m quit

define dup myrrin c3
c3 config processor number_of_threads 1
c3 config perfcore true
c3 config perfcore/driver synCore
c3 config perfcore/coresPerLCOgroup 1
c3 config perfcore/quiet 1
c3 config perfcore/stopAfter 3000
c3 config perfcore/longestLatency 300
c3 config perfcore/NCloadReq 1
define machine c3 m
m plugin load normal $env(QUARN_HOST_TABLES)
show {m perfcore load 0 trace.req}
show {m go}
puts "stopped at cycle [m display cycles]"
m plugin unload $env(QUARN_HOST_TABLES)
m quit

# A sync still in the non-cacheable unit when the machine quits.
write s "start 1\nsync\n"
define dup myrrin c4
c4 config processor number_of_threads 1
c4 config perfcore true
define machine c4 m
m plugin load normal $env(QUARN_HOST_TABLES)
show {m perfcore load 0 s}
m go
m plugin unload $env(QUARN_HOST_TABLES)
m quit
puts "quit with a sync in flight"
