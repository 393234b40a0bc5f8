# args: -o messages.txt
fconfigure stdout -buffering line
# Statistics and switch commands refuse a word they do not know with their usage, instead of
# answering success for a typing mistake; the words their usage lists do what they always did
# ("on", "off" and "verbose" of the statistics commands change nothing, "print" prints). The
# chicken switch set before any CYCLE run goes into the core's configuration and applies when CYCLE
# builds the core; a core dump of a number beyond the cores dumps all of them (and prints nothing).
define dup myrrin c
c config processor/number_of_threads 1
define machine c m
m plugin load normal $env(QUARN_HOST_TABLES)
foreach command {
    {m cache stats prnit}
    {m cache stats verbose}
    {m cache stats on}
    {m cache stats OFF}
    {m cache prefetch stats prnit}
    {m core stats prnit}
    {m core stats on}
    {m mu stats prnit}
    {m bus stats prnit}
    {m sport stats prnit}
    {m smpport stats prnit}
    {m hub bus stats prnit}
    {m hub hfi stats prnit}
    {m MachineStats pmc_base prnit}
    {m cache preload L5 0 0 r}
    {m core set chicken_switch prnit}
    {m core dump 99}
    {m core set chicken_switch on}
} {
    set code [catch {uplevel #0 $command} r]
    puts "$command: $code <[string trim $r]>"
}
# The configuration print of the built core shows the switch and what it changed.
m mode cycle
set before [file size messages.txt]
m core display setting
set log [open messages.txt]
seek $log $before
foreach line [split [read $log] \n] {
    if {[regexp {^(chicken_switch|use_branch_prediction|instructions/group) } $line]} { puts $line }
}
close $log
m quit
