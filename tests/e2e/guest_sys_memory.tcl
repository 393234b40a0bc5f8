# args: -t
fconfigure stdout -buffering line
# Standalone programs get Linux's answers about their memory, in both byte orders; each exits with
# status 0 when every answer is right (the cross-mode comparison checks them in every engine):
#   sys_stack     mappings and breaks that would reach the stack, and fixed mappings over it or over
#                 the program's code, are refused, and a marker on the stack survives them
#   stack_malloc  a C-library program's malloc of all the room up to its stack answers NULL, and
#                 later blocks are still served
#   sys_answers   brk(0) is the current break after a lower one, and memory the heap gets back reads
#                 as zeros; a fixed mapping above the break keeps the heap out of it; writev takes
#                 whole 64-bit lengths; fstat, fstat64 and stat64 into missing memory, and stat64 of
#                 a missing path, fail with EFAULT
foreach order {be64 le64} {
    foreach program {sys_stack stack_malloc sys_answers} {
        file copy -force $env(QUARN_GUEST_DIR)/${program}_$order ${program}_$order
        define dup myrrin standalone_${program}_$order
        standalone_${program}_$order config standalone_app on
        standalone_${program}_$order config memory_size 512M
        define machine standalone_${program}_$order m
        m load elf ${program}_$order
        m go
        puts "status [m display gpr 3]"
        m quit
    }
}
