/* A freestanding 32-bit program (MSR[SF] clear) in a machine with more than 4 GB of memory: the
   loader puts its stack and arguments in the low 4 GB, and every anonymous mapping it gets must lie
   there as well, apart from the stack. It takes mappings of 64 MB until mmap refuses one (or 64 of
   them), writes to each, and checks that each answer's high word is zero, that no mapping covers the
   stack, and that a marker on the stack survives the writes. Exits with the count of wrong
   answers. */
#include "call_checks.h"

#define ENOMEM 12
#define MAPPING (64u << 20)

struct answer {
    unsigned long low, high; /* the two words of GPR3 */
    unsigned long cr;
};

/* mmap(0, MAPPING, read|write, private|anonymous, -1, 0), with GPR3's high word read by a 64-bit
   shift that 32-bit mode leaves whole. */
static struct answer map(void)
{
    register long r0 __asm__("r0") = 90;
    register long r3 __asm__("r3") = 0;
    register long r4 __asm__("r4") = MAPPING;
    register long r5 __asm__("r5") = 3;
    register long r6 __asm__("r6") = 0x22;
    register long r7 __asm__("r7") = -1;
    register long r8 __asm__("r8") = 0;
    unsigned long so = 0x10000000, cr, high;
    __asm__ volatile(".machine push\n\t.machine ppc64\n\t"
                     "mtcrf 0x80, %[so]\n\tsc\n\tmfcr %[cr]\n\tsrdi %[high], 3, 32\n\t.machine pop"
                     : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5), "+r"(r6), "+r"(r7), "+r"(r8), [cr] "=&r"(cr),
                       [high] "=&r"(high)
                     : [so] "r"(so)
                     : "memory", "cr0", "r9", "r10", "r11", "r12");
    struct answer a = {(unsigned long)r3, high, cr};
    return a;
}

void _start(void)
{
    volatile unsigned int marker = 0x5A5A5A5Au;
    unsigned long stack = (unsigned long)&marker;
    int maps = 0, above = 0, over_stack = 0, refused_as_nomem = 0;
    for (int i = 0; i < 64; i++) {
        struct answer a = map();
        if ((a.cr >> 28) & 1) {
            refused_as_nomem = a.low == ENOMEM;
            break;
        }
        maps++;
        if (a.high != 0) above++;
        if (stack >= a.low && stack - a.low < MAPPING) over_stack++;
        /* The program uses what it was given: its first word, and the word of the stack's marker when
           the answer covers it (32-bit addresses wrap). */
        *(volatile unsigned int *)a.low = 0;
        if (stack >= a.low && stack - a.low < MAPPING) *(volatile unsigned int *)stack = 0;
    }
    check("mappings were given", maps > 0);
    check("every mapping lies below 4 GB", above == 0);
    check("no mapping covers the stack", over_stack == 0);
    check("the stack's marker survives the mappings' writes", marker == 0x5A5A5A5Au);
    check("mmap ends with ENOMEM when the low 4 GB are used up", maps == 64 || refused_as_nomem);
    for (;;)
        call(1, wrong, 0, 0);
}
