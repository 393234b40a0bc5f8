/* Anonymous mappings asked for by THREADS hardware threads at once (1 to 4). Each thread maps
   ROUNDS blocks of two pages with mmap, checks that a block is page-aligned, apart from its block
   of the round before (still mapped then) and reads as zeros, fills it with words of its own, reads
   them back and unmaps the block before it (whose pages a later block may get again, cleared).
   Thread 0 prints each thread's count of blocks and of the ones that were not as they should be,
   and exits with the sum of the latter. THREADS and ROUNDS come from -D. */
#include "system_call_outcome.h"
#define EVERY_THREAD_RUNS
#include "xlate_threads.h"

#ifndef ROUNDS
#define ROUNDS 100
#endif
#define BLOCK 8192
#define WORDS (BLOCK / sizeof(long))

static long bad_blocks[THREADS], blocks[THREADS];

static void run_thread(long id)
{
    long bad = 0, previous = 0;
    for (long r = 0; r < ROUNDS; r++) {
        /* PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS */
        long address = call6(90, 0, BLOCK, 3, 0x22, -1, 0).r3;
        volatile long *block = (volatile long *)address;
        int ok = address > 0 && (address & 4095) == 0 &&
                 (previous == 0 || address >= previous + BLOCK || address + BLOCK <= previous);
        if (ok) {
            for (unsigned long i = 0; i < WORDS; i += 61)
                ok &= block[i] == 0;
            for (unsigned long i = 0; i < WORDS; i += 61)
                block[i] = id * 1000003 + r * 61 + (long)i;
            for (unsigned long i = 0; i < WORDS; i += 61)
                ok &= block[i] == id * 1000003 + r * 61 + (long)i;
            if (previous) syscall3(91, previous, BLOCK, 0);
            previous = address;
        }
        bad += !ok;
    }
    if (previous) syscall3(91, previous, BLOCK, 0);
    bad_blocks[id] = bad;
    blocks[id] = ROUNDS;
}

static long report_all(void)
{
    return report_threads("mmap", blocks, " blocks", bad_blocks, " not as mapped");
}
