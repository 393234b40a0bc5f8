# args: -t
fconfigure stdout -buffering line
# A program's stack is not the heap's to hand out, in both byte orders: a freestanding program's
# mappings and breaks that would reach its stack, or fixed mappings over it or over the program's
# code, are refused and a marker on the stack survives them (sys_stack); a C-library program's
# malloc of all the room up to its stack answers NULL and later blocks are still served
# (stack_malloc). Each exits with status 0 when every answer is right.
foreach order {be64 le64} {
    foreach program {sys_stack stack_malloc} {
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
