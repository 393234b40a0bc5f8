/* A freestanding big-endian program of timing experiments on the caches, chosen by its arguments
   ("setargs"); each prints a line "WORD KEY C..." with its figures C in simulated cycles of its
   core (support code 127) times 100:

   chase STRIDE LOADS SIZE...  for each SIZE, a chain of pointers STRIDE bytes apart over SIZE
                               bytes, walked once to warm it and then for LOADS dependent loads:
                               "chase SIZE C" with C the cycles per load × 100.
   set STRIDE N LOADS          the same chain over N lines STRIDE bytes apart (one set of a cache
                               whose way is STRIDE bytes), with the statistics reset before the
                               timed walk and reported after it (code 37, code 36):
                               "set N C".
   seq SIZE                    one independent 8-byte load per 128-byte line over SIZE bytes never
                               touched before: "seq SIZE C" with C the cycles per line × 100.
   rmw ITER                    ITER load-add-store turns on one counter (thread 0 alone), between
                               a statistics reset and a report: "rmw ITER C" with C the cycles
                               per turn × 100.
   share KIND ITER             thread 0 and the thread started at "secondary" (0x11000000, by the
                               script's start_thread) each make ITER load-add-store turns on a
                               counter of their own, both in one line (KIND "same") or in lines of
                               their own ("apart"), or only the secondary thread works ("one1"):
                               "share KIND T0 T1" with each thread's cycles per turn × 100 (T0 is
                               0 for "one1").
   handoff ITER                thread 0 and the thread started at "secondary" hand one word (a
                               line of its own) back and forth: each waits until the word names
                               it, then names the other, ITER times each, between a statistics
                               reset and a report: "handoff ITER C" with C thread 0's cycles a
                               round trip (two hand-offs) × 100.

   Every experiment ends with a report with the configuration (code 36, r4 = 2) when its last
   argument is "config"; the run stops with code 31. Without arguments it walks a ring of 512 lines
   and makes 1,000 load-add-store turns, printing where the walk ended and the count: the same in
   every engine. */
#include "support_calls.h"

#define LINE 128
#define AREA (4 * 1024 * 1024)

static char area[AREA] __attribute__((aligned(4096)));

/* The shared part of "share": the secondary thread waits for "go", works on counter "which"
   (apart: a line of its own), stores its cycles and sets "done". */
static struct {
    volatile long go, iterations, which, done, cycles, handoff;
} control __attribute__((aligned(LINE)));
/* The word "handoff" hands back and forth: 0 thread 0's turn, 1 the secondary thread's. */
static volatile long baton __attribute__((aligned(LINE)));
static volatile long counters[2 * LINE / 8] __attribute__((aligned(LINE)));
long secondary_stack[1024] __attribute__((aligned(16)));

static long cycles(void)
{
    return sim(127, 0, 0, 0, 0);
}

static void statistics(long code)
{
    __asm__ volatile("sync" ::: "memory");
    sim(code, 0, 0, 0, 0);
}

static void print3(const char *label, long a, long b, long c, int count)
{
    char text[96];
    int n = 0;
    while (label[n]) {
        text[n] = label[n];
        n++;
    }
    long values[3] = {a, b, c};
    for (int v = 0; v < count; v++) {
        text[n++] = ' ';
        n = put_number(text, n, values[v]);
    }
    text[n++] = '\n';
    text[n] = 0;
    print(text);
}

/* A ring of pointers: element i at i × stride points to element i + 1, the last to the first. */
static void **ring(long stride, long elements)
{
    for (long i = 0; i < elements; i++)
        *(void **)(area + i * stride) = area + ((i + 1) % elements) * stride;
    return (void **)area;
}

static void **walk(void **p, long loads)
{
    for (long i = 0; i < loads; i++)
        p = (void **)*p;
    return p;
}

static void *volatile sink;

static long timed_walk(long stride, long elements, long loads, int report)
{
    void **p = walk(ring(stride, elements), elements);
    if (report) statistics(37);
    long start = cycles();
    p = walk(p, loads);
    long spent = cycles() - start;
    if (report) statistics(36);
    sink = p;
    return spent * 100 / loads;
}

