fconfigure stdout -buffering line
# The cache model's tables and the trace model's "vuxo" table, attached by the host-tables plug-in:
# dumps, preloads and their usage, the monitor period, the prefetch engine's switches and status,
# stream-state rows, the hierarchy report, the cache-state file and the trace model's settings.
define dup myrrin sa
sa config memory_size 64M
sa config cpus 1
sa config processor/number_of_threads 1
sa config cache/prefetch OFF
define machine sa m
m plugin load normal $env(QUARN_HOST_TABLES)
foreach command {
    {m cache dump 0}
    {m cache read_pa zz}
    {m cache preload L5 0x10000 0x10000 r}
    {m cache preload L1D 0x10000 0x10000 read}
    {m cache set monitor_period 100}
    {m cache prefetch display status}
    {m cache prefetch sw_on}
    {m cache prefetch hw_on}
    {m cache prefetch display status}
    {m cache prefetch add_state SW-Start 5 1 3 0 Stable}
    {m cache prefetch add_state Nowhere 5 1 3 0 Stable}
    {m cache stats print}
    {m cache checkpoint states.txt}
    {m cache restart states.txt}
    {m cache restart nosuch}
    {m vuxo display type}
    {m vuxo set steps 12}
} {
    set code [catch {uplevel #0 $command} r]
    puts "$command: $code <[string trim $r]>"
}
m quit
