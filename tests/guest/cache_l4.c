/* A freestanding big-endian program for the L4 on the bus. It writes a 2 MB array (dirtying every
   line; far more than a 256 KB L2 and a 512 KB L3, less than the L4), so that the L3's dirty
   victims are cast out into the L4. Then it reads the first megabyte back between a statistics
   reset (code 37) and a report (code 36, r4 = 0): those lines left the L2 and L3 long ago and are
   served by the L4. It checks every word, prints the count of wrong words and a checksum and stops
   (code 31) with the array's address in r4. */
#include "support_calls.h"

#define ARRAY (2 * 1024 * 1024)
#define REREAD (1024 * 1024)
static unsigned long array[ARRAY / 8] __attribute__((aligned(128)));

static void statistics(long code, long flags)
{
    __asm__ volatile("sync" ::: "memory");
    sim(code, flags, 0, 0, 0);
}

void _start(void)
{
    unsigned long sum = 0;
    for (unsigned long i = 0; i < ARRAY / 8; i++)
        array[i] = i * 0x9E3779B97F4A7C15ul + 3;
    statistics(37, 0);
    for (unsigned long i = 0; i < REREAD / 8; i += 16)
        sum += array[i];
    statistics(36, 0);
    long wrong = 0;
    for (unsigned long i = 0; i < ARRAY / 8; i++) {
        if (array[i] != i * 0x9E3779B97F4A7C15ul + 3) wrong++;
        sum = (sum << 1 | sum >> 63) ^ array[i];
    }
    print_number("wrong ", wrong);
    print_number("checksum ", (long)(sum & 0x7FFFFFFFFFFFFFFFul));
    sim(31, (long)array, 0, 0, 0);
    for (;;)
        ;
}
