fconfigure stdout -buffering line
# One program (loads, stores, dcbz and dcbst over a 1 MB array, then a checksum) prints the same
# checksum after the same number of instructions in SIMPLE, WARMUP, SIMPLE_WARMUP and FULL, with the
# default dataless caches and with data-holding L1 and L2.
file copy -force $env(QUARN_GUEST_DIR)/cache_checksum_be64 prog
foreach dataless {true false} {
    foreach mode {simple warmup simple_warmup full} {
        define dup myrrin c_${dataless}_$mode
        c_${dataless}_$mode config standalone_app on
        c_${dataless}_$mode config memory_size 512M
        c_${dataless}_$mode config processor/number_of_threads 1
        c_${dataless}_$mode config cache/l1_dataless $dataless
        c_${dataless}_$mode config cache/l2_dataless $dataless
        define machine c_${dataless}_$mode m
        m load elf prog
        if {$mode ne "simple"} { m mode $mode }
        m go
        puts "dataless $dataless $mode: [m display instruction_count] instructions"
        m quit
    }
}
