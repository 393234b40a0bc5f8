/* THREADS SMT threads meet at a barrier ROUNDS times, standalone (write and exit through "sc").
   Thread 0 enters at _start; the script starts every other thread at "secondary" (0x10100000).
   Each thread takes a number t with lwarx/stwcx.; in round k it writes k to its own line, meets
   the others (lwsync, an atomic arrival count, a spin with lwsync on the generation word, sync),
   reads the line of thread t + 1 (mod THREADS), which must hold k, and meets them again before
   the next round writes.
   The barrier orders the stores and loads only through lwsync and sync. Thread 0 waits until every
   thread is done and prints "smt_barrier: rounds XXXXXXXX errors XXXXXXXX" (hex; a line that
   held another value is an error); the other threads park in a branch to self. */
#include "stats_calls.h"
#ifndef ROUNDS
#define ROUNDS 40
#endif

    ENTRY

    .data
    .align 7
count:
    .long 0
    .align 7
generation:
    .long 0
    .align 7
done:
    .long 0
    .align 7
ticket:
    .long 0
    .align 7
errors:
    .space 8 * 16
    .align 7
slots:
    .space 128 * 16
line:
    .ascii "smt_barrier: rounds 00000000 errors 00000000\n"
line_end:

    .section ".secondary", "ax"
    .align 2
secondary:
    bl      work
1:  b       1b

    .text
    .align 2
.L.start:
    bl      work
    WAIT_FOR(done, THREADS)

    lis     9, line@ha
    addi    9, 9, line@l
    LOAD_CONST(4, ROUNDS)
    addi    5, 9, 20
    bl      hex8
    lis     3, errors@ha
    addi    3, 3, errors@l
    li      4, 0
    li      6, THREADS
    mtctr   6
2:  ld      7, 0(3)
    add     4, 4, 7
    addi    3, 3, 8
    bdnz    2b
    addi    5, 9, 36
    bl      hex8

    li      0, 4            /* write(1, line, length) */
    li      3, 1
    mr      4, 9
    li      5, line_end - line
    sc
    EXIT

    HEX8_ROUTINE

/* The barrier: r20 holds the generation the thread last saw (r3 to r5 change). */
barrier:
    lwsync
    lis     3, count@ha
    addi    3, 3, count@l
1:  lwarx   4, 0, 3
    addi    4, 4, 1
    stwcx.  4, 0, 3
    bne-    1b
    lis     5, generation@ha
    addi    5, 5, generation@l
    cmpwi   4, THREADS
    bne     3f
    li      4, 0            /* the last to arrive resets the count, then opens the barrier */
    stw     4, 0(3)
    lwsync
    addi    20, 20, 1
    stw     20, 0(5)
    b       4f
3:  lwsync                  /* the waiting threads keep barriers coming */
    lwz     4, 0(5)
    cmpw    4, 20
    beq     3b
    mr      20, 4
4:  sync
    blr

/* The work of one thread: r21 its number t, r22 its errors, r23 its own line, r24 the next
   thread's line, r26 the round. */
work:
    mflr    25
    lis     3, ticket@ha
    addi    3, 3, ticket@l
1:  lwarx   21, 0, 3
    addi    4, 21, 1
    stwcx.  4, 0, 3
    bne-    1b

    li      20, 0
    li      22, 0
    lis     23, slots@ha
    addi    23, 23, slots@l
    addi    7, 21, 1
    cmpwi   7, THREADS
    blt     2f
    li      7, 0
2:  sldi    7, 7, 7
    add     24, 23, 7
    sldi    7, 21, 7
    add     23, 23, 7
    li      26, 0

5:  addi    26, 26, 1
    stw     26, 0(23)
    bl      barrier
    lwz     7, 0(24)
    cmpw    7, 26
    beq     6f
    addi    22, 22, 1
6:  bl      barrier
    cmpwi   26, ROUNDS
    blt     5b

    lis     3, errors@ha
    addi    3, 3, errors@l
    sldi    7, 21, 3
    stdx    22, 3, 7
    ATOMIC_INC(done)
    mtlr    25
    blr
