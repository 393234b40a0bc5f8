/* A poll nested in a work loop: thread 0 publishes a go word and waits for the others' ends;
   every other thread does ROUNDS rounds of work (a loop of WORK iterations of integer arithmetic),
   each round followed by a poll of the go word (a load, a compare and a branch back), which finds
   it set. Each thread keeps a check sum of its work; thread 0 prints the sums and exits with the
   count of wrong ones. The counted threads' instructions are many times thread 0's, which mostly
   waits. */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 1200
#endif
#ifndef WORK
#define WORK 100
#endif

static volatile long go[16] __attribute__((aligned(128)));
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
    if (id == 0) {
        go[0] = 1;
        return;
    }
    long sum = 0, expected = 0;
    for (long r = 1; r <= ROUNDS; r++) {
        sum += work(id * 1000 + r);
        while (go[0] == 0)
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
