/* A freestanding program that turns data relocation on with mtmsrd (with no partition table) and
   then loads: the load must raise a data storage interrupt in every engine, so the line after it
   never prints. */
#include "system_call.h"

static volatile unsigned long word = 0x1234;

static void put(const char *text)
{
    long n = 0;
    while (text[n])
        n++;
    syscall3(4, 1, (long)text, n);
}

void _start(void)
{
    put("relocation on\n");
    unsigned long msr;
    __asm__ volatile("mfmsr %0" : "=r"(msr));
    __asm__ volatile("li 0,0\n\tmtspr 464,0" : : : "r0"); /* PTCR */
    msr |= 0x10;                                          /* MSR[DR] */
    __asm__ volatile("mtmsrd %0" : : "r"(msr) : "memory");
    unsigned long value = word;
    put(value == 0x1234 ? "loaded untranslated\n" : "loaded something\n");
    for (;;)
        syscall3(1, 0, 0, 0);
}
