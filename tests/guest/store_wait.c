/* Two threads handing a turn to each other ROUNDS times, each waiting in a loop that also stores
   (the translators' spin loops), so that what a hand-over costs shows in the counts. Without
   -DMAILBOX each thread waits for its turn word storing to a word of its own on every round (std,
   then ld, cmpdi, beq back); with -DMAILBOX thread 0 writes the round's number into thread 1's
   mailbox on every round of its wait for thread 1's answer, while thread 1 polls the mailbox (a
   load, a compare and a branch back). Each thread counts its turns and the rounds its waits went;
   thread 0 prints them and exits with the count of turns that went wrong. Two threads; with
   -DMAILBOX and more, thread 0 writes the mailbox until every other thread has answered in a word
   of its own. */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 20
#endif

static volatile long turn[2][16] __attribute__((aligned(128))); /* thread i's turn word: [i][0] */
static volatile long mark[2][16] __attribute__((aligned(128))); /* what thread i's wait stores */
static long turns[THREADS], rounds[THREADS], wrong[THREADS];

#ifndef MAILBOX
/* Waits until *word is not 0, storing 1 to *mine on every round; returns the rounds. */
static long wait_storing(volatile long *word, volatile long *mine)
{
    long value, n = 0;
    __asm__ volatile("1:\taddi %1,%1,1\n\t"
                     "std %3,0(%4)\n\t"
                     "ld %0,0(%2)\n\t"
                     "cmpdi %0,0\n\t"
                     "beq 1b"
                     : "=&r"(value), "+r"(n)
                     : "b"(word), "r"(1L), "b"(mine)
                     : "cr0", "memory");
    return n;
}

static void run_thread(long id)
{
    const long other = 1 - id;
    for (long r = 0; r < ROUNDS; r++) {
        if (id || r) rounds[id] += wait_storing(&turn[id][0], &mark[id][0]);
        turn[id][0] = 0;
        wrong[id] += turns[id] != r;
        turns[id]++;
        __asm__ volatile("lwsync" ::: "memory");
        turn[other][0] = 1;
    }
}
#else
static volatile long mailbox[16] __attribute__((aligned(128)));
static volatile long answer[16] __attribute__((aligned(128)));
#if THREADS > 2
/* Thread i's answer, a line of its own: [i][0]. */
static volatile long answers[THREADS][16] __attribute__((aligned(128)));

/* Whether every other thread has answered round r. */
static int all_answered(long r)
{
    for (long i = 1; i < THREADS; i++)
        if (answers[i][0] != r) return 0;
    return 1;
}
#endif

static void run_thread(long id)
{
    for (long r = 1; r <= ROUNDS; r++) {
        long value, n = 0;
#if THREADS > 2
        if (id == 0) {
            /* Writes r into the mailbox until every other thread has answered r. */
            do {
                mailbox[0] = r;
                n++;
            } while (!all_answered(r));
        } else {
            __asm__ volatile("1:\tld %0,0(%1)\n\t"
                             "cmpd %0,%2\n\t"
                             "bne 1b"
                             : "=&r"(value)
                             : "b"(&mailbox[0]), "r"(r)
                             : "cr0", "memory");
            answers[id][0] = r;
        }
        (void)answer;
#else
        if (id == 0) {
            /* Writes r into the mailbox until the answer is r. */
            __asm__ volatile("1:\taddi %1,%1,1\n\t"
                             "std %3,0(%4)\n\t"
                             "ld %0,0(%2)\n\t"
                             "cmpd %0,%3\n\t"
                             "bne 1b"
                             : "=&r"(value), "+r"(n)
                             : "b"(&answer[0]), "r"(r), "b"(&mailbox[0])
                             : "cr0", "memory");
        } else {
            /* Polls the mailbox until it holds r, then answers. */
            __asm__ volatile("1:\tld %0,0(%1)\n\t"
                             "cmpd %0,%2\n\t"
                             "bne 1b"
                             : "=&r"(value)
                             : "b"(&mailbox[0]), "r"(r)
                             : "cr0", "memory");
            answer[0] = r;
        }
#endif
        rounds[id] += n;
        turns[id]++;
    }
}
#endif

static long report_all(void)
{
    report_threads("store_wait", turns, " turns", wrong, " wrong");
    return report_threads("store_wait", rounds, " rounds waited", wrong, " wrong");
}
