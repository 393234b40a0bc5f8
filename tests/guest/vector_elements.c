/* The vector element loads and stores (lvebx, lvehx, lvewx, stvebx, stvehx, stvewx) at every byte
   offset of a 16-byte-aligned quadword, freestanding, in either byte order. The element access
   ignores the address bits below its size, so offset k reaches the element at k & -size.
   Loads: the element of the bytes 00..0F is loaded into a register that stvx then writes back to a
   quadword of EE bytes; the line shows the bytes at the element's place (the rest of the register
   is undefined). Stores: the register loaded by lvx from 00..0F stores its element into a quadword
   of EE bytes; the line shows all 16 bytes. In both byte orders a load or store of the element at
   offset k moves the memory bytes k .. k + size - 1, so every line reads the same either way. */
#include "system_call.h"

static unsigned char source[16] __attribute__((aligned(16)));
static unsigned char target[16] __attribute__((aligned(16)));

static void fill(volatile unsigned char *bytes, int start, int step)
{
    for (int i = 0; i < 16; i++)
        bytes[i] = (unsigned char)(start + step * i);
}

static char line[80];
static int used;

static void put_text(const char *text)
{
    while (*text)
        line[used++] = *text++;
}

static void put_byte(unsigned value)
{
    line[used++] = ' ';
    line[used++] = "0123456789abcdef"[(value >> 4) & 0xF];
    line[used++] = "0123456789abcdef"[value & 0xF];
}

static void show(const char *name, int offset, int first, int count)
{
    volatile unsigned char *bytes = target;
    used = 0;
    put_text(name);
    line[used++] = ' ';
    if (offset >= 10) line[used++] = '1';
    line[used++] = (char)('0' + offset % 10);
    line[used++] = ':';
    for (int i = first; i < first + count; i++)
        put_byte(bytes[i]);
    line[used++] = '\n';
    syscall3(4, 1, (long)line, used);
}

/* Element loads: VR2 gets the element at source + k, stvx writes VR2 to target. */
#define LOAD(op, size)                                                                                 \
    for (int k = 0; k < 16; k++) {                                                                     \
        fill(source, 0, 1);                                                                            \
        fill(target, 0xEE, 0);                                                                         \
        __asm__ volatile(op " 2,0,%0\n\tstvx 2,0,%1" : : "r"(source + k), "r"(target) : "v2", "memory"); \
        show(op, k, k & -(size), size);                                                                \
    }

/* Element stores: VR2 loaded by lvx from source, its element stored at target + k. */
#define STORE(op)                                                                                      \
    for (int k = 0; k < 16; k++) {                                                                     \
        fill(source, 0, 1);                                                                            \
        fill(target, 0xEE, 0);                                                                         \
        __asm__ volatile("lvx 2,0,%0\n\t" op " 2,0,%1" : : "r"(source), "r"(target + k) : "v2", "memory"); \
        show(op, k, 0, 16);                                                                            \
    }

void _start(void)
{
    LOAD("lvebx", 1)
    LOAD("lvehx", 2)
    LOAD("lvewx", 4)
    STORE("stvebx")
    STORE("stvehx")
    STORE("stvewx")
    for (;;)
        syscall3(1, 0, 0, 0);
}
