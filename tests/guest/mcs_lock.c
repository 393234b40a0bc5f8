/* An MCS queue lock taken by every one of THREADS threads ROUNDS times: a thread joins the queue
   by swapping its node into the tail (ldarx/stdcx.), waits on its own node's flag, and on release
   hands the lock to its successor or takes the tail back with a compare-and-swap. The critical
   section adds 1 to each of 16 shared doublewords. Thread 0 prints the first word and the count of
   words that are not THREADS x ROUNDS, and exits with that count. THREADS and ROUNDS come from -D;
   with -DPRIORITY_HINTS a waiter lowers its priority while it waits (or 1,1,1 in its wait loop)
   and takes the normal priority back once the lock is its (or 2,2,2). With -DCOUNT_OVERLAPS the
   critical section also notes its holder in a word of its own and counts the rounds that found
   another holder there on entry or at the end; thread 0 prints the count too and adds it to its
   exit status. With -DHANDED_ADDS the critical section also runs 8 vaddubm on a register of its
   own (a form translated code leaves to the interpreter). */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 4000
#endif
#define WORDS 16

struct qnode {
    struct qnode *volatile next;
    volatile long locked;
} __attribute__((aligned(128)));

static struct qnode nodes[THREADS];
static struct qnode *volatile tail __attribute__((aligned(128)));
static unsigned long shared[WORDS] __attribute__((aligned(128)));
#ifdef COUNT_OVERLAPS
static volatile long holder __attribute__((aligned(128)));
static long overlaps[THREADS] __attribute__((aligned(128)));
#endif

/* Stores node into the tail and returns what was there. */
static struct qnode *swap_tail(struct qnode *node)
{
    struct qnode *old;
    __asm__ volatile("1:\tldarx %0,0,%1\n\t"
                     "stdcx. %2,0,%1\n\t"
                     "bne- 1b"
                     : "=&r"(old)
                     : "r"(&tail), "r"(node)
                     : "cr0", "memory");
    return old;
}

/* Stores 0 into the tail if it still holds node: 1 when it did. */
static int release_tail(struct qnode *node)
{
    struct qnode *old;
    __asm__ volatile("1:\tldarx %0,0,%1\n\t"
                     "cmpd %0,%2\n\t"
                     "bne- 2f\n\t"
                     "stdcx. %3,0,%1\n\t"
                     "bne- 1b\n"
                     "2:"
                     : "=&r"(old)
                     : "r"(&tail), "r"(node), "r"(0L)
                     : "cr0", "memory");
    return old == node;
}

static void lock(struct qnode *me)
{
    me->next = 0;
    me->locked = 1;
    __asm__ volatile("lwsync" ::: "memory");
    struct qnode *pred = swap_tail(me);
    if (pred) {
        pred->next = me;
        while (me->locked)
            __asm__ volatile(WAIT_HINT ::: "memory");
        __asm__ volatile(DONE_HINT ::: "memory");
    }
    __asm__ volatile("isync" ::: "memory");
}

static void unlock(struct qnode *me)
{
    __asm__ volatile("lwsync" ::: "memory");
    if (!me->next) {
        if (release_tail(me)) return;
        while (!me->next)
            __asm__ volatile("" ::: "memory");
    }
    me->next->locked = 0;
}

static void run_thread(long id)
{
    struct qnode *me = &nodes[id];
    for (long r = 0; r < ROUNDS; r++) {
        lock(me);
#ifdef COUNT_OVERLAPS
        int overlap = holder != 0;
        holder = id + 1;
#endif
        for (int i = 0; i < WORDS; i++)
            shared[i] += 1;
#ifdef HANDED_ADDS
        for (int i = 0; i < 8; i++)
            __asm__ volatile("vaddubm 0,0,0" ::: "v0");
#endif
#ifdef COUNT_OVERLAPS
        overlap |= holder != id + 1;
        holder = 0;
        overlaps[id] += overlap;
#endif
        unlock(me);
    }
}

static long report_all(void)
{
    long wrong = 0;
    for (int i = 0; i < WORDS; i++)
        wrong += shared[i] != (unsigned long)THREADS * ROUNDS;
    char line[128], *at = put_text(line, "mcs: first word ");
    at = put_decimal(at, (long)shared[0]);
    at = put_text(at, ", ");
    at = put_decimal(at, wrong);
    at = put_text(at, " words wrong");
#ifdef COUNT_OVERLAPS
    long overlapped = 0;
    for (int id = 0; id < THREADS; id++)
        overlapped += overlaps[id];
    at = put_text(at, ", ");
    at = put_decimal(at, overlapped);
    at = put_text(at, " overlaps");
    wrong += overlapped;
#endif
    at = put_text(at, "\n");
    write_line(line, at);
    return wrong;
}
