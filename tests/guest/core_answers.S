/* A second set of known-answer kernels of the core timing model, each measured in a named
   statistics bucket through the simulator's Tcl (machine "m"):
   - "fwd": a store, a load of the same doubleword and an add on the loaded value, TURNS turns:
     each turn's store needs the add of the turn before, so the turn is one store-to-load
     forwarding plus the add;
   - "fwd_wide": the same with a word store inside the doubleword that the load reads (the store
     cannot forward to the wider load);
   - "nomem": the same store and load on two lines, the add chained on itself alone;
   - "nest3", "nest7", "nest20": NEST turns of an outer loop around an inner loop of 3, 7 or 20
     turns closed by a bne (its exit is the only not-taken branch of the nest);
   - "calls": CALLS call chains of depth 10 (11 nested calls through distinct functions, 11
     returns);
   - "loads": TURNS turns of eight independent loads of eight lines and a store;
   - "lat_add", "lat_mulld", "lat_mullw", "lat_divd", "lat_fadd", "lat_fmul", "lat_fdiv",
     "lat_fsqrt", "lat_xsdivdp", "lat_dadd", "lat_dmul": LAT turns of eight dependent operations
     of one kind;
   - "ind_dadd": LAT turns of eight decimal adds of the same two sources into eight targets. */
#include "stats_calls.h"
#define TURNS 1000
#define NEST 300
#define CALLS 200
#define LAT 100

    ENTRY

    .data
    BUCKET(fwd)
    BUCKET(fwd_wide)
    BUCKET(nomem)
    BUCKET(fwdx)
    BUCKET(fwdx_wide)
    BUCKET(nest3)
    BUCKET(nest7)
    BUCKET(nest20)
    BUCKET(calls)
    BUCKET(loads)
    BUCKET(lat_add)
    BUCKET(lat_mulld)
    BUCKET(lat_mullw)
    BUCKET(lat_divd)
    BUCKET(lat_fadd)
    BUCKET(lat_fmul)
    BUCKET(lat_fdiv)
    BUCKET(lat_fsqrt)
    BUCKET(lat_xsdivdp)
    BUCKET(lat_dadd)
    BUCKET(lat_dmul)
    BUCKET(ind_dadd)

    .align 3
one:
    .double 1.0
two:
    .double 2.0

    .bss
    .align 7
cell:
    .space 2048
    .align 7
stack:
    .space 1024
stack_top:

    .text
    .align 2
/* A call chain of DEPTH + 1 calls through distinct functions (each call site and return
   address its own): call_k calls call_(k+1), the last returns at once; return addresses are kept
   on the stack at r30. */
#define CALL_STEP(k, next)                                                                          \
call_##k:                                                                                           \
    mflr 0;                                                                                          \
    stdu 0, -8(30);                                                                                  \
    bl call_##next;                                                                                  \
    ld 0, 0(30);                                                                                     \
    addi 30, 30, 8;                                                                                  \
    mtlr 0;                                                                                          \
    blr
    CALL_STEP(0, 1)
    CALL_STEP(1, 2)
    CALL_STEP(2, 3)
    CALL_STEP(3, 4)
    CALL_STEP(4, 5)
    CALL_STEP(5, 6)
    CALL_STEP(6, 7)
    CALL_STEP(7, 8)
    CALL_STEP(8, 9)
    CALL_STEP(9, 10)
call_10:
    blr

