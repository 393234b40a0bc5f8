# args: -o sim.log
fconfigure stdout -buffering line
# A guest runs sync, eieio, lwsync, ptesync and icbi in FULL mode with the "DCACHE" trace on: the
# non-cacheable unit completes each (request type "Uncached" shortened to four letters, no hit
# type), and the program ends after the same instructions as in SIMPLE.
file copy -force $env(QUARN_GUEST_DIR)/cache_barriers_be64 prog
foreach mode {simple full} {
    define dup myrrin c_$mode
    c_$mode config standalone_app on
    c_$mode config memory_size 512M
    c_$mode config processor/number_of_threads 1
    define machine c_$mode m
    m load elf prog
    if {$mode ne "simple"} {
        m mode $mode
        simdebug set DCACHE 1
    }
    m go
    puts "$mode: [m display instruction_count] instructions"
    simdebug set DCACHE 0
    m quit
}
set f [open sim.log]
foreach line [split [read $f] \n] {
    if {[regexp {DCACHE : \d+ (Unca-\S+) +(\S+)} $line -> kind rest]} { puts "$kind [string range $rest 0 2]" }
}
close $f
