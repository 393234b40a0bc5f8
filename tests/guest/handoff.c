/* A turn handed round THREADS threads ROUNDS times each: a thread waits until the turn word names
   it (a loop of a load, a compare and a branch back, as a waiting thread polls memory), adds its
   number plus 1 and the round to a shared sum, and names the next thread. Each thread counts its
   turns and the turns on which the sum was not what the turns before give; thread 0 prints each
   thread's counts and the sum, and exits with the count of wrong turns. THREADS and ROUNDS come
   from -D; with -DSTORE_WAIT a waiting thread also counts its rounds of waiting in memory (a wait
   that stores, which is no poll); with -DSKIP_BARRIER its look branches over a barrier
   (xlate_threads.h). */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 200
#endif

static volatile int turn __attribute__((aligned(128)));
static volatile long sum __attribute__((aligned(128)));
static long turns[THREADS], wrong[THREADS];
#ifdef STORE_WAIT
static volatile long waits[THREADS];
#endif

static void run_thread(long id)
{
    long bad = 0;
    for (long r = 0; r < ROUNDS; r++) {
#ifdef SKIP_BARRIER
        while (look_over_barrier(&turn, (int)id) != (int)id)
            ;
#else
        while (turn != id) {
#ifdef STORE_WAIT
            waits[id]++;
#endif
            __asm__ volatile("" ::: "memory");
        }
#endif
        __asm__ volatile("isync" ::: "memory");
        /* Before this turn: rounds 0 .. r - 1 of every thread, and threads 0 .. id - 1 of round r. */
        long expected = r * (THREADS * (THREADS + 1) / 2) + (long)THREADS * (r * (r - 1) / 2) +
                        id * (id + 1) / 2 + id * r;
        bad += sum != expected;
        sum += (id + 1) + r;
        turns[id]++;
        __asm__ volatile("lwsync" ::: "memory");
        turn = (int)((id + 1) % THREADS);
    }
    wrong[id] = bad;
}

static long report_all(void)
{
    long total = report_threads("handoff", turns, " turns", wrong, " wrong");
    char line[64], *at = put_text(line, "handoff: sum ");
    at = put_decimal(at, sum);
    at = put_text(at, "\n");
    write_line(line, at);
    return total;
}
