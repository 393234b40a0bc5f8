/* Two SMT threads that run in opposite byte orders on one page of code. The script starts thread 1
   at "secondary" (0x10100000) with MSR[LE] the other way round from the program's (cross_mode.tcl's
   "started" entry), so its code there is encoded in the other order (OTHER). Thread 0 first calls
   "ping" on the page at 0x10101000 1000 times, in the program's order, then raises the flag at 0x10103000.
   Thread 1 waits for the flag and branches to 0x10101800, on that same page: code in its own
   (other) order that switches to the program's order through rfid, as a kernel coming back from
   firmware of the other order does; in the program's order it raises the done flag at 0x10103008
   and parks. An engine that ran thread 1's words in the order of thread 0's code on that page would
   take them for other instructions. Thread 0 waits for the done flag (a bounded wait: "timeout"
   and status 1 when it never comes), prints "endian_threads: ping 00001b58 done 00000001" and
   exits. */
#include "stats_calls.h"

/* A word in the byte order opposite to the program's. */
#ifdef __LITTLE_ENDIAN__
#define OTHER(w) .byte ((w) >> 24) & 255, ((w) >> 16) & 255, ((w) >> 8) & 255, (w)&255
#else
#define OTHER(w) .byte (w)&255, ((w) >> 8) & 255, ((w) >> 16) & 255, ((w) >> 24) & 255
#endif

    ENTRY

    .data
line:
    .ascii "endian_threads: ping 00000000 done 00000000 order 00000000\n"
line_end:
timeout:
    .ascii "endian_threads: timeout\n"
timeout_end:

    .section ".secondary", "ax"
    .align 12
secondary:                      /* 0x10100000, in the other order */
    OTHER(0x3d201010)           /* lis r9, 0x1010 */
    OTHER(0x81493000)           /* 1: lwz r10, 0x3000(r9) */
    OTHER(0x2c0a0000)           /* cmpwi r10, 0 */
    OTHER(0x4182fff8)           /* beq 1b */
    OTHER(0x480017f0)           /* b 0x10101800 */

    .align 12
ping:                           /* 0x10101000, in the program's order */
    li      3, 7
    blr

    .org ping + 0x800
switch_back:                    /* 0x10101800 */
    OTHER(0x48000008)           /* in the other order b .+8; in the program's, tdi 0, 0, 72 */
    b       1f                  /* the program's order: already there */
    OTHER(0x7d6000a6)           /* the other order: mfmsr r11 */
    OTHER(0x696b0001)           /* xori r11, r11, 1 */
    OTHER(0x7d7b03a6)           /* mtsrr1 r11 */
    OTHER(0x429f0005)           /* bcl 20, 31, $+4 */
    OTHER(0x7d4802a6)           /* mflr r10 */
    OTHER(0x394a0010)           /* addi r10, r10, 16 */
    OTHER(0x7d5a03a6)           /* mtsrr0 r10 */
    OTHER(0x4c000024)           /* rfid */
1:  lis     9, 0x1010           /* the program's order */
    mfmsr   11
    std     11, 0x3010(9)       /* the MSR thread 1 runs these instructions with */
    li      10, 1
    sync
    stw     10, 0x3008(9)
1:  b       1b

    .org ping + 0x2000
flags:                          /* 0x10103000: the flag, the done flag, thread 1's MSR */
    .long 0
    .long 0
    .quad 0

    .text
    .align 2
.L.start:
    li      22, 1000            /* calls enough for the page to be translated */
    li      20, 0
3:  lis     9, 0x1010
    ori     9, 9, 0x1000
    mtctr   9
    bctrl
    add     20, 20, 3
    addic.  22, 22, -1
    bne     3b
    lis     9, 0x1010
    li      10, 1
    sync
    stw     10, 0x3000(9)
    LOAD_CONST(11, 50000000)
    mtctr   11
1:  lwz     21, 0x3008(9)
    cmpwi   21, 0
    bne     2f
    bdnz    1b
    WRITE(timeout)
    li      0, 1
    li      3, 1
    sc
2:  isync
    ld      23, 0x3010(9)       /* thread 1's byte order against thread 0's: 0 when the same */
    mfmsr   24
    xor     23, 23, 24
    clrldi  23, 23, 63
    lis     9, line@ha
    addi    9, 9, line@l
    mr      4, 20
    addi    5, 9, 21
    bl      hex8
    mr      4, 21
    addi    5, 9, 35
    bl      hex8
    mr      4, 23
    addi    5, 9, 50
    bl      hex8
    WRITE(line)
    EXIT

    HEX8_ROUTINE
