/* A freestanding program asks for memory that would reach into its stack, and must not get it: an
   anonymous mapping from the break over the stack, or up to the stack pointer's page; a break just
   below the stack pointer, or a megabyte below it; fixed mappings over the stack, into the room
   kept for it, or over the program's own code. A marker on the stack survives every request, and
   the heap and the mappings are still served below the stack. Prints each answer; exits with
   status 0 when all are right. Run with 512 MB of memory. */
#include "call_checks.h"

#define PAGE 4096L
#define MAP_ANONYMOUS_PRIVATE 0x22
#define MAP_FIXED_ANONYMOUS_PRIVATE 0x32
#define ENOMEM 12
#define MARK 0x5AFE57AC4B1D0000L


void _start(void)
{
    volatile long marker = MARK;
    long stack = (long)&marker & -PAGE;
    long brk = call(45, 0, 0, 0).r3;
    long base = (brk + PAGE - 1) & -PAGE;

    check("mmap from the break over the stack: ENOMEM",
          refused(call6(90, 0, stack + PAGE - base, 3, MAP_ANONYMOUS_PRIVATE, -1, 0), ENOMEM));
    check("mmap from the break to the stack's page: ENOMEM",
          refused(call6(90, 0, stack - base, 3, MAP_ANONYMOUS_PRIVATE, -1, 0), ENOMEM));
    check("the marker on the stack is intact", marker == MARK);

    struct outcome o = call(45, stack - 64, 0, 0);
    check("brk 64 bytes below the stack pointer keeps the break", !failed(o) && o.r3 == brk);
    o = call(45, stack - (1L << 20), 0, 0);
    check("brk a megabyte below the stack pointer keeps the break", !failed(o) && o.r3 == brk);
    check("brk(0) still answers the program's break", call(45, 0, 0, 0).r3 == brk);

    check("fixed mapping over the stack: ENOMEM",
          refused(call6(90, stack, PAGE, 3, MAP_FIXED_ANONYMOUS_PRIVATE, -1, 0), ENOMEM));
    check("the marker survives it", marker == MARK);
    check("fixed mapping a megabyte below the stack: ENOMEM",
          refused(call6(90, stack - (1L << 20), PAGE, 3, MAP_FIXED_ANONYMOUS_PRIVATE, -1, 0), ENOMEM));
    /* The code of _start, through its function descriptor on the first ABI. */
    long code = (long)&_start;
#if _CALL_ELF != 2
    code = *(long *)code;
#endif
    check("fixed mapping over the program's code: ENOMEM",
          refused(call6(90, code & -PAGE, PAGE, 3, MAP_FIXED_ANONYMOUS_PRIVATE, -1, 0), ENOMEM));

    /* Below the stack, memory is still served: the heap grows, and a mapping of 64 MB follows. */
    o = call(45, base + (1L << 20), 0, 0);
    check("brk grows the heap by a megabyte", !failed(o) && o.r3 == base + (1L << 20));
    o = call6(90, 0, 64L << 20, 3, MAP_ANONYMOUS_PRIVATE, -1, 0);
    check("a 64 MB mapping is served above the heap", !failed(o) && o.r3 >= base + (1L << 20));
    if (!failed(o)) {
        char *block = (char *)o.r3;
        block[0] = 1;
        block[(64L << 20) - 1] = 1;
        check("it lies below the stack", o.r3 + (64L << 20) <= stack);
    }
    check("the marker is intact at the end", marker == MARK);
    for (;;)
        call(1, wrong, 0, 0);
}
