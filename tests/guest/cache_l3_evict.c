/* A freestanding big-endian program whose working set overflows the L3: a 2 MB array, more than
   an L2 of 256 KB and an L3 of 1 MB together, is written, then takes 131072 increments at words
   drawn at random (a fixed linear congruential sequence), so that lines are served by the L2, by
   the L3 and by memory, and dirty lines pass from the L2 into the L3 and leave the L3 again by
   castout to memory. Statistics are reset (code 37) before the increments and reported (code 36,
   r4 = 0) after them; then the array is read back: "wrong" is 0 when it holds the initial values
   plus exactly the increments made, and a checksum of the array is printed. The run stops with
   code 31. */
#include "support_calls.h"

#define ARRAY (2 * 1024 * 1024)
#define WORDS (ARRAY / 8)
#define UPDATES 131072
static unsigned long array[WORDS] __attribute__((aligned(128)));

static void statistics(long code)
{
    __asm__ volatile("sync" ::: "memory");
    sim(code, 0, 0, 0, 0);
}

static unsigned long initial(unsigned long i)
{
    return i * 0x9E3779B97F4A7C15ul + 7;
}

void _start(void)
{
    for (unsigned long i = 0; i < WORDS; i++)
        array[i] = initial(i);
    statistics(37);
    unsigned long x = 12345;
    for (long n = 0; n < UPDATES; n++) {
        x = x * 6364136223846793005ul + 1442695040888963407ul;
        array[(x >> 33) % WORDS] += 1;
    }
    statistics(36);
    unsigned long added = 0, sum = 0;
    for (unsigned long i = 0; i < WORDS; i++) {
        added += array[i] - initial(i);
        sum = (sum << 1 | sum >> 63) ^ array[i];
    }
    print_number("wrong ", (long)(added - UPDATES));
    print_number("checksum ", (long)(sum & 0x7FFFFFFFFFFFFFFFul));
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}
