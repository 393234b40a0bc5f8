/* Many mode requests while the program runs: ROUNDS rounds of a little work (some ten thousand
   instructions), each ending at a mode point, the Tcl command "mode_point" evaluated for the program
   through the support call (code 86; where no such command is defined it fails and changes nothing
   but r3). Prints a hash of the work and exits with status 0. Freestanding, write and exit through
   "sc". */
#include "system_call.h"

#ifndef ROUNDS
#define ROUNDS 64
#endif

static void mode_point(void)
{
    static const char command[] = "mode_point";
    register long r3 __asm__("r3") = 86;
    register long r4 __asm__("r4") = (long)command;
    register long r5 __asm__("r5") = sizeof command - 1;
    __asm__ volatile(".long 0x000EAEB0" : "+r"(r3) : "r"(r4), "r"(r5) : "memory", "cr0");
}

static unsigned long values[256];

void _start(void)
{
    unsigned long hash = 14695981039346656037ul;
    for (int round = 0; round < ROUNDS; round++) {
        for (int i = 0; i < 1000; i++) {
            unsigned long *slot = &values[(i * 7 + round) & 255];
            *slot = *slot * 31 + (unsigned long)i + hash;
            hash = (hash ^ *slot) * 1099511628211ul;
        }
        mode_point();
    }
    char text[] = "mode_flips: 0000000000000000\n";
    for (int i = 0; i < 16; i++)
        text[12 + 15 - i] = "0123456789abcdef"[(hash >> (4 * i)) & 15];
    syscall3(4, 1, (long)text, sizeof text - 1);
    syscall3(1, 0, 0, 0);
    for (;;) {
    }
}
