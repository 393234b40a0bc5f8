/* The end of a two-thread program while the other thread waits at a low priority, standalone
   (write and exit through "sc"). Thread 0 enters at _start; the script starts thread 1 at
   "secondary" (0x10100000). Both threads add 1 to one counter ROUNDS times with lwarx/stwcx.;
   thread 1 then waits in a loop of "or 1,1,1" (the priority nop that lowers its priority), which
   the fixed-point lanes serve, as they serve the system calls. Thread 0 waits until both are
   done, stores to STORES lines that are still on their way to the caches when it prints
   "smt_exit: counter XXXXXXXX" (hex) and "smt_exit: thread 1 waits" with two write calls, and
   exits. */
#define ROUNDS 2000
#define STORES 16

    .section ".opd", "aw"
    .align 3
    .globl _start
_start:
    .quad .L.start, .TOC.@tocbase, 0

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
    lis     3, done@ha
    addi    3, 3, done@l
1:  lwz     4, 0(3)
    cmpwi   4, 2
    bne     1b
    isync

    lis     8, lines@ha
    addi    8, 8, lines@l
    li      4, STORES
    mtctr   4
2:  std     4, 0(8)
    addi    8, 8, 128
    bdnz    2b
    lis     3, counter@ha
    lwz     4, counter@l(3)
    lis     9, line@ha
    addi    9, 9, line@l
    addi    5, 9, 18
    bl      hex8
    li      0, 4            /* write(1, line, length) */
    li      3, 1
    mr      4, 9
    li      5, line_end - line
    sc
    lis     8, lines@ha
    addi    8, 8, lines@l
    li      4, STORES
    mtctr   4
3:  stw     4, 64(8)
    addi    8, 8, 128
    bdnz    3b
    li      0, 4            /* write(1, second, length) */
    li      3, 1
    lis     4, second@ha
    addi    4, 4, second@l
    li      5, second_end - second
    sc
    lis     8, lines@ha
    addi    8, 8, lines@l
    li      4, STORES
    mtctr   4
4:  std     4, 8(8)
    addi    8, 8, 128
    bdnz    4b
    li      0, 1            /* exit(0) */
    li      3, 0
    sc
    b       .

/* Eight hex digits of the low word of r4 at r5 (r6, r7 scratch). */
hex8:
    li      6, 8
    mtctr   6
    addi    5, 5, 8
1:  rlwinm  7, 4, 0, 28, 31
    cmpwi   7, 10
    addi    7, 7, '0'
    blt     2f
    addi    7, 7, 'a' - '0' - 10
2:  stbu    7, -1(5)
    srwi    4, 4, 4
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
    lis     3, done@ha
    addi    3, 3, done@l
    sync
2:  lwarx   4, 0, 3
    addi    4, 4, 1
    stwcx.  4, 0, 3
    bne-    2b
    blr
