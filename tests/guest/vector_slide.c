/* The vector forms of a compression library's hot loops: the slide of its hash chains (halfwords
   less the window size, saturating at 0, which -O3 makes lxvd2x, vmrghh, vmrglh, vsubuhm,
   vcmpgtuw, xxlnor, vpkuwum, xxland) and a copy loop that steps two pointers at once (vaddudm);
   then each of those instructions written out over patterned registers, one line each. Run in every engine, the lines must agree. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define ENTRIES 4096

static uint16_t chains[ENTRIES];

/* zlib's slide_hash: every entry less the window size, 0 where it was below it. */
static __attribute__((noinline)) void slide(uint16_t *table, unsigned n, unsigned size)
{
    for (unsigned i = 0; i < n; i++) {
        const unsigned m = table[i];
        table[i] = (uint16_t)(m >= size ? m - size : 0);
    }
}

typedef __vector unsigned char vb;
typedef __vector unsigned long long vdw;

static vb pattern(unsigned seed)
{
    vb v;
    for (int i = 0; i < 16; i++)
        v[i] = (unsigned char)(seed * 37 + i * 29 + (i * i * seed >> 3));
    return v;
}

/* The bytes in the compiler's element order (the byte orders print them differently). */
static void show(const char *name, vb v)
{
    printf("%-9s", name);
    for (int i = 0; i < 16; i++)
        printf("%s%02x", i % 4 ? "" : " ", v[i]);
    printf("\n");
}

#define VX(text)                                                                                   \
    do {                                                                                           \
        __asm__ volatile(text " %0,%1,%2" : "=v"(t) : "v"(a), "v"(b));                             \
        show(text, t);                                                                             \
    } while (0)

int main(void)
{
    for (unsigned i = 0; i < ENTRIES; i++)
        chains[i] = (uint16_t)(i * 40503u >> 3);
    uint64_t sum = 0;
    for (int round = 0; round < 8; round++) {
        slide(chains, ENTRIES, 512u << (round & 3));
        for (unsigned i = 0; i < ENTRIES; i++)
            sum = sum * 31 + chains[i];
    }
    printf("slide: %016llx\n", (unsigned long long)sum);

    for (unsigned seed = 1; seed <= 3; seed++) {
        const vb a = pattern(seed), b = pattern(seed + 7);
        vb t;
        show("a", a);
        show("b", b);
        VX("vmrghh");
        VX("vmrglh");
        VX("vsubuhm");
        VX("vpkuwum");
        VX("vcmpgtuw");
        VX("vaddudm");
        __asm__ volatile("xxlnor %x0,%x1,%x2" : "=wa"(t) : "wa"(a), "wa"(b));
        show("xxlnor", t);
        __asm__ volatile("vcmpgtuw %0,%1,%1" : "=v"(t) : "v"(a));
        show("gtuw a a", t);
    }
    /* The doubleword adds at their carries: no carry from one doubleword into the next. */
    const vdw x = {0xFFFFFFFFFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull}, y = {1, 1};
    vdw z;
    __asm__ volatile("vaddudm %0,%1,%2" : "=v"(z) : "v"(x), "v"(y));
    printf("vaddudm carries: %016llx %016llx\n", (unsigned long long)z[0], (unsigned long long)z[1]);
    return 0;
}
