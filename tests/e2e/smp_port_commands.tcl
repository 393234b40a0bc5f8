fconfigure stdout -buffering line
# The SMP-port tables of a two-chip machine, attached by the host-tables plug-in: the first model
# ("sport": status, setting, statistics, a port's dump, on/off) and, in a quarn of its own since a
# plug-in loads once per process, the second model ("smpport": setting with the topology and
# routes, statistics, dump).
set body {
    define dup myrrin c
    c config memory_size 64M
    c config number_of_MCMs 2
    c config sport/new_model MODEL
    define machine c m
    m plugin load normal $env(QUARN_HOST_TABLES)
    foreach command {COMMANDS} {
        set code [catch {uplevel #0 $command} r]
        puts "$command: $code <[string trim $r]>"
    }
    m quit
}
set first {
    {m sport display status}
    {m sport off}
    {m sport display status}
    {m sport dump 0}
    {m sport on}
    {m sport dump 1}
    {m sport display setting}
    {m sport stats print}
    {m sport stats reset}
}
set second {
    {m smpport display setting}
    {m smpport stats dump}
    {m smpport dump 0}
}
eval [string map [list MODEL 0 COMMANDS $first] $body]
set f [open second.tcl w]
puts $f [string map [list MODEL 1 COMMANDS $second] $body]
close $f
puts [exec [info nameofexecutable] -r -f second.tcl </dev/null 2>@1]
