/* Invalid forms (loads and stores with update whose RA is 0, a load multiple that loads its RA):
   the processor does not make invalid forms illegal, so every engine runs them as the valid form
   would, and the program prints what they loaded and stored and what they left in GPR0 (relative
   to the cells they address when RA is not 0). Freestanding, write and exit through "sc". */
#include "system_call.h"

static unsigned long cells[8] __attribute__((aligned(64))) = {0x1111, 0x2222, 0x3333, 0x4444,
                                                              0x5555, 0x6666, 0x7777, 0x8888};

static void put(const char *s, long n)
{
    syscall3(4, 1, (long)s, n);
}

static void show(const char *name, unsigned long loaded, unsigned long r0)
{
    char line[64];
    int n = 0;
    while (name[n]) {
        line[n] = name[n];
        n++;
    }
    unsigned long values[2] = {loaded, r0 - (unsigned long)cells};
    for (int v = 0; v < 2; v++) {
        line[n++] = ' ';
        for (int i = 15; i >= 0; i--) {
            int d = (int)((values[v] >> (4 * i)) & 15);
            line[n++] = (char)(d < 10 ? '0' + d : 'a' + d - 10);
        }
    }
    line[n++] = '\n';
    put(line, n);
}

/* The words, which the assembler refuses to write: ldu 9,8(0); lwzu 9,16(0); ldux 9,0,9;
   stdu 10,32(0); stwu 10,40(0); lfdu 1,48(0); lmw 29,0(30) (RA in the range loaded; big-endian
   only). */
#define RUN(word) "mr 0,%1\n\t.long " #word "\n\tmr %0,0"

void _start(void)
{
    register unsigned long r9 __asm__("r9");
    register unsigned long r10 __asm__("r10");
    unsigned long r0;
    __asm__ volatile(RUN(0xE9200009) : "=r"(r0), "+r"(r9) : "r"(cells) : "r0", "memory");
    show("ldu", r9, r0);
    __asm__ volatile(RUN(0x85200010) : "=r"(r0), "+r"(r9) : "r"(cells) : "r0", "memory");
    show("lwzu", r9, r0);
    r9 = 24;
    __asm__ volatile(RUN(0x7D20486A) : "=r"(r0), "+r"(r9) : "r"(cells) : "r0", "memory");
    show("ldux", r9, r0);
    r10 = 0xABCD;
    __asm__ volatile(RUN(0xF9400021) : "=r"(r0), "+r"(r10) : "r"(cells) : "r0", "memory");
    show("stdu", cells[4], r0);
    r10 = 0x1234;
    __asm__ volatile(RUN(0x95400028) : "=r"(r0), "+r"(r10) : "r"(cells) : "r0", "memory");
    show("stwu", cells[5], r0);
    double f;
    __asm__ volatile("mr 0,%1\n\t.long 0xC4200030\n\tmr %0,0\n\tfmr %2,1" : "=r"(r0), "+r"(r9), "=d"(f)
                     : "r"(cells) : "r0", "fr1", "memory");
    show("lfdu", (unsigned long)(long)f, r0);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    register unsigned long r29 __asm__("r29"), r30 __asm__("r30") = (unsigned long)cells, r31 __asm__("r31");
    __asm__ volatile(".long 0xBBBE0000" : "=r"(r29), "+r"(r30), "=r"(r31) : : "memory");
    show("lmw", r29 << 32 | (r30 & 0xFFFFFFFF), r31 + (unsigned long)cells);
#endif
    syscall3(1, 0, 0, 0);
    for (;;) {
    }
}
