/* One load per 128-byte line over LINES lines (256 KB) never touched before, measured in the named
   statistics bucket "sweep" through the simulator's Tcl (machine "m"): the loads are independent,
   so their misses overlap as far as the load queue's entries allow. */
#include "stats_calls.h"
#define LINES 2048

    ENTRY

    .data
sweep_start:
    .ascii "m stats bucket_start sweep"
sweep_start_end:
sweep_stop:
    .ascii "m stats bucket_stop sweep"
sweep_stop_end:

    .bss
    .align 7
region:
    .space LINES * 128

    .text
    .align 2
.L.start:
    lis 8, region@ha
    addi 8, 8, region@l
    LOAD_CONST(10, LINES)
    mtctr 10
    TCL(sweep_start)
    .align 5
1:  ld 10, 0(8)
    addi 8, 8, 128
    bdnz 1b
    TCL(sweep_stop)
    EXIT
