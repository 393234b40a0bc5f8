/* Register reads and writes of known counts for the register triggers (big-endian, standalone):
   50 turns of a loop that reads r10 four times (addi RA, add RA and RB, std RS) and writes it once
   with a new value, writes r11 and writes r12 with the same value 7 each turn; after the loop r12
   is written with 0. */
#include "stats_calls.h"
#define LOOPS 50

    ENTRY

    .text
    .align 2
.L.start:
    li 10, 0
    li 12, 0
    li 9, LOOPS
    mtctr 9
1:  addi 10, 10, 1
    add 11, 10, 10
    li 12, 7
    std 10, -16(1)
    bdnz 1b
    li 12, 0
    EXIT
