fconfigure stdout -buffering line
# The hub of a one-chip machine with two fabric interfaces: its device in the memory map, and the
# "hub" table attached by the host-tables plug-in (settings, statistics of an idle hub, dumps);
# then, in a quarn of its own since a plug-in loads once per process, a machine
# without the hub, whose hub commands print nothing.
set body {
    define dup myrrin c
    c config memory_size 64M
    c config hub HUB
    c config hub/hfis 2
    define machine c m
    puts [m display memorymap]
    m plugin load normal $env(QUARN_HOST_TABLES)
    foreach command {
        {m hub bus display setting}
        {m hub bus stats print}
        {m hub bus dump}
        {m hub hfi dump -1}
        {m hub hfi dump 1}
        {m hub hfi display setting}
        {m hub hfi stats print}
    } {
        set code [catch {uplevel #0 $command} r]
        puts "$command: $code <[string trim $r]>"
    }
    m quit
}
eval [string map [list HUB true] $body]
set f [open second.tcl w]
puts $f [string map [list HUB false] $body]
close $f
puts [exec [info nameofexecutable] -r -f second.tcl </dev/null 2>@1]
