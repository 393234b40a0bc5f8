# args: -t
fconfigure stdout -buffering line
# A freestanding 32-bit program gets the 32-bit records of writev and gettimeofday in the
# interpreters, the translators and the cycle-level core; it exits with status 0 when every answer
# is right.
file copy -force $env(QUARN_GUEST_DIR)/sys32_be32 sys32_be32
foreach mode {simple fast turbo pturbo full cycle} {
    define dup myrrin standalone_$mode
    standalone_$mode config standalone_app on
    standalone_$mode config memory_size 512M
    define machine standalone_$mode m
    m load elf sys32_be32
    if {$mode ne "simple"} { m mode $mode }
    m go
    puts "$mode: status [m display gpr 3]"
    m quit
}
