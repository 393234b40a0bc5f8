/* The XER through every instruction that reads or writes it, checked against C: each carrying,
   extended and overflow-enabled add, subtract, negate, multiply and divide (record forms too) over a
   table of operands and incoming XER values (SO, OV, CA); mtxer/mfxer and mtspr 1/mfspr 1 keeping
   SO, OV, CA and the byte count; record forms copying XER[SO] into CR0; lswx/stswx with the XER
   byte count; a convert to integer stored at once (fctid/fctiwz then stfd); and a loop the
   compiler vectorises that converts floats to integers. Each group prints its mismatches against
   the C model and a hash of everything the instructions produced. Freestanding, write and exit
   through "sc". */
#include "system_call.h"

typedef unsigned long u64;
typedef long s64;
typedef unsigned int u32;

/* Shared by report and _start, each of which builds its text here and prints it before the next
   use. The helpers that fill it do not check its size. In report everything but the name takes at
   most 60 bytes (7 + 18 + 13 + 20 + newline and NUL), which leaves 68 for a name. */
static char line[128];
/* Summed by report over all groups; a non-zero total makes the exit status 1. */
static long mismatches_total;

static void put(const char *s)
{
    long n = 0;
    while (s[n])
        n++;
    syscall3(4, 1, (long)s, n);
}
/* Like dec and text, returns the position after the last character and adds no NUL, so that calls
   can be chained; the caller ends the string. */
static char *hex(char *p, u64 v)
{
    *p++ = '0';
    *p++ = 'x';
    for (int i = 15; i >= 0; i--) {
        int d = (int)((v >> (4 * i)) & 15);
        *p++ = (char)(d < 10 ? '0' + d : 'a' + d - 10);
    }
    return p;
}
static char *dec(char *p, long v)
{
    char digits[24];
    int n = 0;
    if (v < 0) {
        *p++ = '-';
        v = -v;
    }
    /* Digits come out lowest first and are copied back in reverse. The test is at the end so that
       0 still gives one digit. */
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        *p++ = digits[--n];
    return p;
}
static char *text(char *p, const char *s)
{
    while (*s)
        *p++ = *s++;
    return p;
}
/* "NAME: hash 0x..., mismatches N" */
static void report(const char *name, u64 hash, long mismatches)
{
    char *p = text(line, name);
    p = text(p, ": hash ");
    p = hex(p, hash);
    p = text(p, ", mismatches ");
    p = dec(p, mismatches);
    *p++ = '\n';
    *p = 0;
    put(line);
    mismatches_total += mismatches;
}
/* Folds one value into a running hash. The result depends on the order of the values, so
   reordering the tables or the mix calls changes the printed hashes even when every instruction
   behaves the same. */
static u64 mix(u64 h, u64 v)
{
    h ^= v + 0x9e3779b97f4a7c15ul + (h << 6) + (h >> 2);
    return h * 0x100000001b3ul;
}

#define SO 0x80000000ul
#define OV 0x40000000ul
#define CA 0x20000000ul
/* The XER bits that are compared and hashed: the three flags and the 7-bit byte count. Others are
   masked off because processors may differ in them (CA32 and OV32, for instance). */
#define SEEN (SO | OV | CA | 0x7Ful)

/* What one instruction left behind: the target register, then XER and the whole condition register
   read straight after it. CR0 is the top four bits of cr. */
struct Out {
    u64 t, xer;
    u32 cr;
};

/* Binary and unary forms: XER set first, then the instruction, then mfxer and mfcr. */
#define BIN(fn, insn)                                                                                   \
    static void fn(u64 a, u64 b, u64 x, struct Out *o)                                                 \
    {                                                                                                  \
        u64 t, xer;                                                                                    \
        u32 cr;                                                                                        \
        __asm__ volatile("mtxer %3\n\t" insn " %0,%4,%5\n\tmfxer %1\n\tmfcr %2"                        \
                         : "=&r"(t), "=&r"(xer), "=&r"(cr)                                             \
                         : "r"(x), "r"(a), "r"(b)                                                      \
                         : "cr0", "xer");                                                              \
        o->t = t, o->xer = xer, o->cr = cr;                                                            \
    }
/* Takes b only to keep the signature of Form, so unary and binary forms fit one table. Setting
   XER, the instruction and both reads stay in one asm statement, since the compiler could
   otherwise put code of its own that changes XER or CR0 between them. */
