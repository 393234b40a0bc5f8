/* The instructions the C library's string routines lean on, checked against C over a table of
   operands: cmpb, orc., mulld., popcntd, mfocrf of each CR field (what the processor leaves in the
   other bits, compared with mfcr), and the VMX byte forms vspltisb, vspltb, vor, vsububm,
   vminub, vcmpequb and vcmpequb. (CR6), and lvsr at every offset. Each group prints its
   mismatches against the C model and a hash of everything the instructions produced.
   Freestanding, write and exit through "sc". */
#include "guest_line.h"

typedef unsigned long u64;
typedef unsigned int u32;
typedef struct {
    unsigned char b[16];
} __attribute__((aligned(16))) quad;

static long mismatches_total;

/* "NAME: hash 0x..., mismatches N" */
static void report(const char *name, u64 hash, long mismatches)
{
    char digits[24];
    int n = 0;
    long v = mismatches;
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    put_text(name);
    put_text(": hash 0x");
    put_hex(hash, 16);
    put_text(", mismatches ");
    while (n)
        line[used++] = digits[--n];
    flush_line();
    mismatches_total += mismatches;
}
static u64 mix(u64 hash, u64 v)
{
    return (hash ^ v) * 0x100000001b3ull;
}

static const u64 values[] = {0,
                             ~0ul,
                             1,
                             0x8000000000000000ul,
                             0x0123456789abcdeful,
                             0x0123456789abcdeeul,
                             0xff00ff00ff00ff00ul,
                             0x00ff00ff00ff00fful,
                             0x7f7f7f7f7f7f7f7ful,
                             0x8080808080808080ul,
                             0x6162636465666768ul,
                             0x6162006465000068ul,
                             0x00000000ffffffffull,
                             0xfffffffe00000001ul};
#define NVALUES (sizeof values / sizeof values[0])

static u64 model_cmpb(u64 a, u64 b)
{
    u64 r = 0;
    for (int i = 0; i < 8; i++)
        if (((a >> (8 * i)) & 0xff) == ((b >> (8 * i)) & 0xff)) r |= 0xfful << (8 * i);
    return r;
}
static u64 model_popcnt(u64 a)
{
    u64 n = 0;
    for (; a; a >>= 1)
        n += a & 1;
    return n;
}
/* CR0 of a record form in 64-bit mode with XER[SO] clear. */
static u32 model_cr0(u64 r)
{
    return (long)r < 0 ? 8 : (long)r > 0 ? 4 : 2;
}

static void integer_forms(void)
{
    u64 hash = 0xcbf29ce484222325ull;
    long wrong = 0;
    __asm__ volatile("li 0,0\n\tmtxer 0" ::: "r0", "xer");
    for (unsigned i = 0; i < NVALUES; i++)
        for (unsigned j = 0; j < NVALUES; j++) {
            u64 a = values[i], b = values[j], r;
            __asm__("cmpb %0,%1,%2" : "=r"(r) : "r"(a), "r"(b));
            wrong += r != model_cmpb(a, b);
            hash = mix(hash, r);
        }
    report("cmpb", hash, wrong);

    hash = 0xcbf29ce484222325ull, wrong = 0;
    for (unsigned i = 0; i < NVALUES; i++)
        for (unsigned j = 0; j < NVALUES; j++) {
            u64 a = values[i], b = values[j], r, cr;
            __asm__("orc. %0,%2,%3\n\tmfcr %1" : "=r"(r), "=r"(cr) : "r"(a), "r"(b) : "cr0");
            wrong += r != (a | ~b) || ((cr >> 28) & 15) != model_cr0(a | ~b);
            hash = mix(mix(hash, r), cr >> 28);
            __asm__("mulld. %0,%2,%3\n\tmfcr %1" : "=r"(r), "=r"(cr) : "r"(a), "r"(b) : "cr0");
            wrong += r != a * b || ((cr >> 28) & 15) != model_cr0(a * b);
            hash = mix(mix(hash, r), cr >> 28);
        }
    report("orc. mulld.", hash, wrong);

    hash = 0xcbf29ce484222325ull, wrong = 0;
    for (unsigned i = 0; i < NVALUES; i++) {
        u64 r;
        __asm__("popcntd %0,%1" : "=r"(r) : "r"(values[i]));
        wrong += r != model_popcnt(values[i]);
        hash = mix(hash, r);
    }
    report("popcntd", hash, wrong);

    /* mfocrf of each field, from a CR with a distinct value in every field, into registers that
       held other values: the selected field matches mfcr's; what the processor leaves in the rest
       is hashed, and must be the same in every engine. */
    hash = 0xcbf29ce484222325ull, wrong = 0;
    static const u32 crs[] = {0x12345678u, 0x9abcdef0u, 0x80000001u, 0x0f0f0f0fu};
    for (unsigned k = 0; k < sizeof crs / sizeof crs[0]; k++)
        for (unsigned j = 0; j < 3; j++) {
            u64 f[8], whole;
#define FIELD(n)                                                                                    \
    __asm__ volatile("mtcrf 0xff,%2\n\tmr %0,%3\n\tmfocrf %0,%4\n\tmfcr %1"                             \
                     : "=&r"(f[n]), "=r"(whole)                                                     \
                     : "r"((u64)crs[k]), "r"(values[j + 1]), "i"(0x80 >> (n))                       \
                     : "cr2", "cr3", "cr4")
            FIELD(0);
            FIELD(1);
            FIELD(2);
            FIELD(3);
            FIELD(4);
            FIELD(5);
            FIELD(6);
            FIELD(7);
            for (int n = 0; n < 8; n++) {
                const u64 mask = 0xf0000000ul >> (4 * n);
                wrong += (f[n] & mask) != (whole & mask);
                hash = mix(hash, f[n]);
            }
        }
    report("mfocrf", hash, wrong);
}

