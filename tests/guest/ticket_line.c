/* A ticket lock whose words share one cache line with what it guards: the next ticket, the ticket
   served, the shared count and each thread's rounds. A thread takes a ticket with a fetch-and-add
   (sync before, isync after), polls the served ticket until it names its own, counts, and serves
   the next ticket with a plain store after a sync. ROUNDS rounds a thread; thread 0 prints each
   thread's rounds and exits with the count of wrong ones. Built with -O1, whose poll is
   "lwz; cmplw; bne" behind a no-op. */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 3000
#endif

static struct {
    volatile unsigned int next_ticket;
    volatile unsigned int serving;
    volatile long count;
    long rounds[THREADS];
} line __attribute__((aligned(128)));

static void run_thread(long id)
{
    for (long r = 0; r < ROUNDS; r++) {
        unsigned int ticket = __atomic_fetch_add(&line.next_ticket, 1, __ATOMIC_SEQ_CST);
        while (line.serving != ticket)
            ;
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        line.count = line.count + 1;
        line.rounds[id]++;
        __asm__ volatile("sync" ::: "memory");
        line.serving = line.serving + 1;
    }
}

static long report_all(void)
{
    long bad[THREADS] = {0};
    bad[0] = line.count != (long)THREADS * ROUNDS;
    return report_threads("ticket", line.rounds, " rounds", bad, " wrong");
}