#define UN(fn, insn)                                                                                    \
    static void fn(u64 a, u64 b, u64 x, struct Out *o)                                                 \
    {                                                                                                  \
        u64 t, xer;                                                                                    \
        u32 cr;                                                                                        \
        (void)b;                                                                                       \
        __asm__ volatile("mtxer %3\n\t" insn " %0,%4\n\tmfxer %1\n\tmfcr %2"                           \
                         : "=&r"(t), "=&r"(xer), "=&r"(cr)                                             \
                         : "r"(x), "r"(a)                                                              \
                         : "cr0", "xer");                                                              \
        o->t = t, o->xer = xer, o->cr = cr;                                                            \
    }
/* Makes the plain, record, overflow-enabled and combined variants of a form. FOUR(x_add, BIN,
   "add") defines x_add, x_add_dot, x_addo and x_addo_dot, the last running "addo.". CASES pastes
   the same suffixes, so the two must change together. */
#define FOUR(base, macro, insn)                                                                         \
    macro(base, insn) macro(base##_dot, insn ".") macro(base##o, insn "o") macro(base##o_dot, insn "o.")

FOUR(x_add, BIN, "add")
FOUR(x_subf, BIN, "subf")
FOUR(x_addc, BIN, "addc")
FOUR(x_subfc, BIN, "subfc")
FOUR(x_adde, BIN, "adde")
FOUR(x_subfe, BIN, "subfe")
FOUR(x_addme, UN, "addme")
FOUR(x_subfme, UN, "subfme")
FOUR(x_addze, UN, "addze")
FOUR(x_subfze, UN, "subfze")
FOUR(x_neg, UN, "neg")
FOUR(x_mullw, BIN, "mullw")
FOUR(x_mulld, BIN, "mulld")
FOUR(x_divw, BIN, "divw")
FOUR(x_divwu, BIN, "divwu")
FOUR(x_divd, BIN, "divd")
FOUR(x_divdu, BIN, "divdu")

/* Immediate forms: the operand and the immediate in the instruction text. */
#define IMM(fn, insn)                                                                                   \
    static void fn(u64 a, u64 b, u64 x, struct Out *o)                                                 \
    {                                                                                                  \
        u64 t, xer;                                                                                    \
        u32 cr;                                                                                        \
        (void)b;                                                                                       \
        __asm__ volatile("mtxer %3\n\t" insn "\n\tmfxer %1\n\tmfcr %2"                                \
                         : "=&r"(t), "=&r"(xer), "=&r"(cr)                                             \
                         : "r"(x), "b"(a)                                                              \
                         : "cr0", "xer");                                                              \
        o->t = t, o->xer = xer, o->cr = cr;                                                            \
    }
IMM(x_addic, "addic %0,%4,-3")
IMM(x_addic_dot, "addic. %0,%4,7")
IMM(x_subfic, "subfic %0,%4,5")

/* The C model: RT, XER (SO, OV, CA and the count) and CR0 of a form from its operands. */
enum Op { ADD, SUBF, ADDC, SUBFC, ADDE, SUBFE, ADDME, SUBFME, ADDZE, SUBFZE, NEG, MULLW, MULLD, DIVW, DIVWU, DIVD,
          DIVDU, ADDIC, ADDIC_DOT, SUBFIC };

struct Model {
    u64 t, xer;
    u32 cr0; /* 4 bits, or 16 when the record form leaves CR0 alone */
    int t_defined_bits; /* 64, 32 (the low word) or 0 */
};

/* Adds in 128 bits, so the carry out is bit 64 of the sum. Signed overflow means that both addends
   differ in sign from the result: 0x7FFFFFFFFFFFFFFF + 1 gives overflow and no carry, ~0 + 1 gives
   a carry and no overflow. */
static u64 sum3(u64 x, u64 y, u64 c, int *carry, int *ovf)
{
    unsigned __int128 s = (unsigned __int128)x + y + c;
    u64 t = (u64)s;
    *carry = (int)(s >> 64);
    *ovf = (int)((((x ^ t) & (y ^ t)) >> 63) & 1);
    return t;
}

/* Works out the result first, then CA, then OV and SO, and CR0 last, because a record form copies
   the SO that the same instruction has just set. */
static struct Model model(enum Op op, int oe, int rc, u64 a, u64 b, u64 xer)
{
    /* XER starts as the incoming value, so whatever a form does not write, the byte count
       included, is expected back unchanged. */
    struct Model m = {0, xer, 16, 64};
    u64 ca_in = (xer & CA) ? 1 : 0;
    /* A carry of -1 marks a form that leaves CA alone; the cases that use sum3 without writing CA
       put the -1 back after the call. */
    int carry = -1, ovf = 0;
    switch (op) {
    case ADD: m.t = sum3(a, b, 0, &carry, &ovf), carry = -1; break;
    /* Subtract-from is b - a, computed as ~a + b + 1. The carry therefore means "no borrow": a =
       1, b = 0 gives ~0 with carry 0, and a = b gives 0 with carry 1. */
    case SUBF: m.t = sum3(~a, b, 1, &carry, &ovf), carry = -1; break;
    case ADDC: m.t = sum3(a, b, 0, &carry, &ovf); break;
    case SUBFC: m.t = sum3(~a, b, 1, &carry, &ovf); break;
    case ADDE: m.t = sum3(a, b, ca_in, &carry, &ovf); break;
    case SUBFE: m.t = sum3(~a, b, ca_in, &carry, &ovf); break;
    /* Adding minus one is adding all ones: a = 0 with CA set gives 0 + ~0 + 1 = 0 and carry 1. */
    case ADDME: m.t = sum3(a, ~0ul, ca_in, &carry, &ovf); break;
    case SUBFME: m.t = sum3(~a, ~0ul, ca_in, &carry, &ovf); break;
    case ADDZE: m.t = sum3(a, 0, ca_in, &carry, &ovf); break;
    case SUBFZE: m.t = sum3(~a, 0, ca_in, &carry, &ovf); break;
    /* Overflows for 0x8000000000000000 alone, whose negation is itself. */
    case NEG: m.t = sum3(~a, 0, 1, &carry, &ovf), carry = -1; break;
    /* The constants here and in the next two cases repeat the immediates written in the IMM
       instruction texts and must change with them. */
    case ADDIC: m.t = sum3(a, (u64)-3l, 0, &carry, &ovf); break;
    case ADDIC_DOT: m.t = sum3(a, 7, 0, &carry, &ovf); break;
    case SUBFIC: m.t = sum3(~a, 5, 1, &carry, &ovf); break;
    case MULLW: {
        /* Multiplies the signed low words and keeps the full 64-bit product; overflow means it
           does not fit in 32 bits. 0x7FFFFFFF squared is 0x3FFFFFFF00000001, whose low word reads
           as 1, so OV is expected. */
        s64 p = (s64)(int)a * (s64)(int)b;
        m.t = (u64)p;
        ovf = p != (s64)(int)p;
        break;
    }
    case MULLD: {
        __int128 p = (__int128)(s64)a * (__int128)(s64)b;
        m.t = (u64)p;
        ovf = p != (__int128)(s64)p;
        break;
    }
    case DIVW:
    case DIVWU: {
        u32 x = (u32)a, y = (u32)b;
        /* Decided before dividing: a zero divisor and the most negative value over -1 are
           undefined in C as well, so the next line must not evaluate them. */
        ovf = y == 0 || (op == DIVW && x == 0x80000000u && y == 0xFFFFFFFFu);
        m.t = ovf ? 0 : op == DIVW ? (u64)(u32)((int)x / (int)y) : (u64)(x / y);
        /* With 0 defined bits the quotient is not compared, but XER still is, so OV and SO are
           checked for these operands too. */
        m.t_defined_bits = ovf ? 0 : 32;
        break;
    }
    case DIVD:
    case DIVDU:
        ovf = b == 0 || (op == DIVD && a == 0x8000000000000000ul && b == ~0ul);
        m.t = ovf ? 0 : op == DIVD ? (u64)((s64)a / (s64)b) : a / b;
        m.t_defined_bits = ovf ? 0 : 64;
        break;
    }
    /* Skipped for the forms marked -1 above, whose incoming CA must survive. */
    if (carry >= 0) m.xer = (m.xer & ~CA) | (carry ? CA : 0);
    /* SO is sticky: an overflow sets OV and SO, while its absence clears OV only. An incoming
       0xE000007F becomes 0xA000007F after an addo without overflow. */
    if (oe) m.xer = (m.xer & ~OV) | (ovf ? OV | SO : 0);
    if (rc) {
        /* CR0 of a word multiply or divide's undefined high word is taken as the hardware does:
           from the whole register; only forms with defined results compare it. */
        s64 v = (s64)m.t;
        /* Less than is 8, greater than 4, equal 2 and SO 1, so a negative result with SO set is 9. */
        m.cr0 = (u32)((v < 0 ? 8 : v > 0 ? 4 : 2) | ((m.xer & SO) ? 1 : 0));
        if (m.t_defined_bits != 64) m.cr0 = 16;
    }
    return m;
}

typedef void (*Form)(u64, u64, u64, struct Out *);
/* One row per instruction variant. oe and rc tell the model whether the variant updates OV and SO,
   and whether it writes CR0. */
struct Case {
    const char *name;
    Form fn;
    enum Op op;
    int oe, rc;
};
#define CASES(base, OP)                                                                                 \
    {#base, x_##base, OP, 0, 0}, {#base ".", x_##base##_dot, OP, 0, 1}, {#base "o", x_##base##o, OP, 1, 0}, \
        {#base "o.", x_##base##o_dot, OP, 1, 1}
static const struct Case cases[] = {
    CASES(add, ADD),     CASES(subf, SUBF),     CASES(addc, ADDC),   CASES(subfc, SUBFC), CASES(adde, ADDE),
    CASES(subfe, SUBFE), CASES(addme, ADDME),   CASES(subfme, SUBFME), CASES(addze, ADDZE),
    CASES(subfze, SUBFZE), CASES(neg, NEG),     CASES(mullw, MULLW), CASES(mulld, MULLD), CASES(divw, DIVW),
    CASES(divwu, DIVWU), CASES(divd, DIVD),     CASES(divdu, DIVDU),
    {"addic", x_addic, ADDIC, 0, 0},           {"addic.", x_addic_dot, ADDIC_DOT, 0, 1},
    {"subfic", x_subfic, SUBFIC, 0, 0},
};

/* Zero, one, minus one and the limits of signed words and doublewords, where carries and overflows
   change. Each form runs on all 7 x 7 pairs with 3 XER values, 147 runs; unary and immediate forms
   ignore the second operand. */
static const u64 operands[] = {0, 1, ~0ul, 0x7FFFFFFFul, 0x80000000ul, 0x7FFFFFFFFFFFFFFFul, 0x8000000000000000ul};
/* All flags clear, CA alone, and everything set, so that both a flag wrongly set and one wrongly
   cleared show up. */
static const u64 xers[] = {0, CA | 0x11, SO | OV | CA | 0x7F};
#define N(a) (sizeof(a) / sizeof((a)[0]))

static void carrying_forms(void)
{
    for (unsigned c = 0; c < N(cases); c++) {
        const struct Case *k = &cases[c];
        u64 hash = 0;
        long bad = 0;
        for (unsigned i = 0; i < N(operands); i++)
            for (unsigned j = 0; j < N(operands); j++)
                for (unsigned x = 0; x < N(xers); x++) {
                    struct Out o;
                    k->fn(operands[i], operands[j], xers[x], &o);
                    struct Model m = model(k->op, k->oe, k->rc, operands[i], operands[j], xers[x]);
                    /* Undefined result bits are dropped from the comparison and from the hash
                       below, so the hash does not depend on what a processor leaves in them. */
                    u64 tmask = m.t_defined_bits == 64 ? ~0ul : m.t_defined_bits == 32 ? 0xFFFFFFFFul : 0;
                    u32 cr0 = o.cr >> 28;
                    if ((o.t & tmask) != (m.t & tmask) || (o.xer & SEEN) != (m.xer & SEEN) ||
                        (m.cr0 != 16 && cr0 != m.cr0))
                        bad++;
                    hash = mix(hash, o.t & tmask);
                    hash = mix(hash, o.xer & SEEN);
                    hash = mix(hash, m.cr0 != 16 ? cr0 : 0);
                }
        report(k->name, hash, bad);
    }
}

/* mtxer/mfxer and mtspr 1/mfspr 1 round trips, and a carry seen through mfspr 1. */
static void xer_moves(void)
{
    /* Each value must lie within SEEN, as the masked reads are compared with the unmasked value. */
    static const u64 values[] = {0xE000007Ful, 0x2000001Ful, 0x80000000ul, 0x40000000ul, 0, 0x7Ful, 0xA0000005ul};
    u64 hash = 0;
    long bad = 0;
    for (unsigned i = 0; i < N(values); i++) {
        u64 a, b;
        /* The first output needs its early clobber: it is written before the input is read again
           for mtspr, so the two must not share a register. */
        __asm__ volatile("mtxer %2\n\tmfxer %0\n\tmtspr 1,%2\n\tmfspr %1,1" : "=&r"(a), "=&r"(b) : "r"(values[i]) : "xer");
        if ((a & SEEN) != values[i] || (b & SEEN) != values[i]) bad++;
        hash = mix(mix(hash, a & SEEN), b & SEEN);
    }
    u64 carried;
    /* Adding 1 to -1 carries out, so with XER cleared beforehand CA must be the only bit seen. */
    __asm__ volatile("li 9,0\n\tmtxer 9\n\tli 9,-1\n\taddic 9,9,1\n\tmfspr %0,1" : "=r"(carried) : : "r9", "xer");
    if ((carried & SEEN) != CA) bad++;
    hash = mix(hash, carried & SEEN);
    report("xer moves", hash, bad);
}

/* Record forms copy XER[SO] into CR0: an overflow just before, an SO set by mtxer, and one cleared. */
static void record_so(void)
{
    u64 hash = 0;
    long bad = 0;
    u32 cr;
    /* Doubling 0x4000000000000000 overflows into the sign bit. The addo sets SO; the add. after it
       does not touch XER but must still see that SO. */
    __asm__ volatile("li 9,0\n\tmtxer 9\n\tlis 9,0x4000\n\tsldi 9,9,32\n\taddo 10,9,9\n\tadd. 10,9,9\n\tmfcr %0"
                     : "=r"(cr) : : "r9", "r10", "cr0", "xer");
    if ((cr >> 28) != 0x9) bad++; /* negative and SO */
    hash = mix(hash, cr >> 28);
    /* lis sign-extends, but mtxer uses the low word, 0x80000000, which is SO alone. */
    __asm__ volatile("lis 9,0x8000\n\tmtxer 9\n\tli 10,-4\n\tand. 10,10,10\n\tmfcr %0" : "=r"(cr) : : "r9", "r10", "cr0", "xer");
    if ((cr >> 28) != 0x9) bad++;
    hash = mix(hash, cr >> 28);
    /* SO is set and cleared again before the record form, so a zero result must give plain
       "equal", 2. */
    __asm__ volatile("lis 9,0x8000\n\tmtxer 9\n\tli 9,0\n\tmtxer 9\n\tli 10,0\n\tor. 10,10,10\n\tmfcr %0"
                     : "=r"(cr) : : "r9", "r10", "cr0", "xer");
    if ((cr >> 28) != 0x2) bad++;
    hash = mix(hash, cr >> 28);
    /* A long chain of record forms behind an overflowing multiply. */
    __asm__ volatile("li 9,0\n\tmtxer 9\n\tlis 9,0x4000\n\tsldi 9,9,32\n\tmulldo 10,9,9\n\tsubf. 10,9,9\n\t"
                     "addic. 10,10,1\n\tneg. 10,10\n\tmfcr %0"
                     : "=r"(cr) : : "r9", "r10", "cr0", "xer");
    /* The product 2^124 has a zero low doubleword and sets SO. The chain then gives 0, 1 and -1,
       so the last CR0 is negative with SO. */
    if ((cr >> 28) != 0x9) bad++;
    hash = mix(hash, cr >> 28);
    report("record forms and SO", hash, bad);
}

/* lswx and stswx move as many bytes as XER's count says: 0 to 20 (big-endian only: the string
   forms do not exist in little-endian mode). */
static void string_forms(void)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    static unsigned char source[32] = "abcdefghijklmnopqrstuvwxyz01234";
    u64 hash = 0;
    long bad = 0;
    /* 20 bytes fill r5 to r9 exactly. A larger count would load registers that the asm does not
       declare as clobbered. */
    for (u64 n = 0; n <= 20; n++) {
        unsigned char dest[32];
        /* A filler that does not occur in source, so a byte stored beyond the count is noticed. */
        for (int i = 0; i < 32; i++)
            dest[i] = 0xEE;
        u64 r5, r6, r7, r8, r9;
        __asm__ volatile("mtxer %5\n\t"
                         "li 5,-1\n\tli 6,-1\n\tli 7,-1\n\tli 8,-1\n\tli 9,-1\n\t"
                         "lswx 5,0,%6\n\t"
                         "stswx 5,0,%7\n\t"
                         "mr %0,5\n\tmr %1,6\n\tmr %2,7\n\tmr %3,8\n\tmr %4,9"
                         : "=&r"(r5), "=&r"(r6), "=&r"(r7), "=&r"(r8), "=&r"(r9)
                         : "r"(n), "b"(source), "b"(dest)
                         : "r5", "r6", "r7", "r8", "r9", "xer", "memory");
        for (u64 i = 0; i < 32; i++)
            if (dest[i] != (i < n ? source[i] : 0xEE)) {
                bad++;
                break;
            }
        /* The registers are only hashed, not checked. For n = 6, r5 holds "abcd", r6 holds "ef"
           followed by two zero bytes, and the rest keep their -1. */
        hash = mix(mix(mix(mix(mix(hash, r5), r6), r7), r8), r9);
        for (int i = 0; i < 32; i++)
            hash = mix(hash, dest[i]);
    }
    report("lswx and stswx", hash, bad);
#endif
}

/* A convert to integer whose result is stored at once, as the C library's lrint does. */
static void convert_and_store(void)
{
    static const double values[] = {0.0, 1.5, -2.5, 1e10, -1e19, 3e19, 12345.678, -0.4};
    u64 hash = 0;
    long bad = 0;
    for (unsigned i = 0; i < N(values); i++) {
        u64 d, w;
        /* fctid rounds by the current mode, whereas fctiwz below truncates. stfd stores the
           register's integer bits unchanged, and the memory clobber tells the compiler that d was
           written through its address. */
        __asm__ volatile("lfd 1,0(%0)\n\tfctid 1,1\n\tstfd 1,0(%1)" : : "b"(&values[i]), "b"(&d) : "fr1", "memory");
        __asm__ volatile("lfd 31,0(%0)\n\tfctiwz 0,31\n\tstfd 0,0(%1)" : : "b"(&values[i]), "b"(&w) : "fr0", "fr31", "memory");
        /* fctiwz defines only the low word, so the high one is masked off. This result goes into
           the hash but is not compared with want. */
        hash = mix(mix(hash, d), w & 0xFFFFFFFFul);
        double v = values[i];
        /* Out-of-range values saturate: 3e19 to the largest and -1e19 to the smallest signed
           doubleword. Others round to nearest by adding half away from zero and truncating, as
           12345.678 becomes 12346. */
        s64 want = v >= 9.2233720368547758e18 ? 0x7FFFFFFFFFFFFFFFl : v < -9.2233720368547758e18 ? (s64)0x8000000000000000ul : (s64)(v + (v >= 0 ? 0.5 : -0.5));
        if (values[i] == 1.5) want = 2;
        /* A tie goes to the even neighbour under the default rounding mode, where the formula
           above would give -3. */
        if (values[i] == -2.5) want = -2;
        if ((s64)d != want) bad++;
    }
    report("convert and store", hash, bad);
}

/* A loop the compiler vectorises: floats to integers, then back. */
static float in[64];
static int out[64];
/* Kept out of line so that the loop is compiled for an unknown n instead of being merged into its
   caller. */
static void __attribute__((noinline)) convert_loop(int n)
{
    for (int i = 0; i < n; i++)
        out[i] = (int)in[i];
}
static void vector_convert(void)
{
    u64 hash = 0;
    long bad = 0;
    /* Gives multiples of 0.25 from -60.25 to 114.75, exact in a float and well inside int. The
       fractions and both signs show that conversion truncates towards zero: -60.25 becomes -60 and
       4.5 becomes 4. */
    for (int i = 0; i < 64; i++)
        in[i] = (float)(i * 37 % 101) * 1.75f - 60.25f;
    convert_loop(64);
    for (int i = 0; i < 64; i++) {
        int want = (int)((float)(i * 37 % 101) * 1.75f - 60.25f);
        if (out[i] != want) bad++;
        /* Through u32 so that a negative result is hashed as its 32 bits, without sign extension. */
        hash = mix(hash, (u64)(u32)out[i]);
    }
    report("vectorised float to int", hash, bad);
}

void _start(void)
{
    carrying_forms();
    xer_moves();
    record_so();
    string_forms();
    convert_and_store();
    vector_convert();
    char *p = text(line, "xer forms: ");
    p = dec(p, mismatches_total);
    p = text(p, " mismatches\n");
    *p = 0;
    put(line);
    /* The status is 0 or 1 rather than the total, because an exit status keeps only 8 bits and 256
       mismatches would read as success. _start has no caller to return to, hence the loop. */
    for (;;)
        syscall3(1, mismatches_total != 0, 0, 0);
}
