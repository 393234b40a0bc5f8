/* Two threads whose instruction counts their registers tell, for counts taken while translated
   passes of the other thread are in flight: thread 0 enters at _start, the script starts thread 1
   at "secondary" (0x10100000). Both go round a loop of 7 instructions: r3 counts the rounds, r4
   folds r3 in, and a load of a word that is already set, a compare and a branch back that is never
   taken poll it. Thread 1 goes round for ever, so that it has run 1 + 7 x (r3 - 1) + k instructions
   when its PC is k words past the loop's first (1 + 7 x r3 at the first); thread 0 goes round
   ROUNDS times (CTR) and ends the program with the exit system call after 4 + 7 x ROUNDS + 3. */
#include "stats_calls.h"
#ifndef ROUNDS
#define ROUNDS 50000
#endif

    ENTRY

    .data
    .align 7
set:
    .long 1

    .section ".secondary", "ax"
    .align 2
secondary:
    li      3, 0
1:  addi    3, 3, 1
    xor     4, 4, 3
    lis     9, set@ha
2:  lwz     5, set@l(9)
    cmpwi   5, 0
    beq     2b
    b       1b

    .text
    .align 2
.L.start:
    lis     6, ROUNDS@h
    ori     6, 6, ROUNDS@l
    mtctr   6
    li      3, 0
1:  addi    3, 3, 1
    xor     4, 4, 3
    lis     9, set@ha
2:  lwz     5, set@l(9)
    cmpwi   5, 0
    beq     2b
    bdnz    1b
    li      0, 1
    li      3, 0
    sc
