/* A counter that THREADS threads each add 1 to ROUNDS times with lwarx/stwcx., waiting WAIT turns
   of a counted loop between the two: most of the time some thread stands at its stwcx. with a
   value it loaded before another thread's store, and that store-conditional must fail. Thread 0
   prints the counter and whether it is THREADS x ROUNDS, and exits with 1 when it is not. THREADS,
   ROUNDS and WAIT come from -D. */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 100
#endif
#ifndef WAIT
#define WAIT 40
#endif

static volatile int counter __attribute__((aligned(128)));

/* One try: 1 when the store-conditional stored. */
static int add_once(volatile int *word)
{
    int value;
    long cr;
    __asm__ volatile("lwarx %0,0,%2\n\t"
                     "mtctr %3\n"
                     "9:\tbdnz 9b\n\t"
                     "addi %0,%0,1\n\t"
                     "stwcx. %0,0,%2\n\t"
                     "mfcr %1"
                     : "=&r"(value), "=&r"(cr)
                     : "b"(word), "r"((long)WAIT)
                     : "ctr", "cr0", "memory");
    return (int)(cr >> 29) & 1; /* CR0[EQ] */
}

static void run_thread(long id)
{
    (void)id;
    for (long r = 0; r < ROUNDS; r++)
        while (!add_once(&counter))
            ;
}

static long report_all(void)
{
    const long wrong = counter != THREADS * ROUNDS;
    return report_sums("resv_wait", counter, " added", wrong, " wrong");
}
