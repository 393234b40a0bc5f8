fconfigure stdout -buffering line
# A clock that would make the machine's tick rate (the least common multiple of all frequencies)
# too large to simulate is refused by the set command, which names it; a signed frequency is not a
# frequency. The clocks keep their values, and the machine runs on.
define dup myrrin c
c config memory_size 64M
define machine c m
m plugin load normal $env(QUARN_HOST_TABLES)
foreach command {
    {m bus set frequency 2147483647}
    {m bus set frequency -1}
    {m mu set frequency -2147483648}
    {m mu set frequency 999999937}
    {m dram set frequency 9223372036854775807}
    {m dram set frequency 1/2}
} {
    puts "$command -> [catch {uplevel #0 $command} message] $message"
}
m cycle 100
puts "runs on: [m display cycles]"
m plugin unload $env(QUARN_HOST_TABLES)
m quit
