/* A freestanding big-endian program for the L3 victim cache. Part 1 sweeps 1 MB twice with 8-byte
   loads 128 bytes apart; the second pass runs between a statistics reset (code 37) and a report
   (code 36, r4 = 0), so that with a 256 KB L2 in front of the L3 its 8192 loads are all served by
   the L3. Part 2 writes a 4 MB array (far more than the L2) and reads it back, checking every word,
   and prints the count of wrong words and a checksum; the run then stops (code 31) with the
   array's address in r4. */
#include "support_calls.h"

#define SWEEP (1024 * 1024)
#define ARRAY (4 * 1024 * 1024)
static volatile unsigned long swept[SWEEP / 8] __attribute__((aligned(128)));
static unsigned long array[ARRAY / 8] __attribute__((aligned(128)));

static void statistics(long code)
{
    __asm__ volatile("sync" ::: "memory");
    sim(code, 0, 0, 0, 0);
}

void _start(void)
{
    unsigned long sum = 0;
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 1) statistics(37);
        for (unsigned long i = 0; i < SWEEP / 8; i += 16)
            sum += swept[i];
        if (pass == 1) statistics(36);
    }
    for (unsigned long i = 0; i < ARRAY / 8; i++)
        array[i] = i * 0x9E3779B97F4A7C15ul + 7;
    long wrong = 0;
    for (unsigned long i = 0; i < ARRAY / 8; i++) {
        if (array[i] != i * 0x9E3779B97F4A7C15ul + 7) wrong++;
        sum = (sum << 1 | sum >> 63) ^ array[i];
    }
    print_number("wrong ", wrong);
    print_number("checksum ", (long)(sum & 0x7FFFFFFFFFFFFFFFul));
    sim(31, (long)array, 0, 0, 0);
    for (;;)
        ;
}
