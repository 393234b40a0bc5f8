# args: -t
fconfigure stdout -buffering line
# A 32-bit program in a machine of more than 4 GB: its stack, its arguments and the reserve kept for
# them lie below 4 GB, and so does every mapping mmap gives it, none over the stack. The program
# maps memory until mmap refuses (ENOMEM) and exits with the count of wrong answers, in the
# interpreters, the translators and the timed modes.
file copy -force $env(QUARN_GUEST_DIR)/mmap32_be32 mmap32_be32
foreach {mode memory} {simple 6G fast 6G turbo 6G pturbo 6G full 6G cycle 6G simple 5G} {
    define dup myrrin standalone_$mode$memory
    standalone_$mode$memory config standalone_app on
    standalone_$mode$memory config memory_size $memory
    define machine standalone_$mode$memory m
    m load elf mmap32_be32
    if {$mode ne "simple"} { m mode $mode }
    m go
    puts "$mode, $memory: status [m display gpr 3]"
    m quit
}
