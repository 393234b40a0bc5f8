/* Single-producer/single-consumer rings handed across engine switches: THREADS / 2 rings of 16
   messages, thread 2k writing MESSAGES messages into ring k (value, its hash and the sender,
   lwsync, head raised once the reader's tail leaves room) and thread 2k + 1 reading them (head,
   lwsync, the message, lwsync, tail raised). Built without optimisation, so that every local
   lives on its thread's stack: each message also makes a dozen stores and loads of the threads'
   own, and a store lost, left behind or replayed at a switch shows as a wrong message, a wrong
   count or a thread that never ends. Thread 0 prints one line and exits with the number of wrong
   messages. THREADS and MESSAGES come from -D; with -DPRIORITY_HINTS a writer that waits for room
   lowers its priority meanwhile (or 1,1,1 in its wait loop) and takes the normal priority back
   when there is room (or 2,2,2). */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef MESSAGES
#define MESSAGES 2000
#endif
#define RING 16
#define RINGS (THREADS / 2)

struct entry {
    volatile long value, hash, sender;
};
struct ring {
    volatile long head, tail;
    struct entry slots[RING];
};
static struct ring rings[RINGS];
static long received[THREADS], wrong[THREADS];

static long hash_of(long v)
{
    return (v * 0x9E3779B97F4A7C15L) ^ (v >> 7);
}

static void run_thread(long id)
{
    struct ring *r = &rings[id / 2];
    if ((id & 1) == 0) {
        for (long i = 0; i < MESSAGES; i++) {
            while (i - r->tail >= RING)
                __asm__ volatile(WAIT_HINT ::: "memory");
            __asm__ volatile(DONE_HINT ::: "memory");
            __asm__ volatile("lwsync" ::: "memory");
            struct entry *e = &r->slots[i % RING];
            long v = (id << 32) + i * 7 + 1;
            e->value = v;
            e->hash = hash_of(v);
            e->sender = id;
            __asm__ volatile("lwsync" ::: "memory");
            r->head = i + 1;
        }
        return;
    }
    long writer = id - 1, bad = 0;
    for (long i = 0; i < MESSAGES; i++) {
        while (r->head <= i)
            __asm__ volatile("" ::: "memory");
        __asm__ volatile("lwsync" ::: "memory");
        struct entry *e = &r->slots[i % RING];
        long v = e->value, h = e->hash, s = e->sender;
        bad += v != (writer << 32) + i * 7 + 1 || h != hash_of(v) || s != writer;
        __asm__ volatile("lwsync" ::: "memory");
        r->tail = i + 1;
        received[id]++;
    }
    wrong[id] = bad;
}

static long report_all(void)
{
    long total = 0, bad = 0;
    for (int id = 1; id < THREADS; id += 2) {
        total += received[id];
        bad += wrong[id];
    }
    return report_sums("rings", total, " messages received", bad, " wrong");
}
