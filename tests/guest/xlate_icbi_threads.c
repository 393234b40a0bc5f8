/* icbi on the code being run, in each of THREADS hardware threads (1 to 4). Every round a thread
   invalidates the instruction-cache block of the line it is running (icbi, isync), calls a routine
   of its own ("li 3,K; blr" in a page of its own) and checks that it returns the K it last stored;
   every REWRITE_EVERY-th round (64; 0: never) it stores a new K with the architected sequence
   (store, dcbst, sync, icbi, sync, isync). Thread 0 prints each thread's rounds and the calls that
   returned another K, and exits with their sum. THREADS, ROUNDS and REWRITE_EVERY come from -D. */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 2000
#endif
#ifndef REWRITE_EVERY
#define REWRITE_EVERY 64
#endif

static unsigned int routines[THREADS][1024] __attribute__((aligned(4096)));
static long wrong[THREADS], rounds_run[THREADS];

/* Invalidates the block of the line this code runs in. */
static void icbi_running_line(void)
{
    unsigned long here;
    __asm__ volatile("bl 1f\n"
                     "1:\tmflr %0\n\t"
                     "icbi 0,%0\n\t"
                     "isync"
                     : "=r"(here)
                     :
                     : "lr", "memory");
}

static void run_thread(long id)
{
    unsigned int *routine = routines[id];
    routine[1] = BLR;
    rewrite_code(&routine[0], LI_R3(0));
    long k = 0, bad = 0, r;
    for (r = 1; r <= ROUNDS; r++) {
        icbi_running_line();
        if (REWRITE_EVERY && r % REWRITE_EVERY == 0) {
            k = (r + id) & 0x3FFF; /* li takes 16 bits */
            rewrite_code(&routine[0], LI_R3(k));
        }
        bad += call_code(routine) != k;
    }
    wrong[id] = bad;
    rounds_run[id] = r - 1;
}

static long report_all(void)
{
    return report_threads("icbi", rounds_run, " rounds", wrong, " calls returned another K");
}