static long sweep(long size)
{
    volatile long *words = (volatile long *)area;
    long sum = 0;
    long start = cycles();
    for (long i = 0; i < size / 8; i += LINE / 8)
        sum += words[i];
    long spent = cycles() - start;
    sink = (void *)sum;
    return spent * 100 / (size / LINE);
}

static long turns(volatile long *counter, long iterations)
{
    long start = cycles();
    for (long i = 0; i < iterations; i++)
        *counter = *counter + 1;
    return (cycles() - start) * 100 / iterations;
}

void secondary_main(void)
{
    while (!control.go)
        ;
    if (control.handoff) {
        for (long i = 0; i < control.iterations; i++) {
            while (baton != 1)
                ;
            baton = 0;
        }
    } else {
        control.cycles = turns(&counters[control.which], control.iterations);
    }
    __asm__ volatile("sync" ::: "memory");
    control.done = 1;
    for (;;)
        ;
}

/* The secondary thread's entry at a fixed address: its own stack, then secondary_main through
   its function descriptor (entry and TOC). */
__asm__(".section \".secondary\",\"ax\"\n"
        "    lis 11,secondary_main@ha\n"
        "    addi 11,11,secondary_main@l\n"
        "    ld 2,8(11)\n"
        "    ld 0,0(11)\n"
        "    mtctr 0\n"
        "    lis 1,secondary_stack@ha\n"
        "    addi 1,1,secondary_stack@l\n"
        "    addi 1,1,8192-128\n"
        "    bctrl\n"
        "    b .\n"
        ".text\n");

static long share(const char *kind, long iterations)
{
    int apart = same(kind, "apart"), only_secondary = same(kind, "one1");
    control.iterations = iterations;
    control.which = apart ? LINE / 8 : 1;
    __asm__ volatile("sync" ::: "memory");
    control.go = 1;
    long own = only_secondary ? 0 : turns(&counters[0], iterations);
    while (!control.done)
        ;
    return own;
}

static long handoff(long iterations)
{
    control.iterations = iterations;
    control.handoff = 1;
    statistics(37);
    control.go = 1;
    long start = cycles();
    for (long i = 0; i < iterations; i++) {
        baton = 1;
        while (baton != 0)
            ;
    }
    long spent = cycles() - start;
    statistics(36);
    while (!control.done)
        ;
    return spent * 100 / iterations;
}

void _start(long argc, char **argv)
{
    if (argc < 2) {
        void **end = walk(ring(LINE, 512), 10000);
        turns(&counters[0], 1000);
        print3("ring at", (long)((char *)end - area) / LINE, counters[0], 0, 2);
        sim(31, 0, 0, 0, 0);
    }
    const char *what = argv[1];
    int config = same(argv[argc - 1], "config");
    if (config) argc--;
    if (same(what, "chase") && argc >= 5) {
        long stride = number(argv[2]), loads = number(argv[3]);
        for (int i = 4; i < argc; i++) {
            long size = number(argv[i]);
            print3("chase", size, timed_walk(stride, size / stride, loads, 0), 0, 2);
        }
    } else if (same(what, "set") && argc >= 5) {
        long n = number(argv[3]);
        long per_load = timed_walk(number(argv[2]), n, number(argv[4]), 1);
        print3("set", n, per_load, 0, 2);
    } else if (same(what, "seq") && argc >= 3) {
        long size = number(argv[2]);
        if (size > AREA) size = AREA;
        print3("seq", size, sweep(size), 0, 2);
    } else if (same(what, "rmw") && argc >= 3) {
        statistics(37);
        long iterations = number(argv[2]);
        long per_turn = turns(&counters[0], iterations);
        statistics(36);
        print3("rmw", iterations, per_turn, 0, 2);
    } else if (same(what, "share") && argc >= 4) {
        long own = share(argv[2], number(argv[3]));
        char label[16] = "share ";
        for (int i = 0; argv[2][i] && i < 8; i++)
            label[6 + i] = argv[2][i];
        print3(label, own, control.cycles, 0, 2);
    } else if (same(what, "handoff") && argc >= 3) {
        long iterations = number(argv[2]);
        print3("handoff", iterations, handoff(iterations), 0, 2);
    } else {
        print("cache_timing: bad arguments\n");
    }
    if (config) sim(36, 2, 0, 0, 0);
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}
