# args: -t
fconfigure stdout -buffering line
# A freestanding program makes the system calls Linux refuses, in both byte orders: each fails
# with Linux's error and CR0[SO], writes nothing it was not given and reaches no descriptor the
# program did not open; a writev whose lengths pass 2^31 writes the bytes it can read.
foreach order {be64 le64} {
    file copy -force $env(QUARN_GUEST_DIR)/syscall_errors_$order syscall_errors_$order
    define dup myrrin standalone_$order
    standalone_$order config standalone_app on
    standalone_$order config memory_size 512M
    define machine standalone_$order m
    m load elf syscall_errors_$order
    m go
    puts "status [m display gpr 3]"
    m quit
}
