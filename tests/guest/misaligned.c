/* Loads and stores of 2, 4 and 8 bytes at every offset that crosses a 128-byte boundary, in plain,
   indexed, algebraic, byte-reversed and floating-point forms, freestanding, in either byte order.
   Loads read bytes 00..FF of a 256-byte buffer; each line shows the value loaded. Stores write a
   register of known bytes over a buffer of EE bytes; each line shows the bytes around the
   boundary. */
#include "guest_line.h"

static unsigned char buffer[256] __attribute__((aligned(128)));

static void fill(int start, int step)
{
    volatile unsigned char *bytes = buffer;
    for (int i = 0; i < 256; i++)
        bytes[i] = (unsigned char)(start + step * i);
}

static void head(const char *name, int offset)
{
    put_text(name);
    line[used++] = ' ';
    put_hex((unsigned long)offset, 2);
    line[used++] = ':';
    line[used++] = ' ';
}

/* Loads: the value of `op` at buffer + k for every k whose access crosses offset 128. */
#define LOAD_D(op, size)                                                                               \
    for (int k = 129 - (size); k < 128; k++) {                                                         \
        unsigned long value;                                                                           \
        fill(0, 1);                                                                                    \
        __asm__ volatile(op " %0,0(%1)" : "=r"(value) : "b"(buffer + k) : "memory");                  \
        head(op, k);                                                                                   \
        put_hex(value, 16);                                                                            \
        flush_line();                                                                                  \
    }
#define LOAD_X(op, size)                                                                               \
    for (int k = 129 - (size); k < 128; k++) {                                                         \
        unsigned long value;                                                                           \
        fill(0, 1);                                                                                    \
        __asm__ volatile(op " %0,%1,%2" : "=r"(value) : "b"(buffer), "r"((long)k) : "memory");        \
        head(op, k);                                                                                   \
        put_hex(value, 16);                                                                            \
        flush_line();                                                                                  \
    }

/* Stores: a register of bytes 11 22 .. 88 stored by `op` at buffer + k over EE bytes; the line
   shows bytes 118..137. */
static void show_stored(const char *name, int k)
{
    volatile unsigned char *bytes = buffer;
    head(name, k);
    for (int i = 118; i < 138; i++)
        put_hex(bytes[i], 2);
    flush_line();
}
#define STORE_D(op, size)                                                                              \
    for (int k = 129 - (size); k < 128; k++) {                                                         \
        fill(0xEE, 0);                                                                                 \
        __asm__ volatile(op " %0,0(%1)" : : "r"(0x1122334455667788ul), "b"(buffer + k) : "memory");  \
        show_stored(op, k);                                                                            \
    }
#define STORE_X(op, size)                                                                              \
    for (int k = 129 - (size); k < 128; k++) {                                                         \
        fill(0xEE, 0);                                                                                 \
        __asm__ volatile(op " %0,%1,%2" : : "r"(0x1122334455667788ul), "b"(buffer), "r"((long)k)      \
                         : "memory");                                                                  \
        show_stored(op, k);                                                                            \
    }

void _start(void)
{
    LOAD_D("lhz", 2)
    LOAD_D("lha", 2)
    LOAD_D("lwz", 4)
    LOAD_D("lwa", 4)
    LOAD_D("ld", 8)
    LOAD_X("lhzx", 2)
    LOAD_X("lwzx", 4)
    LOAD_X("ldx", 8)
    LOAD_X("lhbrx", 2)
    LOAD_X("lwbrx", 4)
    LOAD_X("ldbrx", 8)
    /* lfd into f1, stored back whole to an aligned doubleword. */
    for (int k = 121; k < 128; k++) {
        unsigned long value;
        fill(0, 1);
        __asm__ volatile("lfd 1,0(%1)\n\tstfd 1,0(%2)\n\tld %0,0(%2)"
                         : "=r"(value)
                         : "b"(buffer + k), "b"(buffer + 8)
                         : "fr1", "memory");
        head("lfd", k);
        put_hex(value, 16);
        flush_line();
    }
    STORE_D("sth", 2)
    STORE_D("stw", 4)
    STORE_D("std", 8)
    STORE_X("sthx", 2)
    STORE_X("stwx", 4)
    STORE_X("stdx", 8)
    STORE_X("sthbrx", 2)
    STORE_X("stwbrx", 4)
    STORE_X("stdbrx", 8)
    /* stfd of a doubleword loaded into f1 from an aligned place. */
    for (int k = 121; k < 128; k++) {
        static unsigned long source = 0x1122334455667788ul;
        fill(0xEE, 0);
        __asm__ volatile("lfd 1,0(%0)\n\tstfd 1,0(%1)" : : "b"(&source), "b"(buffer + k) : "fr1", "memory");
        show_stored("stfd", k);
    }
    for (;;)
        syscall3(1, 0, 0, 0);
}
