/* A ring of THREADS threads passing ROUNDS items each through queues of SLOTS: thread i puts its
   items into queue i and takes thread i - 1's from queue i - 1 (thread 0 from the last). A thread
   that finds its queue full or its inbox empty counts a stall in memory and looks again (a wait
   that stores: not a poll). Each thread sums what it takes; thread 0 prints the sums and exits
   with the count of wrong ones. */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 2000
#endif
#ifndef SLOTS
#define SLOTS 4
#endif

struct queue {
    volatile long head __attribute__((aligned(128))); /* items put */
    volatile long tail __attribute__((aligned(128))); /* items taken */
    volatile long item[SLOTS];
};
static struct queue queues[THREADS];
static volatile long stalls[THREADS][16];
static long sums[THREADS], wrong[THREADS];

static void run_thread(long id)
{
    struct queue *out = &queues[id], *in = &queues[(id + THREADS - 1) % THREADS];
    long from = (id + THREADS - 1) % THREADS, sum = 0;
    for (long r = 0; r < ROUNDS; r++) {
        while (out->head - out->tail == SLOTS)
            stalls[id][0]++;
        __asm__ volatile("lwsync" ::: "memory");
        out->item[out->head % SLOTS] = id * 1000000 + r;
        __asm__ volatile("lwsync" ::: "memory");
        out->head = out->head + 1;
        while (in->head == in->tail)
            stalls[id][0]++;
        __asm__ volatile("lwsync" ::: "memory");
        sum += in->item[in->tail % SLOTS];
        __asm__ volatile("lwsync" ::: "memory");
        in->tail = in->tail + 1;
    }
    sums[id] = sum;
    wrong[id] = sum != from * 1000000 * ROUNDS + (long)ROUNDS * (ROUNDS - 1) / 2;
}

static long report_all(void)
{
    return report_threads("ring", sums, " summed", wrong, " wrong");
}
