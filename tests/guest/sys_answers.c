/* A freestanding program checks the answers of the calls Linux gives otherwise than a careless
   emulation would: brk(0) answers the current break after the break was lowered, and memory the
   heap gets back reads as zeros; a fixed mapping above the break leaves brk(0) alone and keeps the
   heap out of it; writev takes a segment's whole 64-bit length (2^32 is not 0, 2^32 + 5 not 5, and
   one negative as a signed size is EINVAL); fstat, fstat64 and stat64 into memory that is not
   there, and stat64 of a path that is not there, fail with EFAULT. Prints each answer; exits with
   status 0 when all are right. Run with 512 MB of memory (the last 9 bytes of it are the only
   readable ones of the long writes). */
#include "call_checks.h"

#define PAGE 4096L
#define MEMORY_END 0x20000000L
#define NOWHERE 0x0000700000000000L /* no memory there */
#define MAP_FIXED_ANONYMOUS_PRIVATE 0x32
#define EFAULT 14
#define EINVAL 22

static unsigned char record[256];
static long vector[2];

static int all(const volatile unsigned char *at, long length, unsigned char value)
{
    for (long i = 0; i < length; i++)
        if (at[i] != value) return 0;
    return 1;
}

void _start(void)
{
    /* The break lowered and raised again. */
    long start = call(45, 0, 0, 0).r3;
    long base = (start + PAGE - 1) & -PAGE;
    check("brk raises the break by 16 KB", answers(call(45, base + 0x4000, 0, 0), base + 0x4000));
    volatile unsigned char *heap = (volatile unsigned char *)base;
    for (long i = 0; i < 0x4000; i++)
        heap[i] = 0xA5;
    check("brk lowers it to 4 KB", answers(call(45, base + 0x1000, 0, 0), base + 0x1000));
    check("brk(0) answers the lowered break", answers(call(45, 0, 0, 0), base + 0x1000));
    check("brk raises it to 16 KB again", answers(call(45, base + 0x4000, 0, 0), base + 0x4000));
    check("the memory given back reads as zeros", all(heap + 0x1000, 0x3000, 0));
    check("the memory kept is kept", all(heap, 0x1000, 0xA5));

    /* A fixed mapping a megabyte above the break. */
    long fixed = base + 0x4000 + (1L << 20);
    check("fixed mapping above the break",
          answers(call6(90, fixed, 0x10000, 3, MAP_FIXED_ANONYMOUS_PRIVATE, -1, 0), fixed));
    check("brk(0) answers the break, not the mapping's end", answers(call(45, 0, 0, 0), base + 0x4000));
    check("brk into the mapping keeps the break", answers(call(45, fixed + 0x8000, 0, 0), base + 0x4000));
    check("brk up to the mapping is served", answers(call(45, fixed, 0, 0), fixed));
    check("brk(0) answers it", answers(call(45, 0, 0, 0), fixed));

    /* writev with lengths past 32 bits, from the last 9 bytes of memory. */
    char *end = (char *)(MEMORY_END - 9);
    const char *tail = "[9 bytes]";
    for (int i = 0; i < 9; i++)
        end[i] = tail[i];
    vector[0] = (long)end, vector[1] = 1L << 32;
    struct outcome o = call(146, 1, (long)vector, 1);
    put("\n");
    check("writev of 2^32 bytes writes the 9 readable ones", answers(o, 9));
    vector[1] = (1L << 32) + 5;
    o = call(146, 1, (long)vector, 1);
    put("\n");
    check("writev of 2^32 + 5 bytes writes the 9 readable ones", answers(o, 9));
    vector[0] = (long)tail, vector[1] = 1L << 63;
    check("writev of a length negative as a signed size: EINVAL", refused(call(146, 1, (long)vector, 1), EINVAL));

    /* File status into memory that is not there, or that ends inside the record. */
    check("fstat to nowhere: EFAULT", refused(call(108, 1, NOWHERE, 0), EFAULT));
    check("fstat across the end of memory: EFAULT", refused(call(108, 1, MEMORY_END - 16, 0), EFAULT));
    check("fstat64 to nowhere: EFAULT", refused(call(197, 1, NOWHERE, 0), EFAULT));
    check("stat64 to nowhere: EFAULT", refused(call(195, (long)"/", NOWHERE, 0), EFAULT));
    check("stat64 of a path from nowhere: EFAULT", refused(call(195, NOWHERE, (long)record, 0), EFAULT));
    check("fstat into the program's memory is served", answers(call(108, 1, (long)record, 0), 0));
    check("fstat64 into the program's memory is served", answers(call(197, 1, (long)record, 0), 0));
    for (;;)
        call(1, wrong, 0, 0);
}
