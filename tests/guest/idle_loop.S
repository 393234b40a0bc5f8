/* Idle loops of an operating system's shape, for runs without the standalone emulation
   (big-endian): with interrupts enabled a round turns the run latch off, lowers the thread's
   priority (or 1,1,1, then the idle priority or 31,31,31), raises it again (or 2,2,2), turns the
   run latch on and looks at the word "done" (a store of the rounds and a call each round, so
   that no poll-loop recognition takes it).
   With r21 = 0 (one thread): the decrementer's handler at 0x900 counts in r24 and sets the
   decrementer to r25 again until r24 reaches r26; then it sets "done", and the thread stops the
   run through a Tcl command ("simstop").
   With r21 = W: thread 0 counts down W rounds of two instructions, sets "done" and rings a
   hypervisor doorbell for thread 1, which idles (started at ".secondary"); thread 1's doorbell
   handler at 0xE80 counts in r27, and thread 1 answers in "acked" once it sees "done". Thread 0
   holds in r30 the time-base ticks from its doorbell to the answer, then stops the run. r20 counts
   a thread's idle rounds. */
#include "stats_calls.h"

/* What each thread sets up before it idles: the words it looks at (r28) and counts its rounds in
   (r19), its round and doorbell counts, and interrupts enabled. */
#define IDLE_SETUP(rounds)                                                                          \
    lis 28, done@ha;                                                                                \
    addi 28, 28, done@l;                                                                            \
    lis 19, rounds@ha;                                                                              \
    addi 19, 19, rounds@l;                                                                          \
    li 20, 0;                                                                                       \
    li 27, 0

#define ENABLE_INTERRUPTS                                                                           \
    mfmsr 9;                                                                                        \
    ori 9, 9, 0x8000;                                                                               \
    mtmsrd 9, 1

    ENTRY

    .section ".vector", "ax"
    /* 0x900: the decrementer. */
    addi 24, 24, 1
    cmpw 24, 26
    bge 1f
    mtdec 25
    rfid
1:  lis 23, 0x7FFF
    ori 23, 23, 0xFFFF
    mtdec 23
    li 23, 1
    stw 23, 0(28)
    rfid
    .org 0x580
    /* 0xE80: the hypervisor doorbell. */
    addi 27, 27, 1
    hrfid

    .text
    .align 2
.L.start:
    IDLE_SETUP(rounds0)
    lis 29, acked@ha
    addi 29, 29, acked@l
    li 24, 0
    mtdec 25
    ENABLE_INTERRUPTS
    cmpdi 21, 0
    bne 2f
    bl idle
    b 4f
2:  mtctr 21
3:  addi 22, 22, 1
    bdnz 3b
    li 9, 1
    stw 9, 0(28)
    sync
    mftb 30
    lis 10, 0x2800 /* a processor doorbell (type 5) for the thread of tag 1 */
    ori 10, 10, 1
    msgsnd 10
5:  lwz 9, 0(29)
    cmpwi 9, 0
    beq 5b
    mftb 31
    subf 30, 30, 31
4:  TCL(stop_run)
6:  b 6b

idle:
    li 10, 0
    mtspr 152, 10 /* CTRL: the run latch off */
    or 1, 1, 1
    or 31, 31, 31
    or 2, 2, 2
    li 10, 1
    mtspr 152, 10 /* the run latch on */
    addi 20, 20, 1
    stw 20, 0(19)
    lwz 9, 0(28)
    cmpwi 9, 0
    beq idle
    blr

    .section ".secondary", "ax"
    .align 2
secondary:
    IDLE_SETUP(rounds1)
    lis 23, 0x7FFF
    ori 23, 23, 0xFFFF
    mtdec 23
    ENABLE_INTERRUPTS
    bl idle
    lis 29, acked@ha
    addi 29, 29, acked@l
    li 9, 1
    stw 9, 0(29)
7:  b 7b

    .data
    .align 3
done:
    .long 0
acked:
    .long 0
rounds0:
    .long 0
rounds1:
    .long 0
stop_run:
    .ascii "simstop"
stop_run_end:
