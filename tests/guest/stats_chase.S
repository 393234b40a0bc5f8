/* A pointer chase over LINES lines of 128 bytes (512 KB): line x holds the address of line
   (5x + 1) mod LINES, a full cycle whose steps have no fixed stride. Through the simulator's Tcl
   (machine "m") the program measures the writing of the chain (LINES stores) in the named bucket
   "fill", and LINES dependent loads that visit every line once in the bucket "chase"; around the
   chase the Tcl globals dl1 and l2 take the machine's data L1 and L2 misses, and end as the
   misses of the chase alone. */
#include "stats_calls.h"
#define LINES 4096

    ENTRY

    .data
fill_start:
    .ascii "m stats bucket_start fill"
fill_start_end:
chase_start:
    .ascii "m stats bucket_stop fill; set ::dl1 [m MachineStats display DL1_M]; "
    .ascii "set ::l2 [m MachineStats display L2_M]; m stats bucket_start chase"
chase_start_end:
chase_stop:
    .ascii "m stats bucket_stop chase; set ::dl1 [expr {[m MachineStats display DL1_M] - $::dl1}]; "
    .ascii "set ::l2 [expr {[m MachineStats display L2_M] - $::l2}]"
chase_stop_end:

    .bss
    .align 7
nodes:
    .space LINES * 128

    .text
    .align 2
.L.start:
    TCL(fill_start)
    lis 8, nodes@ha
    addi 8, 8, nodes@l
    li 9, 0
    LOAD_CONST(10, LINES)
    mtctr 10
1:  mulli 11, 9, 5
    addi 11, 11, 1
    andi. 11, 11, LINES - 1
    sldi 11, 11, 7
    add 11, 11, 8
    sldi 12, 9, 7
    stdx 11, 8, 12
    addi 9, 9, 1
    bdnz 1b
    sync
    TCL(chase_start)
    mr 9, 8
    LOAD_CONST(10, LINES)
    mtctr 10
2:  ld 9, 0(9)
    bdnz 2b
    TCL(chase_stop)
    EXIT
