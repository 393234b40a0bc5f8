/* A store, then a loop of GAP turns, then a load of the stored word, printed in hex (big-endian,
   standalone): a script test stops the run just after the store (the sixth instruction) and writes
   the word from outside before the run goes on; the load must find what it wrote. */
#include "stats_calls.h"
#define GAP 300

    ENTRY

    .data
    .align 3
word:
    .long 0
text:
    .ascii "word: 00000000\n"
text_end:

    .text
    .align 2
.L.start:
    lis 9, word@ha
    addi 9, 9, word@l
    LOAD_CONST(10, 0x11223344)
    li 11, GAP
    stw 10, 0(9)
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
