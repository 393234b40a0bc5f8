/* A freestanding big-endian program that loads 8 consecutive 128-byte lines of a buffer, asks for
   the contents of the L1 data caches and L2 slices (code 170, r4 = 0x6, r5 = 0: no data) and
   stops the run (code 31). */
#include "support_calls.h"

static volatile unsigned long buffer[8 * 16] __attribute__((aligned(128)));

void _start(void)
{
    unsigned long sum = 0;
    for (int line = 0; line < 8; line++)
        sum += buffer[16 * line];
    sim(170, 0x6, 0, 0, 0);
    print_number("sum ", (long)sum);
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}
