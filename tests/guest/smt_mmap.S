/* Anonymous mappings made by several SMT threads at once, standalone (mmap, write and exit
   through "sc"). Thread 0 enters at _start; the script starts every other thread at "secondary"
   (0x10100000). Each thread (its number a ticket taken atomically) maps ROUNDS blocks of SIZE
   bytes, each call behind stores to STORES lines of its own that are still on their way to the
   caches, and writes a tag of its own at both ends of each block. Thread 0 waits until THREADS
   threads are done, then reads every block's tags back and prints "smt_mmap: maps XXXXXXXX
   intact XXXXXXXX" (hex; a block is intact when no other thread's block overlapped it) and
   exits; the other threads park in a branch to self. THREADS comes from -DTHREADS. */
#include "stats_calls.h"
#define ROUNDS 10
#define SIZE 0x10000
#define STORES 16

    ENTRY

    .data
    .align 7
ticket:
    .long 0
    .align 7
done:
    .long 0
    .align 7
blocks:                 /* per thread ROUNDS block addresses (0: the call failed) */
    .space 8 * ROUNDS * THREADS
    .align 7
lines:
    .space 128 * STORES * THREADS
line:
    .ascii "smt_mmap: maps 00000000 intact 00000000\n"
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

    /* every block of every thread: its tags are its thread's */
    lis     10, blocks@ha
    addi    10, 10, blocks@l
    li      11, 0               /* thread */
    li      12, 0               /* blocks mapped */
    li      13, 0               /* intact */
2:  li      4, ROUNDS
    mtctr   4
3:  ld      4, 0(10)
    addi    10, 10, 8
    cmpdi   4, 0
    beq     4f
    addi    12, 12, 1
    addi    5, 11, 0x100        /* the thread's tag */
    ld      6, 0(4)
    cmpd    6, 5
    bne     4f
    lis     7, SIZE@h
    ori     7, 7, SIZE@l
    add     7, 4, 7
    ld      6, -8(7)
    cmpd    6, 5
    bne     4f
    addi    13, 13, 1
4:  bdnz    3b
    addi    11, 11, 1
    cmpwi   11, THREADS
    blt     2b

    lis     9, line@ha
    addi    9, 9, line@l
    mr      4, 12
    addi    5, 9, 15
    bl      hex8
    mr      4, 13
    addi    5, 9, 31
    bl      hex8
    WRITE(line)
    EXIT

    HEX8_ROUTINE

/* The blocks of one thread. */
work:
    lis     3, ticket@ha
    addi    3, 3, ticket@l
1:  lwarx   20, 0, 3
    addi    4, 20, 1
    stwcx.  4, 0, 3
    bne-    1b
    lis     21, lines@ha        /* the thread's lines */
    addi    21, 21, lines@l
    mulli   4, 20, 128 * STORES
    add     21, 21, 4
    lis     22, blocks@ha       /* the thread's block addresses */
    addi    22, 22, blocks@l
    mulli   4, 20, 8 * ROUNDS
    add     22, 22, 4
    addi    23, 20, 0x100       /* the thread's tag */
    li      24, ROUNDS
2:  mr      8, 21
    li      4, STORES
    mtctr   4
3:  std     24, 0(8)
    addi    8, 8, 128
    bdnz    3b
    li      0, 90           /* mmap(0, SIZE, read and write, private and anonymous, -1, 0) */
    li      3, 0
    lis     4, SIZE@h
    ori     4, 4, SIZE@l
    li      5, 3
    li      6, 0x22
    li      7, -1
    li      8, 0
    sc
    cmpdi   3, -1
    bne     4f
    li      3, 0
4:  std     3, 0(22)
    addi    22, 22, 8
    cmpdi   3, 0
    beq     5f
    std     23, 0(3)
    lis     4, SIZE@h
    ori     4, 4, SIZE@l
    add     4, 3, 4
    std     23, -8(4)
5:  addic.  24, 24, -1
    bne     2b
    ATOMIC_INC(done)
    blr
