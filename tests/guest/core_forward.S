/* Known answers of the back-to-back forward of the core timing model: two dependent chains of
   adds (on r11 and on r13, each add's source the chain's previous add), sixteen adds a turn, TURNS
   turns, each kernel measured in a named statistics bucket through the simulator's Tcl (machine
   "m"). Consecutive fixed-point operations go to issue queues 0 and 1 in turn, so the order of the
   adds decides whether an add and its consumer share a queue:
   - "together": the chains interleaved (r11, r13, r11, r13, ...): each chain stays in one queue;
   - "apart": the chains in pairs (r11, r11, r13, r13, ...): each chain alternates between the
     queues. */
#include "stats_calls.h"
#define TURNS 1000

    ENTRY

    .data
    /* Each bucket's two commands in one cache line: the stop command's text is read while the
       bucket runs, and a line not read before would add a miss to the measured time. */
    .balign 128
    BUCKET(together)
    .balign 128
    BUCKET(apart)

    .text
    .align 2
#define TOGETHER add 11, 11, 12; add 13, 13, 12; add 11, 11, 12; add 13, 13, 12
#define APART add 11, 11, 12; add 11, 11, 12; add 13, 13, 12; add 13, 13, 12

/* A kernel: CTR turns of sixteen adds. */
    .align 5
together:
    TOGETHER; TOGETHER; TOGETHER; TOGETHER
    bdnz together
    blr

    .align 5
apart:
    APART; APART; APART; APART
    bdnz apart
    blr

    .align 5
.L.start:
    li 11, 3
    li 12, 1
    li 13, 5
    MEASURE(together, TURNS)
    MEASURE(apart, TURNS)
    EXIT
