# args: -t
fconfigure stdout -buffering line
# A freestanding program, in both byte orders, gets Linux's answers: brk(0) is the current break
# after a lower one, and memory the heap gets back reads as zeros; a fixed mapping above the break
# keeps the heap out of it; writev takes whole 64-bit lengths; fstat, fstat64 and stat64 into
# missing memory, and stat64 of a missing path, fail with EFAULT. It exits with status 0 when every answer is right.
foreach order {be64 le64} {
    file copy -force $env(QUARN_GUEST_DIR)/sys_answers_$order sys_answers_$order
    define dup myrrin standalone_$order
    standalone_$order config standalone_app on
    standalone_$order config memory_size 512M
    define machine standalone_$order m
    m load elf sys_answers_$order
    m go
    puts "status [m display gpr 3]"
    m quit
}
