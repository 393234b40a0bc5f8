/* A loop of a known number of instructions measured in the named statistics bucket "region":
   the simulator's Tcl (machine "m") starts the bucket, the loop runs LOOPS turns of three adds and
   a bdnz, the statistics are dumped (support code 36), the bucket stops. r20 and r21 hold the
   thread's cycle count just after the start and just before the dump. */
#include "stats_calls.h"
#define LOOPS 25000

    ENTRY

    .data
start_cmd:
    .ascii "m stats bucket_start region"
start_cmd_end:
stop_cmd:
    .ascii "m stats bucket_stop region"
stop_cmd_end:

    .text
    .align 2
.L.start:
    TCL(start_cmd)
    CYCLES_TO(20)
    LOAD_CONST(9, LOOPS)
    mtctr 9
1:  addi 10, 10, 1
    addi 11, 11, 1
    addi 12, 12, 1
    bdnz 1b
    CYCLES_TO(21)
    li 3, 36
    li 4, 0
    SUPPORT
    TCL(stop_cmd)
    EXIT
