/* The end of a two-thread program while the other thread waits at a low priority, standalone
   (write and exit through "sc"). Thread 0 enters at _start; the script starts thread 1 at
   "secondary" (0x10100000). Both threads add 1 to one counter ROUNDS times with lwarx/stwcx.;
   thread 1 then waits in a loop of "or 1,1,1" (the priority nop that lowers its priority), which
   the fixed-point lanes serve, as they serve the system calls. Thread 0 waits until both are
   done, stores to STORES lines that are still on their way to the caches when it prints
   "smt_exit: counter XXXXXXXX" (hex) and "smt_exit: thread 1 waits" with two write calls, and
   exits. */
#include "stats_calls.h"
#define ROUNDS 2000
#define STORES 16

    ENTRY

    .data
    .align 7
counter:
    .long 0
    .align 7
done:
    .long 0
    .align 7
lines:
    .space 128 * STORES
line:
    .ascii "smt_exit: counter 00000000\n"
line_end:
second:
    .ascii "smt_exit: thread 1 waits\n"
second_end:

    .section ".secondary", "ax"
    .align 2
secondary:
    bl      work
1:  or      1, 1, 1
    b       1b

    .text
    .align 2
.L.start:
    bl      work
    WAIT_FOR(done, 2)

    li      3, 0
    bl      stores
    lis     3, counter@ha
    lwz     4, counter@l(3)
    lis     9, line@ha
    addi    9, 9, line@l
    addi    5, 9, 18
    bl      hex8
    WRITE(line)
    li      3, 8
    bl      stores
    WRITE(second)
    li      3, 16
    bl      stores
    EXIT

    HEX8_ROUTINE

/* Stores to the STORES lines at offset r3 of each (r3, r4 and CTR change). */
stores:
    lis     4, lines@ha
    addi    4, 4, lines@l
    add     3, 3, 4
    li      4, STORES
    mtctr   4
1:  std     4, 0(3)
    addi    3, 3, 128
    bdnz    1b
    blr

/* ROUNDS increments of the counter, then one of "done". */
work:
    lis     3, counter@ha
    addi    3, 3, counter@l
    li      6, ROUNDS
    mtctr   6
1:  lwarx   4, 0, 3
    addi    4, 4, 1
    stwcx.  4, 0, 3
    bne-    1b
    bdnz    1b
    ATOMIC_INC(done)
    blr
