fconfigure stdout -buffering line
# Values that are fine alone but not together are found when a mode that builds the model is first
# entered: the switch is refused with the keys and values at fault, the machine stays in its mode
# and runs on. A value that a model can build from (a cache of 64 KB) is taken.
file copy -force $env(QUARN_GUEST_DIR)/hello_sc_be64 hello_sc_be64
proc machine_with {settings} {
    define dup myrrin c
    c config standalone_app on
    c config memory_size 512M
    c config processor/number_of_threads 1
    foreach {key value} $settings { c config $key $value }
    define machine c m
    c quit
}
foreach {mode settings} {
    warmup {cache/l1d/size 24K}
    warmup {cache/l1d/associativity 3}
    warmup {cache/l2/size 1000000}
    warmup {cache/l2/line_size 64}
    warmup {cache/l1d/sector_size 8}
    warmup {cache/l1d/rep_mode FIFO}
    warmup {cache/l1i/associativity 5 cache/l1i/size 40K}
    warmup {cache/l2/num_slices 5}
    warmup {cache/max_snoop_delay 1}
    warmup {cache/prefetch/base Dravo}
    cache_only {ciu/two_levels off}
    full {cache/l3s_per_chip 64}
    cycle {core/bht_local_bits 3}
    cycle {core/dispatch_jobs 8}
    cycle {core/ifb_entries 2}
    cycle {core/gct_pools 24}
    cycle {core/vmr_reg_pools 2}
} {
    machine_with $settings
    puts "$mode $settings: [catch {m mode $mode} message] $message; [m display mode]"
    m quit
}
# After a refusal the machine runs its program in the mode it kept; a good value is taken.
machine_with {cache/l1d/size 24K}
catch {m mode warmup}
m load elf hello_sc_be64
m go
puts "after the refusal: [simstop status]"
m quit
machine_with {cache/l1d/size 64K}
m load elf hello_sc_be64
m mode warmup
m go
puts "64K: [m display mode], [simstop status]"
m quit
