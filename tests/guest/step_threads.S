/* Threads that run for ever without touching each other, for tables of steps: thread 0 enters at
   _start, the script starts the others at "secondary" (0x10100000). A counting thread adds 1 to r3
   and folds it into r4 in a loop of three instructions, so r3 tells how far it got. Thread 0
   counts too, or with -DPOLL polls a word that nobody writes (a load, a compare and a branch back:
   the translators' poll loop). Freestanding, standalone; it never ends. */
#include "stats_calls.h"

    ENTRY

    .data
    .align 7
never:
    .long 0

    .section ".secondary", "ax"
    .align 2
secondary:
    li      3, 0
1:  addi    3, 3, 1
    xor     4, 4, 3
    b       1b

    .text
    .align 2
.L.start:
#ifdef POLL
    lis     9, never@ha
    addi    9, 9, never@l
1:  lwz     5, 0(9)
    cmpwi   5, 0
    beq     1b
#endif
    li      3, 0
1:  addi    3, 3, 1
    xor     4, 4, 3
    b       1b
