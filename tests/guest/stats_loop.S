/* A loop of a known number of instructions measured in the named statistics bucket "region":
   the simulator's Tcl (machine "m") starts the bucket, the loop runs LOOPS turns of three adds and
   a bdnz, the statistics are dumped (support code 36), the bucket stops. The Tcl globals c0 and c1
   take the machine's cycle count at the start and just before the dump. */
#include "stats_calls.h"
#define LOOPS 25000

    ENTRY

    .data
start_cmd:
    .ascii "m stats bucket_start region; set ::c0 [m display cycles]"
start_cmd_end:
mark_cmd:
    .ascii "set ::c1 [m display cycles]"
mark_cmd_end:
stop_cmd:
    .ascii "m stats bucket_stop region"
stop_cmd_end:

    .text
    .align 2
.L.start:
    TCL(start_cmd)
    LOAD_CONST(9, LOOPS)
    mtctr 9
1:  addi 10, 10, 1
    addi 11, 11, 1
    addi 12, 12, 1
    bdnz 1b
    TCL(mark_cmd)
    li 3, 36
    li 4, 0
    SUPPORT
    TCL(stop_cmd)
    EXIT
