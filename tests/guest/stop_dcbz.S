/* A dcbz of the cache block that holds a word of 0x11223344, then a loop of GAP turns, then a load
   of the word, printed in hex (big-endian, standalone): a script test stops the run just after the
   dcbz (the fifth instruction), reads the word (zero) and may write it from outside before the run
   goes on; the load must find what memory held at the stop or what the command wrote. */
#include "stats_calls.h"
#define GAP 300

    ENTRY

    .data
    .align 7
block:
    .long 0x11223344
    .space 124
text:
    .ascii "word: 00000000\n"
text_end:

    .text
    .align 2
.L.start:
    lis 9, block@ha
    addi 9, 9, block@l
    li 11, GAP
    li 10, 0
    dcbz 10, 9
    mtctr 11
1:  addi 12, 12, 1
    bdnz 1b
    lwz 4, 0(9)
    lis 5, (text + 6)@ha
    addi 5, 5, (text + 6)@l
    bl hex8
    WRITE(text)
    EXIT

    HEX8_ROUTINE
