/* A freestanding big-endian program that runs the storage barriers and an instruction-cache
   kill (sync, eieio, lwsync, ptesync, icbi), prints a mark and stops the run (code 31). */
#include "support_calls.h"

static void target(void) {}

void _start(void)
{
    __asm__ volatile("sync" ::: "memory");
    __asm__ volatile("eieio" ::: "memory");
    __asm__ volatile("lwsync" ::: "memory");
    __asm__ volatile("ptesync" ::: "memory");
    __asm__ volatile("icbi 0,%0" ::"r"((unsigned long)target) : "memory");
    print_number("done ", 1);
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}
