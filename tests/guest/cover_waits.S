/* Thread 0 works a known number of instructions and exits while thread 1 waits for ever, for the
   machine's cycles against each thread's instructions: thread 0 enters at _start and runs 3 + 2 x
   ROUNDS + 3 instructions (a loop of an add and a bdnz, then the exit system call); the script
   starts thread 1 at "secondary" (0x10100000), or leaves it off for a run of thread 0 alone.
   Thread 1 waits as WAIT says: 1 in a loop of "or 1,1,1" (the priority nop that lowers its
   priority) and a branch back, 2 in a branch to itself, 3 polling a word nobody writes (a load, a
   compare and a branch back: the translators' poll loop). Freestanding, standalone. */
#include "stats_calls.h"
#ifndef ROUNDS
#define ROUNDS 100000
#endif
#ifndef WAIT
#define WAIT 1
#endif

    ENTRY

    .data
    .align 7
never:
    .long 0

    .section ".secondary", "ax"
    .align 2
secondary:
#if WAIT == 1
1:  or      1, 1, 1
    b       1b
#elif WAIT == 2
    b       .
#else
    lis     9, never@ha
    addi    9, 9, never@l
1:  lwz     5, 0(9)
    cmpwi   5, 0
    beq     1b
    b       .
#endif

    .text
    .align 2
.L.start:
    LOAD_CONST(6, ROUNDS)
    mtctr   6
1:  addi    3, 3, 1
    bdnz    1b
    li      0, 1
    li      3, 0
    sc
