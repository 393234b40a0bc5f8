/* Assembly pieces of the statistics and SMT programs (freestanding, run standalone; big-endian,
   the SMT programs also little-endian): the entry of _start (a descriptor in the big-endian
   first ABI, the code itself in the little-endian second ABI), a Tcl command that the simulator evaluates for the guest
   (support code 86: command address in r4, length in r5; a command that fails changes nothing but
   r3), the write of a text to standard output and the exit system call, a routine that writes a
   word in hex, a thread's atomic increment of a word and its wait for a word's value, a
   random-number step, a 32-bit constant and the measurement of a routine in a bucket. A Tcl command or a text is a label with a second label
   NAME_end after its text. */
#define SUPPORT .long 0x000EAEB0

#ifdef __LITTLE_ENDIAN__
#define ENTRY                                                                                       \
    .abiversion 2;                                                                                  \
    .globl _start;                                                                                  \
    .set _start, .L.start
#else
#define ENTRY                                                                                       \
    .section ".opd", "aw";                                                                          \
    .align 3;                                                                                       \
    .globl _start;                                                                                  \
    _start: .quad .L.start, .TOC.@tocbase, 0
#endif

#define TCL(name)                                                                                   \
    li 3, 86;                                                                                       \
    lis 4, name@ha;                                                                                 \
    addi 4, 4, name@l;                                                                              \
    li 5, name##_end - name;                                                                        \
    SUPPORT

/* The Tcl commands that start and stop the statistics bucket NAME, as the labels NAME_start and
   NAME_stop for TCL (in a data section). */
#define BUCKET(name)                                                                                \
    name##_start: .ascii "m stats bucket_start " #name;                                              \
    name##_start_end: ;                                                                              \
    name##_stop: .ascii "m stats bucket_stop " #name;                                                \
    name##_stop_end:

/* write(1, text, its length); r0 and r3 to r5 change. */
#define WRITE(text)                                                                                 \
    li 0, 4;                                                                                        \
    li 3, 1;                                                                                        \
    lis 4, text@ha;                                                                                 \
    addi 4, 4, text@l;                                                                              \
    li 5, text##_end - text;                                                                        \
    sc

/* The routine "hex8": eight hex digits of the low word of r4 at r5 (r4, r6, r7 and CTR change). */
#define HEX8_ROUTINE                                                                                \
    hex8: li 6, 8;                                                                                  \
    mtctr 6;                                                                                        \
    addi 5, 5, 8;                                                                                   \
    1: rlwinm 7, 4, 0, 28, 31;                                                                      \
    cmpwi 7, 10;                                                                                    \
    addi 7, 7, '0';                                                                                 \
    blt 2f;                                                                                         \
    addi 7, 7, 'a' - '0' - 10;                                                                      \
    2: stbu 7, -1(5);                                                                               \
    srwi 4, 4, 4;                                                                                   \
    bdnz 1b;                                                                                        \
    blr

/* After the thread's earlier stores (sync), adds 1 to the word with lwarx/stwcx. (r3, r4 change). */
#define ATOMIC_INC(word)                                                                            \
    lis 3, word@ha;                                                                                 \
    addi 3, 3, word@l;                                                                              \
    sync;                                                                                           \
    9: lwarx 4, 0, 3;                                                                               \
    addi 4, 4, 1;                                                                                   \
    stwcx. 4, 0, 3;                                                                                 \
    bne- 9b

/* Waits until the word holds value, then lets no later instruction run before (r3, r4 change). */
#define WAIT_FOR(word, value)                                                                       \
    lis 3, word@ha;                                                                                 \
    addi 3, 3, word@l;                                                                              \
    9: lwz 4, 0(3);                                                                                 \
    cmpwi 4, value;                                                                                 \
    bne 9b;                                                                                         \
    isync

#define EXIT                                                                                        \
    li 0, 1;                                                                                        \
    li 3, 0;                                                                                        \
    sc;                                                                                             \
    b .

/* One step of a xorshift64 generator in register x (t is scratch): its bit 0 is a random bit. */
#define XORSHIFT(x, t)                                                                              \
    sldi t, x, 13;                                                                                   \
    xor x, x, t;                                                                                     \
    srdi t, x, 7;                                                                                    \
    xor x, x, t;                                                                                     \
    sldi t, x, 17;                                                                                   \
    xor x, x, t

#define LOAD_CONST(reg, value)                                                                      \
    lis reg, (value)@h;                                                                             \
    ori reg, reg, (value)@l

/* Measures the routine NAME in the bucket NAME (BUCKET): one call of one turn first, so that its
   instructions are in the cache, then a call of TURNS turns (its count in CTR) between the
   bucket's start and stop; all in one cache line, which the first turn brings in (r10 and CTR
   change). */
#define MEASURE(name, turns)                                                                        \
    .balign 128;                                                                                     \
    li 10, 1;                                                                                        \
    mtctr 10;                                                                                        \
    bl name;                                                                                         \
    TCL(name##_start);                                                                               \
    LOAD_CONST(10, turns);                                                                           \
    mtctr 10;                                                                                        \
    bl name;                                                                                         \
    TCL(name##_stop)
