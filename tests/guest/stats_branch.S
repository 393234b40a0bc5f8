/* Branches of known behaviour, each kernel measured in a named statistics bucket through the
   simulator's Tcl (machine "m"): "random" runs LOOPS turns of a xorshift64 generator whose bit 0
   decides a beq, so the beq is taken about half the time at random; "taken" runs LOOPS turns of a
   bne that is always taken (its counter only grows from 1). Both loops close with a bdnz. */
#include "stats_calls.h"
#define LOOPS 4000

    ENTRY

    .data
random_start:
    .ascii "m stats bucket_start random"
random_start_end:
random_stop:
    .ascii "m stats bucket_stop random"
random_stop_end:
taken_start:
    .ascii "m stats bucket_start taken"
taken_start_end:
taken_stop:
    .ascii "m stats bucket_stop taken"
taken_stop_end:

    .text
    .align 2
.L.start:
    TCL(random_start)
    LOAD_CONST(9, 0x2545F491)
    LOAD_CONST(10, LOOPS)
    mtctr 10
1:  XORSHIFT(9, 10)
    andi. 10, 9, 1
    beq 2f
    addi 11, 11, 1
2:  bdnz 1b
    TCL(random_stop)

    TCL(taken_start)
    li 12, 1
    LOAD_CONST(10, LOOPS)
    mtctr 10
3:  addi 12, 12, 1
    cmpdi 12, 0
    bne 4f
    nop
4:  bdnz 3b
    TCL(taken_stop)
    EXIT
