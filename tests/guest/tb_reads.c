/* Each of THREADS threads reads the time base ROUNDS + 1 times, a fixed stretch of work (a counted
   loop of STRETCH rounds) between two reads, keeping every read, and then counts the reads that
   went back from the read before. The span from its first read to its last is the instructions of
   ROUNDS rounds in time-base ticks, which an engine that runs an instruction a cycle gives alike.
   Thread 0 prints each thread's span and reads that went back, and exits with their sum. THREADS
   and ROUNDS come from -D. */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 2000
#endif
#define STRETCH 20

static unsigned long seen[THREADS][ROUNDS + 1];
static long span[THREADS], backwards[THREADS];

static inline unsigned long time_base(void)
{
    unsigned long tb;
    __asm__ volatile("mfspr %0, 268" : "=r"(tb));
    return tb;
}

static void run_thread(long id)
{
    unsigned long *t = seen[id];
    for (long r = 0; r <= ROUNDS; r++) {
        for (long k = 0; k < STRETCH; k++)
            __asm__ volatile("" ::: "memory");
        t[r] = time_base();
    }
    long back = 0;
    for (long r = 1; r <= ROUNDS; r++)
        back += t[r] < t[r - 1];
    span[id] = (long)(t[ROUNDS] - t[0]);
    backwards[id] = back;
}

static long report_all(void)
{
    return report_threads("tb", span, " ticks from the first read to the last", backwards, " reads went back");
}
