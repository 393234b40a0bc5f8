/* A sense-reversing barrier on lwarx/stwcx., passed ROUNDS times by each of THREADS threads. Each
   round a thread writes the round's number in its slot, passes the barrier and checks that every
   other thread's slot holds the same number (a round's checks finish at a second barrier before
   the slots move on). The last thread to arrive resets the count with a plain store and flips the
   shared sense. Thread 0 prints each thread's rounds and wrong slots and exits with their sum.
   THREADS and ROUNDS come from -D. */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 2000
#endif

static volatile int arrived __attribute__((aligned(128)));
static volatile int sense __attribute__((aligned(128)));
static volatile long slots[THREADS] __attribute__((aligned(128)));
static long rounds_run[THREADS], wrong[THREADS];

/* Adds 1 to arrived and returns the new count. */
static int arrive(void)
{
    int n;
    __asm__ volatile("1:\tlwarx %0,0,%1\n\t"
                     "addi %0,%0,1\n\t"
                     "stwcx. %0,0,%1\n\t"
                     "bne- 1b"
                     : "=&r"(n)
                     : "r"(&arrived)
                     : "cr0", "memory");
    return n;
}

static void barrier(int *local_sense)
{
    *local_sense = !*local_sense;
    __asm__ volatile("lwsync" ::: "memory");
    if (arrive() == THREADS) {
        arrived = 0;
        __asm__ volatile("sync" ::: "memory");
        sense = *local_sense;
    } else {
        while (sense != *local_sense)
            __asm__ volatile("" ::: "memory");
    }
    __asm__ volatile("isync" ::: "memory");
}

static void run_thread(long id)
{
    int local_sense = 0;
    long bad = 0, r;
    for (r = 1; r <= ROUNDS; r++) {
        slots[id] = r;
        barrier(&local_sense);
        for (int t = 0; t < THREADS; t++)
            bad += slots[t] != r;
        barrier(&local_sense);
    }
    rounds_run[id] = r - 1;
    wrong[id] = bad;
}

static long report_all(void)
{
    return report_threads("barrier", rounds_run, " rounds", wrong, " slots wrong");
}
