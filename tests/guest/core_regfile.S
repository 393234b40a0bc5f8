/* Known answers of operands read from the register file in the core timing model. A turn of a
   kernel: a producer P with three no-ops (one dispatch group: its four non-branch slots), groups
   of four no-ops, then a consumer C whose value comes from P, and a branch with the hint "taken"
   (BO 01111) on a CR bit that is never set: mispredicted every turn, so that the next turn starts
   from its resolution. TURNS turns, each kernel measured in a named statistics bucket through the
   simulator's Tcl (machine "m"):
   - "br": P = cmpd (CR0), three no-op groups, the last of which also holds C = the branch itself,
     on CR0's eq bit;
   - "cr": P = cmpd (CR0), four no-op groups, C = mcrf copying CR0 to CR1, the branch on CR1's eq;
   - "fx": P = add (r13), four no-op groups, C = add reading r13, cmpd of its result, the branch on
     CR0's eq. */
#include "stats_calls.h"
#define TURNS 1000

    ENTRY

    .data
    .balign 128
    BUCKET(br)
    .balign 128
    BUCKET(cr)
    .balign 128
    BUCKET(fx)

    .text
    .align 2
#define NOPS4 nop; nop; nop; nop

/* The kernels: CTR turns. */
    .align 5
br:
    cmpd 11, 12
    nop; nop; nop
    NOPS4
    NOPS4
    NOPS4
    bc 15, 2, br
    bdnz br
    blr

    .align 5
cr:
    cmpd 11, 12
    nop; nop; nop
    NOPS4
    NOPS4
    NOPS4
    NOPS4
    mcrf 1, 0
    bc 15, 6, cr
    bdnz cr
    blr

    .align 5
fx:
    add 13, 12, 12
    nop; nop; nop
    NOPS4
    NOPS4
    NOPS4
    NOPS4
    add 14, 13, 12
    cmpd 14, 12
    bc 15, 2, fx
    bdnz fx
    blr

    .align 5
.L.start:
    li 11, 3
    li 12, 1
    MEASURE(br, TURNS)
    MEASURE(cr, TURNS)
    MEASURE(fx, TURNS)
    EXIT
