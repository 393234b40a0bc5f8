/* Four SMT threads each count the odd values of CTR as it counts down from ROUNDS (8192) to 1,
   through the carry: andi. takes the low bit of CTR, addic sets XER[CA] when it is 1, subfe turns
   CA into 0 or 1, and add sums it in r20, which ends at ROUNDS / 2 on every thread. Thread 0 enters
   at _start; the script starts the others at "secondary" (0x10100000). Each thread parks in a
   branch to self, CTR 0, when done; the program never exits. */
#include "stats_calls.h"
#ifndef ROUNDS
#define ROUNDS 8192
#endif

    ENTRY

    .section ".secondary", "ax"
    .align 2
secondary:
    b       .L.start

    .text
    .align 2
.L.start:
    li      20, 0
    li      6, ROUNDS
    mtctr   6
1:  mfctr   5
    andi.   5, 5, 1
    addic   4, 5, -1
    subfe   4, 4, 5
    add     20, 20, 4
    bdnz    1b
2:  b       2b
