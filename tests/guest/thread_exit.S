/* The exit of one of four threads while the others wait (standalone; write and exit through "sc").
   Thread 0 enters at _start; the script starts threads 1 to 3 at "secondary" (0x10100000). Each
   thread adds 1 to a shared counter with lwarx/stwcx. and waits until all four have; then thread
   EXITER (its number from PIR) exits with status 40 + EXITER, and the others loop in priority nops.
   Thread 0 keeps 7 in r3 meanwhile, so that its GPR3 is not the status. */
#include "stats_calls.h"

    ENTRY

    .data
    .align 7
counter:
    .long 0

    .section ".secondary", "ax"
    .align 2
secondary:
    b       .L.start

    .text
    .align 2
.L.start:
    ATOMIC_INC(counter)
    WAIT_FOR(counter, 4)
    li      3, 7
    mfspr   9, 1023
    andi.   9, 9, 3
    cmpwi   9, EXITER
    bne     1f
    li      0, 1
    addi    3, 9, 40
    sc
1:  or      1, 1, 1
    b       1b
