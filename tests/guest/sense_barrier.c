/* A sense-reversing barrier met by THREADS threads ROUNDS times: a thread flips its own sense,
   counts itself in with sync and lwarx/stwcx., and the last to arrive resets the count and
   publishes the sense (sync first) while the others spin on it; sync after. Before each barrier a
   thread stores to STORES lines of its own, so that the barriers' syncs meet store queues that
   are filling; after it the thread checks its neighbour's first store of the round. Thread 0
   prints one line and exits with the number of wrong checks. THREADS, ROUNDS and STORES come
   from -D. */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 300
#endif
#ifndef STORES
#define STORES 16
#endif

struct line {
    volatile long v;
    long pad[15];
} __attribute__((aligned(128)));

static volatile int count __attribute__((aligned(128)));
static volatile int sense __attribute__((aligned(128)));
static struct line work[THREADS][STORES];
static long passed[THREADS], wrong[THREADS];

static int fetch_add(volatile int *word, int n)
{
    int old, sum;
    __asm__ volatile("sync\n"
                     "1:\tlwarx %0,0,%2\n\t"
                     "add %1,%0,%3\n\t"
                     "stwcx. %1,0,%2\n\t"
                     "bne- 1b\n\t"
                     "isync"
                     : "=&r"(old), "=&r"(sum)
                     : "r"(word), "r"(n)
                     : "cr0", "memory");
    return old;
}

static void barrier(int *local)
{
    int s = !*local;
    *local = s;
    if (fetch_add(&count, 1) == THREADS - 1) {
        count = 0;
        __asm__ volatile("sync" ::: "memory");
        sense = s;
    } else {
        while (sense != s)
            __asm__ volatile("" ::: "memory");
    }
    __asm__ volatile("sync" ::: "memory");
}

static void run_thread(long id)
{
    int local = 0;
    for (long r = 0; r < ROUNDS; r++) {
        for (int k = 0; k < STORES; k++)
            work[id][k].v = r + k;
        barrier(&local);
        wrong[id] += work[(id + 1) % THREADS][0].v != r;
        barrier(&local);
        passed[id]++;
    }
}

static long report_all(void)
{
    long rounds = 0, bad = 0;
    for (int id = 0; id < THREADS; id++) {
        rounds += passed[id];
        bad += wrong[id];
    }
    return report_sums("sense_barrier", rounds, " rounds passed", bad, " wrong");
}
