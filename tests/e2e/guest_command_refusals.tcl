fconfigure stdout -buffering line
# Words that are not numbers (or carry a sign) are refused with the usage; a run with no thread
# that can run is refused at once (nothing loaded, the thread stopped), and a run whose last thread
# stops ends at once, whatever periodic reports are set; a failed load says why.
file copy -force $env(QUARN_GUEST_DIR)/compute_be64 compute_be64
define dup myrrin c
c config standalone_app on
c config memory_size 512M
c config processor/number_of_threads 1
define machine c m
foreach command {
    {m step abc}
    {m step -5}
    {m cycle abc}
    {m tick -1}
    {m to_cycle 1x}
    {m start_thread zz}
    {m display gpr abc}
    {m display gpr -1}
    {m memory display 0x10000000}
    {m memory display 0 word x}
    {m set heartbeat -1}
    {m set instruction_count q}
    {m set kips_format 9}
    {m set max_smt_quanta -3}
    {m go}
    {m step 10}
    {m load elf no-such-program}
    {define machine c m}
} {
    puts "$command -> [catch $command message] $message"
}
puts "cycles after the refused runs: [m display cycles]"
m load elf compute_be64
m stop_thread
m set heartbeat 10
puts "stopped thread: [catch {m go} message] $message; [catch {m step 100} message] $message"
m quit
define machine c m
m load elf compute_be64
m set heartbeat 1000
proc halt {args} { m stop_thread }
m trigger set cycle 500 halt
m go
puts "stopped at cycle [m display cycles]: [simstop status]"
m quit
# An interrupt (SIGINT) fails the run command with its reason.
define machine c m
m load elf compute_be64
proc interrupt {args} { exec kill -INT [pid] }
m trigger set cycle 700 interrupt
puts "interrupted: [catch {m go} message] $message"
m quit
