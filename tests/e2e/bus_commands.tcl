fconfigure stdout -buffering line
# The "bus" table, attached by the host-tables plug-in: status by mode, dumps, statistics words,
# the bus clock with a readable and an unreadable frequency, and the usage checks.
define dup myrrin sa
sa config memory_size 64M
sa config cpus 1
define machine sa m
m plugin load normal $env(QUARN_HOST_TABLES)
foreach command {
    {m bus display status}
    {m bus display setting}
    {m bus dump 0}
    {m bus dump -1}
    {m bus dump x}
    {m bus stats print}
    {m bus stats RESET}
    {m bus stats nonsense}
    {m bus on}
    {m bus off}
    {m bus set frequency 1/3}
    {m bus set frequency fast}
    {m bus dump}
} {
    set code [catch {uplevel #0 $command} r]
    puts "$command: $code <[string trim $r]>"
}
m quit
