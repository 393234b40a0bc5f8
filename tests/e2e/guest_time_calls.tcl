# args: -o sim.log
fconfigure stdout -buffering line
# What the README says of the time in a standalone C-library program: time() and clock_gettime()
# fail with ENOSYS (38), the answer to every system call the emulation does not serve, and print
# nothing of their own; gettimeofday() gives the simulated time since the run began. In SIMPLE and
# in CYCLE mode (another rate of simulated time), the same answers.
source [file join $env(QUARN_E2E_SUPPORT) core_stats.tcl]
file copy -force $env(QUARN_GUEST_DIR)/time_calls_be64 prog
foreach mode {simple cycle} {
    define dup myrrin c
    c config standalone_app on
    c config memory_size 512M
    c config processor/number_of_threads 1
    define machine c m
    m load elf prog
    m mode $mode
    foreach line [split [printed {m go}] \n] {
        if {$line ne "" && ![string match "INFO:*" $line]} { puts "$mode: [regsub {^[0-9]+: } $line {}]" }
    }
    m quit
    c quit
}
