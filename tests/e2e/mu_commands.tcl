fconfigure stdout -buffering line
# The "mu" and "dram" tables, attached by the host-tables plug-in: unit status, row policies (the
# usage's "future" is refused), the dummy switch, verbose dumps, statistics, the unit and DRAM
# clocks, the fixed latency, and injected requests with their timing: one FIFO for both kinds with
# "ON", separate queues (reads first) after any other word ("yes" included: only "on" selects the
# FIFO); bad numbers and usage are refused.
define dup myrrin sa
sa config memory_size 64M
sa config cpus 1
sa config mu/frequency 1/1
sa config mu/pin_frequency 1/1
sa config dram/frequency 1/1
define machine sa m
m plugin load normal $env(QUARN_HOST_TABLES)
foreach command {
    {m mu display status}
    {m mu set row_policy future}
    {m mu set row_policy CLOSE}
    {m mu set row_policy open}
    {m mu dummy on}
    {m mu verbose_dump maybe}
    {m mu verbose_dump on}
    {m mu dump 0}
    {m mu dump x}
    {m mu stats print}
    {m mu stats nonsense}
    {m mu set frequency fast}
    {m mu dump}
    {m dram set fix_delay 0}
    {m dram set fix_delay soon}
    {m dram set frequency fast}
    {m dram inject_fifo ON}
    {m dram inject 0x20000 128 W 0}
    {m dram inject 0x10000 128 R 0}
    {m cycle 200}
    {m dram inject_fifo yes}
    {m dram inject_reset}
    {m dram inject 0x20000 128 W 300}
    {m dram inject 0x10000 128 R 300}
    {m cycle 400}
    {m dram inject zz 128 R 0}
    {m dram inject 0x1000 0x10000 R 0}
    {m dram inject 0x1000 128 R}
    {m dram inject_random 1 2 3 4 5 6}
} {
    set code [catch {uplevel #0 $command} r]
    puts "$command: $code <[string trim $r]>"
}
m quit
