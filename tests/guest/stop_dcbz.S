/* A store of 0x55667788 to the second word of a cache block whose first word holds 0x11223344,
   right before a dcbz of the block (the two commit together and wait in CYCLE's store queue
   together), then a loop of GAP turns, then loads of both words, printed in hex (big-endian,
   standalone): a script test stops the run just after the dcbz (the eighth instruction), reads
   the first word (zero) and may write it from outside before the run goes on; the loads must find
   what memory held at the stop or what the command wrote, and the second word zero (the dcbz came
   after the store). */
#include "stats_calls.h"
#define GAP 300

    ENTRY

    .data
    .align 7
block:
    .long 0x11223344
    .space 124
text:
    .ascii "words: 00000000 00000000\n"
text_end:

    .text
    .align 2
.L.start:
    lis 9, block@ha
    addi 9, 9, block@l
    lis 8, 0x5566
    ori 8, 8, 0x7788
    li 11, GAP
    li 10, 0
    stw 8, 4(9)
    dcbz 10, 9
    mtctr 11
1:  addi 12, 12, 1
    bdnz 1b
    lwz 4, 0(9)
    lis 5, (text + 7)@ha
    addi 5, 5, (text + 7)@l
    bl hex8
    lwz 4, 4(9)
    lis 5, (text + 16)@ha
    addi 5, 5, (text + 16)@l
    bl hex8
    WRITE(text)
    EXIT

    HEX8_ROUTINE
