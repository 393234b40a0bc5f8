# One case of the settings sweep on several threads, run by quarn (-q -r -f): the standalone
# program $env(PROGRAM), whose threads other than the first start at 0x10100000, on one core of
# $env(THREADS) threads in mode $env(MODE), with the keys and values of $env(SETTINGS) (a Tcl list).
# A value refused, or a machine or mode refused, ends with status 2 and the refusal on standard
# error, before anything runs; otherwise the program runs for at most $env(LIMIT) instructions and
# the script prints how it stopped ("stop: TEXT", and "exit: N" after the exit call); the program's
# own lines ("N: TEXT") come before.
proc refused {text} {
    puts stderr $text
    exit 2
}
define dup myrrin sweep
sweep config standalone_app on
sweep config memory_size 512M
sweep config processor/number_of_threads $env(THREADS)
sweep config pturbo_threads $env(THREADS)
foreach {key value} $env(SETTINGS) {
    if {[catch {sweep config $key $value} message]} { refused "sweep config $key: $message" }
}
if {[catch {define machine sweep m} message]} { refused $message }
m load elf $env(PROGRAM)
for {set t 1} {$t < $env(THREADS)} {incr t} { m cpu 0:$t start_thread 0x10100000 }
if {$env(MODE) ne "simple" && [catch {m mode $env(MODE)} message]} { refused $message }
catch {m step $env(LIMIT)}
set stop [simstop status]
puts "stop: [string trimright $stop {, }]"
if {[string match "*exit syscall*" $stop]} { puts "exit: [expr {[m display exit_status] & 0xFF}]" }
m quit
