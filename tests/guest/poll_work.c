/* THREADS threads in step: each does ROUNDS rounds of work (a loop of WORK iterations of integer
   arithmetic), publishes the round it finished and polls until every other thread has finished
   it too (a load, a compare and a branch back, nested in the work loop). Each thread keeps a check
   sum of its work; thread 0 prints the sums and exits with the count of wrong ones. */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 200
#endif
#ifndef WORK
#define WORK 300
#endif

static volatile long done[THREADS][16] __attribute__((aligned(128)));
static long sums[THREADS], wrong[THREADS];

static long work(long seed)
{
    long x = seed;
    for (long i = 0; i < WORK; i++) {
        x = x * 6364136223846793005L + 1442695040888963407L;
        __asm__ volatile("" : "+r"(x));
    }
    return x;
}

static void run_thread(long id)
{
    long sum = 0, expected = 0;
    for (long r = 1; r <= ROUNDS; r++) {
        sum += work(id * 1000 + r);
        done[id][0] = r;
        for (long t = 0; t < THREADS; t++)
            while (done[t][0] < r)
                __asm__ volatile("" ::: "memory");
    }
    for (long r = 1; r <= ROUNDS; r++)
        expected += work(id * 1000 + r);
    sums[id] = sum;
    wrong[id] = sum != expected;
}

static long report_all(void)
{
    return report_threads("poll_work", sums, " summed", wrong, " wrong");
}
