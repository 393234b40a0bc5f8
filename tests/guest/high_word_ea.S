/* A load in 32-bit mode through a register whose high word is set, as a kernel does in real mode
   with its 0xC000... addresses before it sets MSR[SF]: the program clears MSR[SF], loads the
   doubleword "value" through its address with 0xC0000000 in the high word (the effective address
   is the low word), sets MSR[SF] again and prints "high_word_ea: 11223344 55667788" (the value's
   high and low words). The load is the first touch of its line, so a model with caches misses. */
#include "stats_calls.h"

    ENTRY

    .data
    .align 7
value:
    .quad 0x1122334455667788
line:
    .ascii "high_word_ea: 00000000 00000000\n"
line_end:

    .text
    .align 2
.L.start:
    lis     9, value@ha
    addi    9, 9, value@l
    lis     13, 0xC000
    sldi    13, 13, 32
    or      13, 13, 9
    mfmsr   20
    li      22, 1
    sldi    22, 22, 63
    andc    21, 20, 22
    mtmsrd  21
    isync
    ld      23, 0(13)
    mtmsrd  20
    isync
    lis     9, line@ha
    addi    9, 9, line@l
    srdi    4, 23, 32
    addi    5, 9, 14
    bl      hex8
    mr      4, 23
    addi    5, 9, 23
    bl      hex8
    WRITE(line)
    EXIT

    HEX8_ROUTINE
