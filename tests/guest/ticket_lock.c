/* A ticket lock taken ROUNDS times by each of THREADS threads: a thread takes a ticket with
   lwarx/stwcx., polls the serving word until it names the ticket, adds to a shared count in the
   critical section and serves the next ticket. Thread 0 prints each thread's rounds and the count
   and exits with the count of wrong ones. With -DSKIP_BARRIER the wait branches over a barrier
   (xlate_threads.h). */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 2000
#endif

static volatile int next_ticket __attribute__((aligned(128)));
static volatile int serving __attribute__((aligned(128)));
static volatile long count __attribute__((aligned(128)));
static long rounds[THREADS];

static int take_ticket(void)
{
    int old, bumped;
    __asm__ volatile("1:\tlwarx %0,0,%2\n\t"
                     "addi %1,%0,1\n\t"
                     "stwcx. %1,0,%2\n\t"
                     "bne- 1b"
                     : "=&r"(old), "=&r"(bumped)
                     : "r"(&next_ticket)
                     : "cr0", "memory");
    return old;
}

static void run_thread(long id)
{
    for (long r = 0; r < ROUNDS; r++) {
        int ticket = take_ticket();
#ifdef SKIP_BARRIER
        while (look_over_barrier(&serving, ticket) != ticket)
            ;
#else
        while (serving != ticket)
            __asm__ volatile("" ::: "memory");
        __asm__ volatile("isync" ::: "memory");
#endif
        count = count + 1;
        rounds[id]++;
        __asm__ volatile("lwsync" ::: "memory");
        serving = ticket + 1;
    }
}

static long report_all(void)
{
    long bad[THREADS] = {0};
    bad[0] = count != (long)THREADS * ROUNDS;
    return report_threads("ticket", rounds, " rounds", bad, " wrong");
}
