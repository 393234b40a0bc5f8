/* A compute-bound freestanding program for the speed harness: a fixed amount of integer work (a
   linear congruential generator folded into a checksum), the checksum printed in hexadecimal
   through write, then exit. */
#include "system_call.h"

void _start(void)
{
    unsigned long x = 1, sum = 0;
    for (unsigned long i = 0; i < 2000000; i++) {
        x = x * 6364136223846793005ul + 1442695040888963407ul;
        sum ^= (x >> 17) + i;
    }
    char line[20];
    for (int i = 0; i < 16; i++)
        line[i] = "0123456789abcdef"[(sum >> (60 - 4 * i)) & 0xF];
    line[16] = '\n';
    syscall3(4, 1, (long)line, 17);
    for (;;)
        syscall3(234, 0, 0, 0);
}
