# args: -t
fconfigure stdout -buffering line
# A static C-library program, in both byte orders, sees the answers Linux gives: failing calls
# return -1 with errno set (a write of -1 bytes, opening a missing file, mappings of a descriptor
# it does not have, of neither kind, at an unaligned offset), a fixed mapping lies where asked and
# reads as zeros, and the break stays out of the program's data.
foreach order {be64 le64} {
    file copy -force $env(QUARN_GUEST_DIR)/syscall_libc_$order prog_$order
    define dup myrrin standalone_$order
    standalone_$order config standalone_app on
    standalone_$order config memory_size 512M
    define machine standalone_$order m
    m load elf prog_$order
    m go
    puts "status [m display gpr 3]"
    m quit
}
