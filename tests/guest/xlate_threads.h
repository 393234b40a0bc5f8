/* What the several-thread programs xlate_*_threads share, freestanding, in either byte order.
   Thread 0 enters at _start; the script starts every other thread at "secondary" (the section
   ".secondary", linked at 0x10100000), which takes a number from 1 on, a stack of its own and
   calls secondary_main(number). A secondary thread counts itself done (thread_done) and then
   waits; thread 0 waits for them (wait_for_others), prints and exits. THREADS comes from -D. */
#ifndef QUARN_GUEST_XLATE_THREADS_H
#define QUARN_GUEST_XLATE_THREADS_H

#include "c_call.h"
#include "system_call.h"

#ifndef THREADS
#define THREADS 4
#endif
#define THREAD_STACK 16384

void secondary_main(long id);

int secondary_ticket;
static volatile int secondaries_done;
unsigned char secondary_stacks[THREADS][THREAD_STACK] __attribute__((aligned(16)));

__asm__(".section \".secondary\", \"ax\"\n"
        "\t.align 2\n"
        "secondary:\n"
        "\tlis 3, secondary_ticket@ha\n"
        "\taddi 3, 3, secondary_ticket@l\n"
        "1:\tlwarx 4, 0, 3\n"
        "\taddi 4, 4, 1\n"
        "\tstwcx. 4, 0, 3\n"
        "\tbne- 1b\n"
        "\tlis 5, secondary_stacks@ha\n"
        "\taddi 5, 5, secondary_stacks@l\n"
        "\taddi 6, 4, 1\n"
        "\tsldi 6, 6, 14\n" /* THREAD_STACK */
        "\tadd 1, 5, 6\n"
        "\taddi 1, 1, -256\n"
        "\tli 0, 0\n"
        "\tstd 0, 0(1)\n"
        "\tmr 3, 4\n"
        CALL_C_FUNCTION(secondary_main)
        "2:\tb 2b\n"
        "\t.text\n");

static void thread_done(void)
{
    int old;
    __asm__ volatile("sync\n"
                     "1:\tlwarx %0,0,%1\n\t"
                     "addi %0,%0,1\n\t"
                     "stwcx. %0,0,%1\n\t"
                     "bne- 1b"
                     : "=&r"(old)
                     : "r"(&secondaries_done)
                     : "cr0", "memory");
    for (;;)
        __asm__ volatile("" ::: "memory");
}

/* With -DWAIT_BOUND=N thread 0 looks at most N times, a loop that counts (no poll): a program
   whose others did not all end in time then reports their rounds short. */
static void wait_for_others(void)
{
#ifdef WAIT_BOUND
    for (unsigned long looks = 0; secondaries_done != THREADS - 1 && looks < WAIT_BOUND; looks++)
#else
    while (secondaries_done != THREADS - 1)
#endif
        __asm__ volatile("" ::: "memory");
    __asm__ volatile("isync" ::: "memory");
}

/* With -DSKIP_BARRIER=isync (or lwsync, sync) a wait looks at its word with look_over_barrier: a
   load, a compare and a branch over that barrier while the word is not the one wanted, inside the
   C loop that compares again and goes round. */
#ifdef SKIP_BARRIER
#define BARRIER_TEXT(word) #word
#define BARRIER_WORD(word) BARRIER_TEXT(word)
static inline int look_over_barrier(volatile int *word, int want)
{
    int seen;
    __asm__ volatile("lwz %0,0(%1)\n\t"
                     "cmpw %0,%2\n\t"
                     "bne- 1f\n\t" BARRIER_WORD(SKIP_BARRIER) "\n"
                     "1:"
                     : "=&r"(seen)
                     : "b"(word), "r"(want)
                     : "cr0", "memory");
    return seen;
}
#endif

/* Text for one line of output. */
static char *put_text(char *at, const char *s)
{
    while (*s)
        *at++ = *s++;
    return at;
}

static char *put_decimal(char *at, long value)
{
    char digits[24];
    int n = 0;
    if (value < 0) {
        *at++ = '-';
        value = -value;
    }
    do {
        digits[n++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (n)
        *at++ = digits[--n];
    return at;
}

static void write_line(const char *line, const char *end)
{
    syscall3(4, 1, (long)line, end - line);
}

/* One line for each thread, "WHAT: thread T: COUNT COUNTED, BAD WRONG"; returns the sum of BAD. */
static __attribute__((unused)) long report_threads(const char *what, const long *count, const char *counted,
                                                   const long *bad, const char *wrong)
{
    long total = 0;
    for (int id = 0; id < THREADS; id++) {
        char line[128], *at = put_text(line, what);
        at = put_text(at, ": thread ");
        at = put_decimal(at, id);
        at = put_text(at, ": ");
        at = put_decimal(at, count[id]);
        at = put_text(at, counted);
        at = put_text(at, ", ");
        at = put_decimal(at, bad[id]);
        at = put_text(at, wrong);
        at = put_text(at, "\n");
        write_line(line, at);
        total += bad[id];
    }
    return total;
}

/* One line for all threads, "WHAT: COUNT COUNTED, BAD WRONG"; returns BAD. */
static __attribute__((unused)) long report_sums(const char *what, long count, const char *counted, long bad,
                                                const char *wrong)
{
    char line[128], *at = put_text(line, what);
    at = put_text(at, ": ");
    at = put_decimal(at, count);
    at = put_text(at, counted);
    at = put_text(at, ", ");
    at = put_decimal(at, bad);
    at = put_text(at, wrong);
    at = put_text(at, "\n");
    write_line(line, at);
    return bad;
}

static void __attribute__((noreturn)) exit_with(long status)
{
    for (;;)
        syscall3(1, status, 0, 0);
}

/* Calls the code at code (an isync first) and returns its r3. */
static __attribute__((unused)) long call_code(unsigned int *code)
{
    register long r3 __asm__("r3");
    __asm__ volatile("isync\n\tmtctr %1\n\tbctrl" : "=r"(r3) : "r"(code) : "ctr", "lr", "memory");
    return r3;
}

/* Stores word at code and makes instruction fetch see it: dcbst, sync, icbi, sync, isync. */
static __attribute__((unused)) void rewrite_code(unsigned int *code, unsigned int word)
{
    *code = word;
    __asm__ volatile("dcbst 0,%0\n\tsync\n\ticbi 0,%0\n\tsync\n\tisync" : : "r"(code) : "memory");
}

/* A program whose threads all do the same work defines EVERY_THREAD_RUNS: each thread runs
   run_thread(number), then thread 0 waits for the others and exits with report_all()'s result. */
#ifdef EVERY_THREAD_RUNS
static void run_thread(long id);
static long report_all(void);

void secondary_main(long id)
{
    run_thread(id);
    thread_done();
}

void _start(void)
{
    run_thread(0);
    wait_for_others();
    exit_with(report_all());
}
#endif

/* What a waiting thread says of its priority with -DPRIORITY_HINTS: low while it waits (or 1,1,1
   in its wait loop), normal again when its wait is over (or 2,2,2); nothing without. */
#ifdef PRIORITY_HINTS
#define WAIT_HINT "or 1,1,1"
#define DONE_HINT "or 2,2,2"
#else
#define WAIT_HINT ""
#define DONE_HINT ""
#endif

#define LI_R3(n) (0x38600000u | ((n) & 0xFFFFu)) /* li 3,n */
#define BLR 0x4E800020u

#endif
