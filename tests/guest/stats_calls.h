/* Assembly pieces of the statistics programs (big-endian, freestanding, run standalone): the entry
   descriptor of _start, a Tcl command that the simulator evaluates for the guest (support code 86:
   command address in r4, length in r5; a command that fails changes nothing but r3), the exit
   system call, a random-number step and a 32-bit constant. A Tcl command is a label with a second
   label NAME_end after its text. */
#define SUPPORT .long 0x000EAEB0

#define ENTRY                                                                                       \
    .section ".opd", "aw";                                                                          \
    .align 3;                                                                                       \
    .globl _start;                                                                                  \
    _start: .quad .L.start, .TOC.@tocbase, 0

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
