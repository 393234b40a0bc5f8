# args: -t
fconfigure stdout -buffering line
# Standalone programs that load and store run in CYCLE mode on a one-thread core: their console
# output is the one SIMPLE mode gives.
foreach program {hello_sc_be64 hello_sc_le64} {
    file copy -force $env(QUARN_GUEST_DIR)/$program $program
    foreach mode {simple cycle} {
        define dup myrrin cfg_${program}_$mode
        cfg_${program}_$mode config standalone_app on
        cfg_${program}_$mode config memory_size 512M
        cfg_${program}_$mode config processor/number_of_threads 1
        define machine cfg_${program}_$mode m
        m load elf $program
        if {$mode eq "cycle"} { m mode cycle }
        m go
        puts "$program $mode: [m display mode], ran [expr {[m display instruction_count] > 0}]"
        m quit
    }
}
