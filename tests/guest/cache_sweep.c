/* A freestanding big-endian program for the timed L1 data cache: it sweeps 64 KB twice, then its
   first 16 KB twice, with 8-byte loads 128 bytes apart (the 64 KB do not fit in the L1, the
   16 KB do), stores once to every line of another 4 KB, loads one of those
   lines, and increments a counter 1,000 times with lwarx/stwcx. Each part runs between a
   statistics reset (code 37) and a report (code 36, r4 = 0); then the counter is printed and the
   run stops (code 31). A store completes in the caches after the instruction, so a sync before
   each reset and report lets every store of a part be counted in that part. */
#include "support_calls.h"

static volatile unsigned long swept[64 * 1024 / 8] __attribute__((aligned(128)));
static volatile unsigned long stored[4 * 1024 / 8] __attribute__((aligned(128)));
static volatile unsigned int counter __attribute__((aligned(128)));

static void increment(volatile unsigned int *word)
{
    unsigned int value;
    __asm__ volatile("1: lwarx %0,0,%1\n"
                     "   addi %0,%0,1\n"
                     "   stwcx. %0,0,%1\n"
                     "   bne- 1b"
                     : "=&r"(value)
                     : "r"(word)
                     : "cr0", "memory");
}

static void statistics(long code)
{
    __asm__ volatile("sync" ::: "memory");
    sim(code, 0, 0, 0, 0);
}

void _start(void)
{
    unsigned long sum = 0;
    for (int pass = 0; pass < 4; pass++) {
        int bytes = pass < 2 ? 64 * 1024 : 16 * 1024;
        statistics(37);
        for (int i = 0; i < bytes / 8; i += 16)
            sum += swept[i];
        statistics(36);
    }
    statistics(37);
    for (int i = 0; i < 4 * 1024 / 8; i += 16)
        stored[i] = (unsigned long)i;
    statistics(36);
    statistics(37);
    sum += stored[16];
    statistics(36);
    for (int i = 0; i < 1000; i++)
        increment(&counter);
    print_number("sum ", (long)sum);
    print_number("counter ", (long)counter);
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}
