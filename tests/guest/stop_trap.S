/* Program interrupts taken and returned from, for runs without the standalone emulation (where an
   interrupt ends the program): each turn of the loop counts in r22 and traps; the handler at 0x700
   counts in r21 and returns past the trap. It never ends. */
#include "stats_calls.h"

    ENTRY

    .section ".vector", "ax"
    mfsrr0 20
    addi 20, 20, 4
    mtsrr0 20
    addi 21, 21, 1
    rfid

    .text
    .align 2
.L.start:
    li 21, 0
    li 22, 0
1:  addi 22, 22, 1
    tw 31, 0, 0
    addi 23, 22, 0
    b 1b
