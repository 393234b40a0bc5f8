/* A freestanding big-endian program of pointer chases for the caches' known answers, chosen by its
   arguments ("setargs"); each prints "WORD SIZE C" with C the simulated cycles of its core (support
   code 127) a load × 100. The chain over SIZE bytes (a power of two) holds one pointer every STRIDE
   bytes, element i pointing to element 5i + 1 modulo the count: one cycle through all of them
   without a fixed stride.

   chase STRIDE LOADS SIZE      the chain written and walked once, then LOADS timed loads:
                                "chase SIZE C".
   modechase STRIDE LOADS SIZE  the chain written, a stop (the Tcl command "simstop", so that the
                                script can change the mode), the chain walked once, a stop, a
                                statistics reset (code 37), LOADS timed loads and a report
                                (code 36): "modechase SIZE C".

   Without arguments it walks a chain over 64 KB for 10,000 steps and prints where the walk ended,
   the same in every engine. The run stops with code 31. */
#include "support_calls.h"

#define AREA (4 * 1024 * 1024)

static char area[AREA] __attribute__((aligned(4096)));
static void *volatile sink;

static void **chain(long stride, long elements)
{
    for (long i = 0; i < elements; i++)
        *(void **)(area + i * stride) = area + ((5 * i + 1) & (elements - 1)) * stride;
    return (void **)area;
}

static void **walk(void **p, long loads)
{
    for (long i = 0; i < loads; i++)
        p = (void **)*p;
    return p;
}

static void stop(void)
{
    static const char command[] = "simstop";
    sim(86, (long)command, sizeof command - 1, 0, 0);
}

static void report(const char *word, long size, long per_load)
{
    char text[64];
    int n = 0;
    while (word[n]) {
        text[n] = word[n];
        n++;
    }
    text[n++] = ' ';
    n = put_number(text, n, size);
    text[n++] = ' ';
    n = put_number(text, n, per_load);
    text[n++] = '\n';
    text[n] = 0;
    print(text);
}

void _start(long argc, char **argv)
{
    if (argc >= 5) {
        long stride = number(argv[2]), loads = number(argv[3]), size = number(argv[4]);
        if (size > AREA) size = AREA;
        int modes = same(argv[1], "modechase");
        void **p = chain(stride, size / stride);
        if (modes) stop();
        p = walk(p, size / stride);
        if (modes) {
            stop();
            sim(37, 0, 0, 0, 0);
        }
        long start = sim(127, 0, 0, 0, 0);
        p = walk(p, loads);
        long spent = sim(127, 0, 0, 0, 0) - start;
        if (modes) sim(36, 0, 0, 0, 0);
        sink = p;
        report(modes ? "modechase" : "chase", size, spent * 100 / loads);
    } else {
        /* Without arguments, what every engine gives alike: where 10,000 steps over 64 KB end. */
        void **end = walk(chain(128, 512), 10000);
        report("chase ends at", 65536, (long)((char *)end - area) / 128);
    }
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}
