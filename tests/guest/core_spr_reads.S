/* Known answers of the core timing model's SPR reads: a taken branch and an mfspr behind it, TURNS
   turns, each kernel measured in a named statistics bucket through the simulator's Tcl (machine
   "m"):
   - "cfar": the mfspr reads CFAR, which the branches write as they commit;
   - "vrsave": the mfspr reads VRSAVE, which nothing in flight writes;
   - "ppr": a priority no-op (or 2,2,2: medium, as the program runs) and an mfspr of PPR, which
     the no-op sets as it executes. */
#include "stats_calls.h"
#define TURNS 1000

    ENTRY

    .data
    /* Each bucket's two commands in one cache line: the stop command's text is read while the
       bucket runs, and a line not read before would add a miss to the measured time. */
    .balign 128
    BUCKET(cfar)
    .balign 128
    BUCKET(vrsave)
    .balign 128
    BUCKET(ppr)

    .text
    .align 2

/* A kernel: CTR turns of a taken branch and a read of the SPR. */
    .align 5
cfar:
    b 1f
1:  mfspr 3, 28
    bdnz cfar
    blr

    .align 5
vrsave:
    b 1f
1:  mfspr 3, 256
    bdnz vrsave
    blr

    .align 5
ppr:
    or 2, 2, 2
    mfspr 3, 896
    bdnz ppr
    blr

    .align 5
.L.start:
    MEASURE(cfar, TURNS)
    MEASURE(vrsave, TURNS)
    MEASURE(ppr, TURNS)
    EXIT
