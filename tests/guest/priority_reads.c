/* The priority a thread reads back (mfspr of the PPR) after it asked for another, low with or 1,1,1
   and normal with or 2,2,2, a vector add (vaddubm, which translated code leaves to the interpreter)
   between the request and the read, ROUNDS times each. The other threads only wait. Thread 0
   prints how many reads gave the priority asked for (2 and 4, bits 11-13 of the register) and
   exits with the count of those that did not. THREADS (at least 2, so that the core takes
   priorities) and ROUNDS come from -D; needs a vector unit (-mcpu=power8). */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 100
#endif

static long matched[THREADS], missed[THREADS];

/* The priority field of the PPR. */
static long priority(void)
{
    unsigned long ppr;
    __asm__ volatile("mfspr %0,896" : "=r"(ppr));
    return (long)((ppr >> 50) & 7);
}

static void run_thread(long id)
{
    if (id) return;
    for (long r = 0; r < ROUNDS; r++) {
        __asm__ volatile("or 1,1,1\n\tvaddubm 0,0,0" ::: "v0", "memory");
        const long low = priority();
        __asm__ volatile("or 2,2,2\n\tvaddubm 0,0,0" ::: "v0", "memory");
        const long normal = priority();
        matched[0] += (low == 2) + (normal == 4);
        missed[0] += (low != 2) + (normal != 4);
    }
}

static long report_all(void)
{
    return report_sums("priority", matched[0], " reads as asked", missed[0], " not");
}
