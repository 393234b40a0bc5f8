/* Copies through the 16-byte VSX loads and stores (lxvd2x/stxvd2x, lxvw4x/stxvw4x) and the 8-byte
   ones (lxsdx/stxsdx, lxvdsx) at every source offset 0..15 (and a destination offset that also
   takes every value), over a page boundary, freestanding, in either byte order. Each copy moves 80
   bytes from 40 bytes before a page's end (all but one offset put an access across the boundary)
   into a buffer of EE bytes. A line names the forms and the two offsets, gives a hash of the
   doublewords every load put into its register and of the target's bytes (from 32 before the copy
   to 32 after it; both differ between the byte orders) and, where the two forms move the same
   elements, says whether the target holds the source's bytes with the bytes around it untouched
   (lxvd2x with stxvw4x exchanges the words of each doubleword in a little-endian program). */
#include "guest_line.h"

#define PAGE 4096
#define LENGTH 80
#define LEAD 40

static unsigned char source[3 * PAGE] __attribute__((aligned(PAGE)));
static unsigned char target[3 * PAGE] __attribute__((aligned(PAGE)));

static unsigned long hash;

static void mix(unsigned long value)
{
    for (int i = 0; i < 8; i++) {
        hash ^= (value >> (8 * i)) & 0xFF;
        hash *= 0x100000001B3ul;
    }
}

/* Every byte of both buffers set the first time; after that the bytes a copy reads, writes or
   looks at (within 128 bytes of the middle page's start, with margin) set again: what the copies
   of a correct engine leave elsewhere is what was set there. */
#define AROUND 256
static void prepare(void)
{
    static int prepared;
    volatile unsigned char *s = source, *t = target;
    const int from = prepared ? PAGE - AROUND : 0, to = prepared ? PAGE + AROUND : 3 * PAGE;
    for (int i = from; i < to; i++) {
        s[i] = (unsigned char)(i * 7 + 1);
        t[i] = 0xEE;
    }
    prepared = 1;
    hash = 0xCBF29CE484222325ul;
}

/* Wrong bytes of the copy and around it (32 bytes either side). */
static int wrong_bytes(const unsigned char *from, const unsigned char *to)
{
    volatile const unsigned char *s = from, *t = to;
    int wrong = 0;
    for (int i = -32; i < LENGTH + 32; i++)
        wrong += t[i] != (i >= 0 && i < LENGTH ? s[i] : 0xEE);
    return wrong;
}

static void report(const char *forms, int from, int to, const unsigned char *s, const unsigned char *t,
                   int same)
{
    used = 0;
    put_text(forms);
    put_text(" +");
    put_hex((unsigned long)from, 1);
    put_text(" +");
    put_hex((unsigned long)to, 1);
    put_text(": loads ");
    put_hex(hash, 16);
    volatile const unsigned char *bytes = t;
    hash = 0xCBF29CE484222325ul;
    for (int i = -32; i < LENGTH + 32; i++)
        mix(bytes[i]);
    put_text(" target ");
    put_hex(hash, 16);
    if (same) {
        const int wrong = wrong_bytes(s, t);
        put_text(wrong ? " WRONG " : " copied");
        if (wrong) put_hex((unsigned long)wrong, 2);
    }
    flush_line();
}

/* step bytes a step (16, or 8 through doubleword 0): the load, the register's doublewords into the
   hash (doubleword 1 where the load sets it: both), the store. */
#define COPY(step, load, store, both)                                                                        \
    for (long j = 0; j < LENGTH; j += step) {                                                                \
        unsigned long dw0, dw1;                                                                              \
        __asm__ volatile(load " 34,%2,%3\n\t"                                                                \
                              "mfvsrd %0,34\n\t"                                                             \
                              "xxpermdi 35,34,34,2\n\t"                                                      \
                              "mfvsrd %1,35\n\t" store " 34,%4,%3"                                           \
                         : "=&r"(dw0), "=&r"(dw1)                                                            \
                         : "b"(s), "r"(j), "b"(t)                                                            \
                         : "v2", "v3", "memory");                                                            \
        mix(dw0);                                                                                            \
        if (both) mix(dw1);                                                                                  \
    }

#define TABLE(forms, same, copy)                                                                             \
    for (int k = 0; k < 16; k++) {                                                                           \
        const int to = (k * 5 + 3) & 15;                                                                     \
        unsigned char *s = source + PAGE - LEAD + k;                                                         \
        unsigned char *t = target + PAGE - LEAD + to;                                                        \
        prepare();                                                                                           \
        copy;                                                                                                \
        report(forms, k, to, s, t, same);                                                                    \
    }

void _start(void)
{
    TABLE("lxvd2x/stxvd2x", 1, COPY(16, "lxvd2x", "stxvd2x", 1))
    TABLE("lxvw4x/stxvw4x", 1, COPY(16, "lxvw4x", "stxvw4x", 1))
    TABLE("lxvd2x/stxvw4x", 0, COPY(16, "lxvd2x", "stxvw4x", 1))
    TABLE("lxsdx/stxsdx", 1, COPY(8, "lxsdx", "stxsdx", 0))
    TABLE("lxvdsx/stxsdx", 1, COPY(8, "lxvdsx", "stxsdx", 1))
    for (;;)
        syscall3(1, 0, 0, 0);
}
