/* A freestanding big-endian program that asks for the statistics report with the configuration
   report (code 36, r4 bit 1) and stops the run (code 31). */
#include "support_calls.h"

void _start(void)
{
    sim(36, 2, 0, 0, 0);
    sim(31, 0, 0, 0, 0);
    for (;;)
        ;
}