static quad va, vb, vt;
static u64 hash_quad(u64 hash, const quad *q)
{
    for (int i = 0; i < 16; i++)
        hash = mix(hash, q->b[i]);
    return hash;
}
static void fill(quad *q, int first, int step)
{
    for (int i = 0; i < 16; i++)
        q->b[i] = (unsigned char)(first + step * i);
}

/* VT = op(VA, VB) through v1, v2 and v3; the bytes are compared in memory order, the same in both
   byte orders for these element-wise byte forms. */
#define VX(insn) __asm__ volatile("lvx 1,0,%1\n\tlvx 2,0,%2\n\t" insn " 3,1,2\n\tstvx 3,0,%0" \
                                  : : "r"(&vt), "r"(&va), "r"(&vb) : "v1", "v2", "v3", "memory")

static void vector_forms(void)
{
    u64 hash = 0xcbf29ce484222325ull;
    long wrong = 0;
    static const int starts[][4] = {{0, 1, 0, 2}, {0xf0, 3, 0x10, 0xf}, {0x41, 0, 0x41, 1}, {0x7f, 0x11, 0x80, 0x11}};
    for (unsigned k = 0; k < sizeof starts / sizeof starts[0]; k++) {
        fill(&va, starts[k][0], starts[k][1]);
        fill(&vb, starts[k][2], starts[k][3]);
        VX("vsububm");
        for (int i = 0; i < 16; i++)
            wrong += vt.b[i] != (unsigned char)(va.b[i] - vb.b[i]);
        hash = hash_quad(hash, &vt);
        VX("vminub");
        for (int i = 0; i < 16; i++)
            wrong += vt.b[i] != (va.b[i] < vb.b[i] ? va.b[i] : vb.b[i]);
        hash = hash_quad(hash, &vt);
        VX("vor");
        for (int i = 0; i < 16; i++)
            wrong += vt.b[i] != (va.b[i] | vb.b[i]);
        hash = hash_quad(hash, &vt);
        VX("vcmpequb");
        int equal = 0;
        for (int i = 0; i < 16; i++) {
            wrong += vt.b[i] != (va.b[i] == vb.b[i] ? 0xff : 0);
            equal += va.b[i] == vb.b[i];
        }
        hash = hash_quad(hash, &vt);
        /* The record form, also with VA against itself (every byte equal). */
        for (int self = 0; self < 2; self++) {
            u64 cr;
            __asm__ volatile("lvx 1,0,%2\n\tlvx 2,0,%3\n\tvcmpequb. 3,1,2\n\tmfcr %0\n\tstvx 3,0,%1"
                             : "=r"(cr)
                             : "r"(&vt), "r"(&va), "r"(self ? &va : &vb)
                             : "v1", "v2", "v3", "cr6", "memory");
            const int n = self ? 16 : equal;
            const u64 cr6 = n == 16 ? 8 : n == 0 ? 2 : 0;
            wrong += ((cr >> 4) & 15) != cr6;
            hash = mix(hash_quad(hash, &vt), cr);
        }
    }
    report("vsububm vminub vor vcmpequb", hash, wrong);

    hash = 0xcbf29ce484222325ull, wrong = 0;
    fill(&vb, 0x30, 7);
#define SPLAT(n)                                                                                        \
    do {                                                                                                \
        __asm__ volatile("lvx 2,0,%1\n\tvspltb 3,2," #n "\n\tstvx 3,0,%0" : : "r"(&vt), "r"(&vb)      \
                         : "v2", "v3", "memory");                                                       \
        hash = hash_quad(hash, &vt);                                                                    \
        for (int i = 0; i < 16; i++)                                                                    \
            wrong += vt.b[i] != vt.b[0];                                                                \
    } while (0)
    SPLAT(0);
    SPLAT(3);
    SPLAT(8);
    SPLAT(15);
#define SPLAT_IMMEDIATE(n)                                                                              \
    do {                                                                                                \
        __asm__ volatile("vspltisb 3," #n "\n\tstvx 3,0,%0" : : "r"(&vt) : "v3", "memory");           \
        for (int i = 0; i < 16; i++)                                                                    \
            wrong += vt.b[i] != (unsigned char)(n);                                                     \
        hash = hash_quad(hash, &vt);                                                                    \
    } while (0)
    SPLAT_IMMEDIATE(0);
    SPLAT_IMMEDIATE(7);
    SPLAT_IMMEDIATE(15);
    SPLAT_IMMEDIATE(-1);
    SPLAT_IMMEDIATE(-16);
    report("vspltb vspltisb", hash, wrong);

    hash = 0xcbf29ce484222325ull, wrong = 0;
    for (long sh = 0; sh < 20; sh++) {
        __asm__ volatile("lvsr 3,0,%1\n\tstvx 3,0,%0" : : "r"(&vt), "r"(sh) : "v3", "memory");
        hash = hash_quad(hash, &vt);
    }
    report("lvsr", hash, wrong);
}

void _start(void)
{
    integer_forms();
    vector_forms();
    put_text(mismatches_total ? "string_forms: mismatches" : "string_forms: all as modelled");
    flush_line();
    syscall3(1, mismatches_total != 0, 0, 0);
}
