/* Code rewritten by one hardware thread while others run it. Thread 0 rewrites a routine's
   "li 3,K" (K = 1 .. ROUNDS) with the architected sequence (store, dcbst, sync, icbi, sync,
   isync); the other threads call the routine after an isync until thread 0 is done, and count the
   calls that return an older K than the same thread had seen before. Once thread 0 is done each
   calls once more, which must return the last K. Thread 0 prints the counts and exits with their
   sum (0: no call went back, every last call new). THREADS (2 to 4) and ROUNDS come from -D. */
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 3000
#endif

static unsigned int routine[1024] __attribute__((aligned(4096))) = {LI_R3(0), BLR};
static volatile int rounds; /* ROUNDS once thread 0 has rewritten for the last time */
static long went_back[THREADS], last_seen[THREADS];

void secondary_main(long id)
{
    long last = 0, back = 0;
    for (;;) {
        int finished = rounds;
        long k = call_code(routine);
        if (k < last)
            back++;
        else
            last = k;
        if (finished)
            break;
    }
    went_back[id] = back;
    last_seen[id] = last;
    thread_done();
}

void _start(void)
{
    for (long k = 1; k <= ROUNDS; k++)
        rewrite_code(&routine[0], LI_R3(k));
    __asm__ volatile("sync" ::: "memory");
    rounds = ROUNDS;
    wait_for_others();

    char line[160], *at = put_text(line, "rewrite: ");
    at = put_decimal(at, ROUNDS);
    at = put_text(at, " rounds; calls that went back:");
    long total = 0, stale_end = 0;
    for (int id = 1; id < THREADS; id++) {
        at = put_text(at, " ");
        at = put_decimal(at, went_back[id]);
        total += went_back[id];
        stale_end += last_seen[id] != ROUNDS;
    }
    at = put_text(at, stale_end ? "; last call stale\n" : "; last call new\n");
    write_line(line, at);
    exit_with(total + stale_end);
}
