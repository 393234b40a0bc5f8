/* Known answers of the cycle-level core with several SMT threads, standalone (write and exit
   through "sc"). Thread 0 enters at _start; the script starts thread 1 at "secondary"
   (0x10100000) when THREADS (from -DTHREADS) is 2. The threads meet at a barrier before each of
   four kernels and read the cycle count (support call 127) around their own run of it:
   - "dep": TURNS turns of eight adds in one dependent chain and a bdnz;
   - "indep": TURNS turns of eight adds on eight registers and a bdnz;
   - "shared": ROUNDS increments of one counter by lwarx/stwcx., a failed stwcx. going back to
     the lwarx at once (the failures are counted from CR0 without changing the loop's flow);
   - "private": the same on a counter of the thread's own, in a line of its own.
   Then thread 0 waits for the others and prints one line per kernel and thread,
   "KERNEL tN cycles XXXXXXXX fails XXXXXXXX" (hex), and "counter XXXXXXXX" (the shared counter);
   the other threads park in a branch to self. */
#include "stats_calls.h"
#ifndef TURNS
#define TURNS 1000
#endif
#ifndef ROUNDS
#define ROUNDS 2000
#endif
#define KERNELS 4

    ENTRY

    .data
    .align 7
arrive:                 /* one barrier counter a line, per kernel, and the end */
    .space 128 * (KERNELS + 1)
counter:
    .long 0
    .align 7
privates:
    .space 128 * 4
    .align 3
results:                /* per thread and kernel: cycles, fails */
    .space 16 * KERNELS * 4
names:
    .ascii "dep    indep  shared private"
line:
    .ascii "KERNEL  t0 cycles 00000000 fails 00000000\n"
line_end:
total:
    .ascii "counter 00000000\n"
total_end:

    .section ".secondary", "ax"
    .align 2
secondary:
    li      31, 1
    bl      work
1:  b       1b

    .text
    .align 2
.L.start:
    li      31, 0
    bl      work
    li      3, KERNELS
    bl      barrier

    li      30, 0               /* kernel */
5:  li      29, 0               /* thread */
6:  lis     9, line@ha
    addi    9, 9, line@l
    lis     3, names@ha
    addi    3, 3, names@l
    mulli   4, 30, 7
    add     3, 3, 4
    li      4, 7
    mtctr   4
    mr      5, 9
7:  lbz     4, 0(3)
    stb     4, 0(5)
    addi    3, 3, 1
    addi    5, 5, 1
    bdnz    7b
    addi    4, 29, '0'
    stb     4, 9(9)
    lis     3, results@ha
    addi    3, 3, results@l
    slwi    4, 29, 2
    add     4, 4, 30
    slwi    4, 4, 4
    add     28, 3, 4
    ld      4, 0(28)
    addi    5, 9, 18
    bl      hex8
    ld      4, 8(28)
    addi    5, 9, 33
    bl      hex8
    WRITE(line)
    addi    29, 29, 1
    cmpwi   29, THREADS
    blt     6b
    addi    30, 30, 1
    cmpwi   30, KERNELS
    blt     5b

    lis     3, counter@ha
    lwz     4, counter@l(3)
    lis     9, total@ha
    addi    9, 9, total@l
    addi    5, 9, 8
    bl      hex8
    WRITE(total)
    EXIT

    HEX8_ROUTINE

/* Waits until THREADS threads have arrived at barrier r3 (0 to KERNELS); r3 to r5 scratch. */
barrier:
    lis     4, arrive@ha
    addi    4, 4, arrive@l
    slwi    3, 3, 7
    add     4, 4, 3
1:  lwarx   5, 0, 4
    addi    5, 5, 1
    stwcx.  5, 0, 4
    bne-    1b
2:  lwz     5, 0(4)
    cmpwi   5, THREADS
    bne     2b
    isync
    blr

/* The cycle count into r3 (r4 to r7 untouched by the call). */
cycles:
    li      3, 127
    SUPPORT
    blr

/* Records the cycles since r27 and the fails r26 of kernel r3 for thread r31. */
record:
    mflr    25
    mr      24, 3
    bl      cycles
    subf    3, 27, 3
    lis     4, results@ha
    addi    4, 4, results@l
    slwi    5, 31, 2
    add     5, 5, 24
    slwi    5, 5, 4
    add     4, 4, 5
    std     3, 0(4)
    std     26, 8(4)
    mtlr    25
    blr

/* The start of kernel r3: its barrier, then the cycle count into r27 and no failures yet (r26). */
begin:
    mflr    20
    bl      barrier
    bl      cycles
    mr      27, 3
    li      26, 0
    mtlr    20
    blr

/* The four kernels of thread r31. */
work:
    mflr    23
    /* dep */
    li      3, 0
    bl      begin
    li      4, TURNS
    mtctr   4
    li      5, 0
    li      6, 1
1:  add     5, 5, 6
    add     5, 5, 6
    add     5, 5, 6
    add     5, 5, 6
    add     5, 5, 6
    add     5, 5, 6
    add     5, 5, 6
    add     5, 5, 6
    bdnz    1b
    li      3, 0
    bl      record
    /* indep */
    li      3, 1
    bl      begin
    li      4, TURNS
    mtctr   4
    li      6, 1
1:  add     8, 8, 6
    add     9, 9, 6
    add     10, 10, 6
    add     11, 11, 6
    add     12, 12, 6
    add     14, 14, 6
    add     15, 15, 6
    add     16, 16, 6
    bdnz    1b
    li      3, 1
    bl      record
    /* shared */
    lis     8, counter@ha
    addi    8, 8, counter@l
    li      3, 2
    bl      increments
    /* private */
    lis     8, privates@ha
    addi    8, 8, privates@l
    slwi    4, 31, 7
    add     8, 8, 4
    li      3, 3
    bl      increments
    mtlr    23
    cmpwi   31, 0
    beqlr
    li      3, KERNELS
    b       barrier

/* Kernel r3 of thread r31 after its barrier: ROUNDS increments of the word at r8 by lwarx/stwcx.,
   a failed stwcx. going back to the lwarx at once (the failures counted from CR0 in r26, without
   changing the loop's flow); its cycles and failures recorded. */
increments:
    mflr    22
    mr      21, 3
    bl      begin
    li      4, ROUNDS
    mtctr   4
1:  lwarx   5, 0, 8
    addi    5, 5, 1
    stwcx.  5, 0, 8
    mfcr    7
    rlwinm  7, 7, 3, 31, 31
    xori    7, 7, 1
    add     26, 26, 7
    bne-    1b
    bdnz    1b
    mr      3, 21
    bl      record
    mtlr    22
    blr
