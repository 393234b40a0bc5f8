/* Support calls on two SMT threads at once, standalone (write and exit through "sc"). Thread 0
   enters at _start; the script starts thread 1 at "secondary" (0x10100000). Each thread makes
   ROUNDS rounds of two support calls, each round behind stores to STORES lines of its own that
   are still on their way to the caches (the load/store lanes serve the stores and the calls): the
   Tcl command "mode_point" (code 86; where none is defined it fails and changes nothing but r3),
   then code 66 (its instruction count); it counts the answers that rise above the one before.
   Thread 0 waits for thread 1, prints "smt_support: calls XXXXXXXX rising XXXXXXXX" (hex, both
   threads together) and exits; thread 1 parks in a branch to self. */
#include "stats_calls.h"
#define ROUNDS 40
#define STORES 16

    ENTRY

    .data
    .align 7
done:
    .long 0
    .align 7
counts:                 /* per thread: calls, rising answers */
    .space 16
    .align 7
lines:
    .space 2 * 128 * STORES
point:
    .ascii "mode_point"
point_end:
line:
    .ascii "smt_support: calls 00000000 rising 00000000\n"
line_end:

    .section ".secondary", "ax"
    .align 2
secondary:
    li      31, 1
    bl      work
    ATOMIC_INC(done)
1:  b       1b

    .text
    .align 2
.L.start:
    li      31, 0
    bl      work
    WAIT_FOR(done, 1)

    lis     3, counts@ha
    addi    3, 3, counts@l
    lis     9, line@ha
    addi    9, 9, line@l
    lwz     4, 0(3)
    lwz     8, 8(3)
    add     4, 4, 8
    addi    5, 9, 19
    bl      hex8
    lwz     4, 4(3)
    lwz     8, 12(3)
    add     4, 4, 8
    addi    5, 9, 35
    bl      hex8
    WRITE(line)
    EXIT

    HEX8_ROUTINE

/* The rounds of thread r31: its lines at lines + r31 * 128 * STORES, its counts at counts +
   8 * r31. */
work:
    lis     24, lines@ha
    addi    24, 24, lines@l
    mulli   4, 31, 128 * STORES
    add     24, 24, 4
    li      20, 0               /* the last answer */
    li      21, 0               /* calls */
    li      22, 0               /* rising answers */
    li      23, ROUNDS
1:  mr      8, 24
    li      4, STORES
    mtctr   4
2:  std     23, 0(8)
    stw     23, 64(8)
    addi    8, 8, 128
    bdnz    2b
    TCL(point)              /* "mode_point" (where none is defined, only r3 changes) */
    li      3, 66
    SUPPORT
    addi    21, 21, 1
    cmpld   3, 20
    ble     3f
    addi    22, 22, 1
3:  mr      20, 3
    addic.  23, 23, -1
    bne     1b
    lis     3, counts@ha
    addi    3, 3, counts@l
    slwi    4, 31, 3
    add     3, 3, 4
    stw     21, 0(3)
    stw     22, 4(3)
    blr
