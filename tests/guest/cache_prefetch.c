/* A freestanding big-endian program for the data prefetch engine: it sweeps 64 KB twice with
   8-byte loads 128 bytes apart (the hardware detects the sweep as streams), then describes a
   stream with a dcbt stream form (TH 8 with the start bit, stream id 0) and loads along it. Each
   part runs between a statistics reset (code 37) and a report (code 36, r4 = 0); then the sum is
   printed and the run stops (code 31). */
#include "support_calls.h"

static volatile unsigned long swept[64 * 1024 / 8] __attribute__((aligned(4096)));
static volatile unsigned long described[4 * 1024 / 8] __attribute__((aligned(4096)));

static void statistics(long code)
{
    __asm__ volatile("sync" ::: "memory");
    sim(code, 0, 0, 0, 0);
}

void _start(void)
{
    unsigned long sum = 0;
    for (int pass = 0; pass < 2; pass++) {
        statistics(37);
        for (int i = 0; i < 64 * 1024 / 8; i += 16)
            sum += swept[i];
        statistics(36);
    }
    statistics(37);
    /* Operand address: the stream's first line, plus 0x20 (start now); its low 4 bits (0) name
       stream 0 and bit 6 (0) makes it ascending. */
    __asm__ volatile("dcbt 0,%0,8" ::"r"((unsigned long)described + 0x20) : "memory");
    for (int i = 0; i < 4 * 1024 / 8; i += 16)
        sum += described[i];
    statistics(36);
    print_number("sum ", (long)sum);
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}
