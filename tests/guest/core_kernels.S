/* Known-answer kernels of the core timing model, each measured in a named statistics bucket
   through the simulator's Tcl (machine "m"), TURNS turns each:
   - "dep": eight adds in one dependent chain, and a bdnz;
   - "indep": eight adds on eight registers (eight chains of one add per turn), and a bdnz;
   - "taken", "nottaken", "alternate", "period4", "random": one loop whose beq depends on the byte
     that the turn loads from a pattern table; the tables hold 0 (beq taken) for every turn, 1
     (never taken) for every turn, 0 1 0 1 ..., 0 0 1 1 ..., and bit 0 of a xorshift generator;
   - "lhs": a counter in memory incremented each turn (load, add, store: the load needs the
     store of the turn before);
   - "ports": a store and four loads of other lines, all in the L1, each turn;
   - "chase_l1", "chase_l2": CHASE dependent loads following a chain through CHASE_L1 lines of 128
     bytes (8 KB) or CHASE_L2 lines (64 KB), after one untimed pass that brings the chain into the
     caches. */
#include "stats_calls.h"
#define TURNS 1000
#define CHASE 1024
#define CHASE_L1 64
#define CHASE_L2 512

    ENTRY

    .data
    BUCKET(dep)
    BUCKET(indep)
    BUCKET(taken)
    BUCKET(nottaken)
    BUCKET(alternate)
    BUCKET(period4)
    BUCKET(random)
    BUCKET(lhs)
    BUCKET(ports)
    BUCKET(chase_l1)
    BUCKET(chase_l2)

    .align 3
counter:
    .quad 0

    .bss
    .align 7
pattern:
    .space TURNS + 8
    .align 7
chain:
    .space CHASE_L2 * 128

    .text
    .align 2
/* Fills the pattern table: r4 = 0 random bits, else r5 is the byte of turn i for even i and r6
   for odd i, with r7 the shift of i (0: alternate every turn, 1: every second turn). */
fill:
    lis 3, pattern@ha
    addi 3, 3, pattern@l
    LOAD_CONST(9, 0x2545F491)
    li 8, 0
    LOAD_CONST(10, TURNS + 1)
    mtctr 10
1:  cmpdi 4, 0
    bne 2f
    XORSHIFT(9, 10)
    andi. 10, 9, 1
    b 4f
2:  srd 10, 8, 7
    andi. 10, 10, 1
    mr 10, 5
    beq 4f
    mr 10, 6
4:  stbx 10, 3, 8
    addi 8, 8, 1
    bdnz 1b
    blr

/* The branch kernel over the pattern table: r3 = the Tcl start command, r4 its length, r5 the
   stop command and r6 its length; returns with the bucket stopped. */
branches:
    mflr 20
    mr 21, 5
    mr 22, 6
    mr 5, 4
    mr 4, 3
    li 3, 86
    SUPPORT
    lis 8, pattern@ha
    addi 8, 8, pattern@l
    addi 8, 8, -1
    LOAD_CONST(10, TURNS)
    mtctr 10
    .align 5
1:  lbzu 10, 1(8)
    cmpwi 10, 0
    beq 2f
    addi 11, 11, 1
2:  bdnz 1b
    li 3, 86
    mr 4, 21
    mr 5, 22
    SUPPORT
    mtlr 20
    blr

#define BRANCHES(name)                                                                              \
    lis 3, name##_start@ha;                                                                          \
    addi 3, 3, name##_start@l;                                                                       \
    li 4, name##_start_end - name##_start;                                                           \
    lis 5, name##_stop@ha;                                                                           \
    addi 5, 5, name##_stop@l;                                                                        \
    li 6, name##_stop_end - name##_stop;                                                             \
    bl branches

/* Writes the chain through r3 lines from the start of "chain" (line x holds the address of line
   (5x + 1) mod r3, r3 a power of two: a full cycle without a fixed stride) and follows it once. */
make_chain:
    lis 8, chain@ha
    addi 8, 8, chain@l
    li 9, 0
    addi 7, 3, -1
    mtctr 3
1:  mulli 11, 9, 5
    addi 11, 11, 1
    and 11, 11, 7
    sldi 11, 11, 7
    add 11, 11, 8
    sldi 12, 9, 7
    stdx 11, 8, 12
    addi 9, 9, 1
    bdnz 1b
    mtctr 3
    mr 9, 8
2:  ld 9, 0(9)
    bdnz 2b
    blr

    .align 5
.L.start:
    TCL(dep_start)
    LOAD_CONST(10, TURNS)
    mtctr 10
    .align 5
1:  add 11, 11, 12
    add 11, 11, 12
    add 11, 11, 12
    add 11, 11, 12
    add 11, 11, 12
    add 11, 11, 12
    add 11, 11, 12
    add 11, 11, 12
    bdnz 1b
    TCL(dep_stop)

    TCL(indep_start)
    LOAD_CONST(10, TURNS)
    mtctr 10
    .align 5
1:  addi 11, 11, 1
    addi 12, 12, 1
    addi 14, 14, 1
    addi 15, 15, 1
    addi 16, 16, 1
    addi 17, 17, 1
    addi 18, 18, 1
    addi 19, 19, 1
    bdnz 1b
    TCL(indep_stop)

#define FILL(mode, even, odd, shift)                                                                \
    li 4, mode;                                                                                      \
    li 5, even;                                                                                      \
    li 6, odd;                                                                                       \
    li 7, shift;                                                                                     \
    bl fill

    FILL(1, 0, 0, 0)
    BRANCHES(taken)
    FILL(1, 1, 1, 0)
    BRANCHES(nottaken)
    FILL(1, 0, 1, 0)
    BRANCHES(alternate)
    FILL(1, 0, 1, 1)
    BRANCHES(period4)
    FILL(0, 0, 0, 0)
    BRANCHES(random)

    lis 8, counter@ha
    addi 8, 8, counter@l
    TCL(lhs_start)
    LOAD_CONST(10, TURNS)
    mtctr 10
    .align 5
1:  ld 10, 0(8)
    addi 10, 10, 1
    std 10, 0(8)
    bdnz 1b
    TCL(lhs_stop)

    lis 8, chain@ha
    addi 8, 8, chain@l
    TCL(ports_start)
    LOAD_CONST(10, TURNS)
    mtctr 10
    .align 5
1:  std 10, 0(8)
    ld 11, 128(8)
    ld 12, 256(8)
    ld 14, 384(8)
    ld 15, 512(8)
    bdnz 1b
    TCL(ports_stop)

    li 3, CHASE_L1
    bl make_chain
    TCL(chase_l1_start)
    LOAD_CONST(10, CHASE)
    mtctr 10
    .align 5
1:  ld 9, 0(9)
    bdnz 1b
    TCL(chase_l1_stop)

    li 3, CHASE_L2
    bl make_chain
    TCL(chase_l2_start)
    LOAD_CONST(10, CHASE)
    mtctr 10
    .align 5
1:  ld 9, 0(9)
    bdnz 1b
    TCL(chase_l2_stop)
    EXIT