#define START(name, count)                                                                          \
    TCL(name##_start);                                                                               \
    LOAD_CONST(10, count);                                                                           \
    mtctr 10;                                                                                        \
    b 1f;                                                                                            \
    .align 5;                                                                                        \
1:

#define NEST_LOOP(name, trips)                                                                      \
    START(name, NEST)                                                                                \
    li 11, trips;                                                                                    \
2:  addi 11, 11, -1;                                                                                 \
    cmpdi 11, 0;                                                                                     \
    bne 2b;                                                                                          \
    bdnz 1b;                                                                                         \
    TCL(name##_stop)

/* LAT turns of eight OP on register REG (sources REG and SRC). */
#define CHAIN(name, op, reg, src)                                                                   \
    START(name, LAT)                                                                                 \
    op reg, reg, src; op reg, reg, src; op reg, reg, src; op reg, reg, src;                          \
    op reg, reg, src; op reg, reg, src; op reg, reg, src; op reg, reg, src;                          \
    bdnz 1b;                                                                                         \
    TCL(name##_stop)

    .align 5
.L.start:
    lis 8, cell@ha
    addi 8, 8, cell@l
    li 10, 0
    START(fwd, TURNS)
    std 10, 0(8)
    ld 11, 0(8)
    addi 10, 11, 1
    bdnz 1b
    TCL(fwd_stop)

    START(fwd_wide, TURNS)
    stw 10, 4(8)
    ld 11, 0(8)
    addi 10, 11, 1
    bdnz 1b
    TCL(fwd_wide_stop)

    START(nomem, TURNS)
    std 10, 0(8)
    ld 11, 256(8)
    addi 10, 10, 1
    bdnz 1b
    TCL(nomem_stop)

    START(fwdx, TURNS)
    std 10, 0(8)
    b 2f
2:  ld 11, 0(8)
    addi 10, 11, 1
    bdnz 1b
    TCL(fwdx_stop)

    START(fwdx_wide, TURNS)
    stw 10, 4(8)
    b 2f
2:  ld 11, 0(8)
    addi 10, 11, 1
    bdnz 1b
    TCL(fwdx_wide_stop)

    NEST_LOOP(nest3, 3)
    NEST_LOOP(nest7, 7)
    NEST_LOOP(nest20, 20)

    lis 30, stack_top@ha
    addi 30, 30, stack_top@l
    START(calls, CALLS)
    bl call_0
    bdnz 1b
    TCL(calls_stop)

    START(loads, TURNS)
    ld 11, 0(8)
    ld 12, 128(8)
    ld 14, 256(8)
    ld 15, 384(8)
    ld 16, 512(8)
    ld 17, 640(8)
    ld 18, 768(8)
    ld 19, 896(8)
    std 10, 1024(8)
    bdnz 1b
    TCL(loads_stop)

    li 11, 3
    li 12, 1
    CHAIN(lat_add, add, 11, 12)
    CHAIN(lat_mulld, mulld, 11, 12)
    CHAIN(lat_mullw, mullw, 11, 12)
    li 11, 1000
    CHAIN(lat_divd, divd, 11, 12)
    lis 9, one@ha
    lfd 1, one@l(9)
    lis 9, two@ha
    lfd 2, two@l(9)
    CHAIN(lat_fadd, fadd, 1, 2)
    CHAIN(lat_fmul, fmul, 1, 2)
    CHAIN(lat_fdiv, fdiv, 1, 2)
    START(lat_fsqrt, LAT)
    fsqrt 1, 1; fsqrt 1, 1; fsqrt 1, 1; fsqrt 1, 1
    fsqrt 1, 1; fsqrt 1, 1; fsqrt 1, 1; fsqrt 1, 1
    bdnz 1b
    TCL(lat_fsqrt_stop)
    lis 9, two@ha
    lfd 1, two@l(9)
    CHAIN(lat_xsdivdp, xsdivdp, 1, 2)
    .machine push
    .machine power7
    CHAIN(lat_dadd, dadd, 1, 2)
    CHAIN(lat_dmul, dmul, 1, 2)
    START(ind_dadd, LAT)
    dadd 3, 1, 2; dadd 4, 1, 2; dadd 5, 1, 2; dadd 6, 1, 2
    dadd 7, 1, 2; dadd 8, 1, 2; dadd 9, 1, 2; dadd 10, 1, 2
    bdnz 1b
    TCL(ind_dadd_stop)
    .machine pop
    EXIT
