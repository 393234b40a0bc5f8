/* A freestanding big-endian program that loads 64 lines of 128 bytes (8 KB, well inside the L1 data
   cache) in a scattered order (line 17 * i mod 64, which no stream prefetch follows), stops the run
   (support code 31), loads the same lines again in the same order and exits with status 0: the
   script switches modes at the stop and counts where the second pass's loads were served. */
#include "support_calls.h"
#include "system_call.h"

static volatile unsigned long lines[64 * 16] __attribute__((aligned(128)));

void _start(void)
{
    unsigned long sum = 0;
    for (int pass = 0; pass < 2; pass++) {
        for (unsigned long i = 0; i < 64; i++)
            sum += lines[16 * ((i * 17) % 64)];
        if (pass == 0) sim(31, 0, 0, 0, 0);
    }
    syscall3(1, (long)(sum & 1), 0, 0);
    for (;;) {
    }
}
