/* Interrupts taken and returned from, for runs without the standalone emulation (where an
   interrupt ends the program): each turn of the loop counts in r22, traps, sets the decrementer
   negative with external interrupts enabled, and runs an illegal instruction right behind that
   write. The program-interrupt handler at 0x700 counts in r21 and returns past the trap; the
   decrementer handler at 0x900 counts in r24, sets the decrementer far ahead and returns to the
   illegal instruction, which the interrupt came before; the emulation-assistance handler at 0xE40
   counts in r27 and returns past the illegal instruction. It never ends. */
#include "stats_calls.h"

    ENTRY

    .section ".vector", "ax"
    mfsrr0 20
    addi 20, 20, 4
    mtsrr0 20
    addi 21, 21, 1
    rfid
    .org 0x200
    lis 25, 0x7FFF
    ori 25, 25, 0xFFFF
    mtdec 25
    addi 24, 24, 1
    rfid
    .org 0x740
    mfspr 20, 314 /* HSRR0 */
    addi 20, 20, 4
    mtspr 314, 20
    addi 27, 27, 1
    hrfid

    .text
    .align 2
.L.start:
    li 21, 0
    li 22, 0
    li 24, 0
    li 26, -1
    li 27, 0
    mfmsr 25
    ori 25, 25, 0x8000
    mtmsrd 25, 1
1:  addi 22, 22, 1
    tw 31, 0, 0
    addi 23, 22, 0
    mtdec 26
    .long 0
    b 1b
