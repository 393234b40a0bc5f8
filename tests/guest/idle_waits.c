/* THREADS threads that all poll a word nobody writes (a load, a compare and a branch back): they
   wait for ever, as threads waiting for an interrupt do. It never ends. */
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

static volatile long never[16] __attribute__((aligned(128)));

static void run_thread(long id)
{
    (void)id;
    while (never[0] == 0)
        __asm__ volatile("" ::: "memory");
}

static long report_all(void)
{
    return 0;
}
