# args: -t
fconfigure stdout -buffering line
# A compiled floating-point loop (divides, square roots, single-precision forms, conversions,
# integer words loaded into FPRs) runs in CYCLE mode on a one-thread core and prints the sums and
# checksum that SIMPLE mode prints.
file copy -force $env(QUARN_GUEST_DIR)/fp_loop_be64 fp_loop
foreach mode {simple cycle} {
    define dup myrrin cfg_$mode
    cfg_$mode config standalone_app on
    cfg_$mode config memory_size 512M
    cfg_$mode config processor/number_of_threads 1
    define machine cfg_$mode m
    m load elf fp_loop
    if {$mode eq "cycle"} { m mode cycle }
    m go
    puts "$mode: [m display mode]"
    m quit
}
