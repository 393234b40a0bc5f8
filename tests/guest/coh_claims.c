/* A freestanding program of coherence experiments on lines that no other cache holds or that a
   second core only read, chosen by its arguments ("setargs"). Each prints "WORD KEY C" with C the
   simulated cycles of its core (support code 127) per line × 100, between a statistics reset
   (code 37) and a report (code 36) that cover the timed part alone:

   readstore N    loads one word of each of N lines never touched before, then stores to each of
                  them (a sync after every store, so that each store's way to the L2 is timed):
                  "readstore N C".
   store N        stores to each of N lines never touched before, a sync after each:
                  "store N C".
   dcbz N         a dcbz of each of N lines never touched before, a sync after each:
                  "dcbz N C".
   other KIND N   the thread started at "secondary" (0x11000000, by the script's start_thread)
                  loads (KIND "read") one word of each of N lines or stores (KIND "write")
                  0 to each of N lines; then this thread loads the N lines, each load's address
                  depending on the word the one before loaded: "other KIND C".

   The run stops with code 31. */
#include "support_calls.h"

#define LINE 128
#define AREA (1024 * 1024)

static char area[AREA] __attribute__((aligned(4096)));

static struct {
    volatile long go, lines, write, done;
} control __attribute__((aligned(LINE)));
long secondary_stack[1024] __attribute__((aligned(16)));

static long cycles(void)
{
    return sim(127, 0, 0, 0, 0);
}

static void sync_all(void)
{
    __asm__ volatile("sync" ::: "memory");
}

static void report(const char *word, const char *key, long value)
{
    char text[96];
    int n = 0;
    for (const char *p = word; *p; p++)
        text[n++] = *p;
    text[n++] = ' ';
    for (const char *p = key; *p && n < 60; p++)
        text[n++] = *p;
    text[n++] = ' ';
    n = put_number(text, n, value);
    text[n++] = '\n';
    text[n] = 0;
    print(text);
}

static long sum_lines(long lines)
{
    long sum = 0;
    for (long i = 0; i < lines; i++)
        sum += *(volatile long *)(area + i * LINE);
    return sum;
}

/* Dependent loads of the N lines: each address adds the word loaded before (0 in every line). */
static long chase_lines(long lines)
{
    long offset = 0;
    for (long i = 0; i < lines; i++)
        offset = *(volatile long *)(area + i * LINE + offset);
    return offset;
}

static void *volatile sink;

void secondary_main(void)
{
    while (!control.go)
        ;
    if (control.write) {
        for (long i = 0; i < control.lines; i++)
            *(volatile long *)(area + i * LINE) = 0;
    } else {
        sink = (void *)sum_lines(control.lines);
    }
    sync_all();
    control.done = 1;
    for (;;)
        ;
}

/* The secondary thread's entry at a fixed address: its own stack, then secondary_main (through its
   function descriptor under the first ABI, its global entry under the second). */
#if defined(_CALL_ELF) && _CALL_ELF == 2
__asm__(".section \".secondary\",\"ax\"\n"
        "    lis 12,secondary_main@ha\n"
        "    addi 12,12,secondary_main@l\n"
        "    mtctr 12\n"
        "    lis 1,secondary_stack@ha\n"
        "    addi 1,1,secondary_stack@l\n"
        "    addi 1,1,8192-128\n"
        "    bctrl\n"
        "    b .\n"
        ".text\n");
#else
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
#endif

void _start(long argc, char **argv)
{
    const char *what = argc >= 2 ? argv[1] : "";
    if ((same(what, "readstore") || same(what, "store")) && argc >= 3) {
        long lines = number(argv[2]);
        if (same(what, "readstore")) sink = (void *)sum_lines(lines);
        sync_all();
        sim(37, 0, 0, 0, 0);
        long start = cycles();
        for (long i = 0; i < lines; i++) {
            *(volatile long *)(area + i * LINE) = i;
            sync_all();
        }
        long spent = cycles() - start;
        sim(36, 0, 0, 0, 0);
        report(what, argv[2], spent * 100 / lines);
    } else if (same(what, "dcbz") && argc >= 3) {
        long lines = number(argv[2]);
        sync_all();
        sim(37, 0, 0, 0, 0);
        long start = cycles();
        for (long i = 0; i < lines; i++) {
            __asm__ volatile("dcbz 0,%0" ::"r"(area + i * LINE) : "memory");
            sync_all();
        }
        long spent = cycles() - start;
        sim(36, 0, 0, 0, 0);
        report("dcbz", argv[2], spent * 100 / lines);
    } else if (same(what, "other") && argc >= 4) {
        long lines = number(argv[3]);
        control.lines = lines;
        control.write = same(argv[2], "write");
        sync_all();
        control.go = 1;
        while (!control.done)
            ;
        sync_all();
        sim(37, 0, 0, 0, 0);
        long start = cycles();
        sink = (void *)chase_lines(lines);
        long spent = cycles() - start;
        sim(36, 0, 0, 0, 0);
        report("other", argv[2], spent * 100 / lines);
    } else {
        print("coh_claims: bad arguments\n");
    }
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}
