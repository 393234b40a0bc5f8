/* Cache-inhibited loads (ldcix, hypervisor real mode) of a word in memory, each measured in a named
   statistics bucket through the simulator's Tcl (machine "m"), TURNS turns each:
   - "uncached": one ldcix a turn, its value added to r20;
   - "hidden": the same, and eight loads of lines in the L1 that depend on nothing of the turn.
   r20 ends as the sum of the loaded words (2 × TURNS × 0x1234). */
#include "stats_calls.h"
#define TURNS 200

    ENTRY

    .data
    BUCKET(uncached)
    BUCKET(hidden)
    .align 7
word:
    .quad 0x1234
    .align 7
lines:
    .space 4 * 128

    .text
    .align 2
.L.start:
    lis 8, word@ha
    addi 8, 8, word@l
    lis 9, lines@ha
    addi 9, 9, lines@l
    ld 11, 0(9)
    ld 11, 128(9)
    ld 11, 256(9)
    ld 11, 384(9)
    li 20, 0
    TCL(uncached_start)
    li 10, TURNS
    mtctr 10
    .align 5
1:  ldcix 5, 0, 8
    add 20, 20, 5
    bdnz 1b
    TCL(uncached_stop)
    TCL(hidden_start)
    li 10, TURNS
    mtctr 10
    .align 5
1:  ldcix 5, 0, 8
    ld 11, 0(9)
    ld 12, 128(9)
    ld 13, 256(9)
    ld 14, 384(9)
    ld 15, 8(9)
    ld 16, 136(9)
    ld 17, 264(9)
    ld 18, 392(9)
    add 20, 20, 5
    bdnz 1b
    TCL(hidden_stop)
    mr 3, 20
    EXIT
