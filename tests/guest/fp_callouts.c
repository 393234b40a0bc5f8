/* Floating-point words that translated code runs through their semantic routines (fdivs, fcfidus,
   fcfids, fcfidu, fctiduz, lfiwzx, mtfsf), each between translated instructions: an fadd before
   it leaves a result class pending (-3, a negative normal, unlike the word's own), and an fadd
   after it rounds in whatever rounding mode the word left. Each line names the word, the rounding
   mode and the operand row, then FRT, the FPSCR after the word (mffs) and the fadd after it; the
   fadds are exact but for the last one, which shows the rounding mode in its value alone. The last
   lines enable the inexact exception (XE) before the word. */
#include <stdint.h>
#include <stdio.h>

struct State {
    uint64_t a, b, c, fpscr; /* f1, f2, f3 and the FPSCR image loaded first */
    uint32_t word;           /* lfiwzx's word */
    uint64_t t, f, r;        /* FRT, FPSCR after the word, the rounding fadd after it */
};

/* f1 = A, f2 = B, f3 = C, f8 = 1, f9 = -4, f10 = 1 + 2^-52 (10: 1 + 2^-53 rounds by the mode),
   FPSCR from its image; fadd f6 = f8 + f9 (exact, -3: pending class), the word into f4, mffs f5,
   fadd f7 = f10 + f11 (2^-53). */
#define INSN(fn, text)                                                                             \
    static void fn(struct State *s)                                                                \
    {                                                                                              \
        static const uint64_t k[4] = {0x3FF0000000000000ULL, 0xC010000000000000ULL,                \
                                      0x3FF0000000000001ULL, 0x3CA0000000000000ULL};               \
        __asm__ volatile("lfd 1,0(%0)\n\t"                                                         \
                         "lfd 2,8(%0)\n\t"                                                         \
                         "lfd 3,16(%0)\n\t"                                                        \
                         "lfd 0,24(%0)\n\t"                                                        \
                         "lfd 8,0(%1)\n\t"                                                         \
                         "lfd 9,8(%1)\n\t"                                                         \
                         "lfd 10,16(%1)\n\t"                                                       \
                         "lfd 11,24(%1)\n\t"                                                       \
                         "addi 9,%0,32\n\t"                                                        \
                         "li 10,0\n\t"                                                             \
                         "mtfsf 0xff,0\n\t"                                                        \
                         "fadd 6,8,9\n\t" text "\n\t"                                              \
                         "mffs 5\n\t"                                                              \
                         "fadd 7,10,11\n\t"                                                        \
                         "stfd 4,40(%0)\n\t"                                                       \
                         "stfd 5,48(%0)\n\t"                                                       \
                         "stfd 7,56(%0)\n\t"                                                       \
                         :                                                                         \
                         : "b"(s), "b"(k)                                                          \
                         : "r9", "r10", "fr0", "fr1", "fr2", "fr3", "fr4", "fr5", "fr6", "fr7",    \
                           "fr8", "fr9", "fr10", "fr11", "memory");                                \
    }

INSN(x_fdivs, "fdivs 4,1,2")
INSN(x_fcfidus, "fcfidus 4,2")
INSN(x_fcfids, "fcfids 4,2")
INSN(x_fcfidu, "fcfidu 4,2")
INSN(x_fctiduz, "fctiduz 4,2")
INSN(x_lfiwzx, "lfiwzx 4,9,10")
INSN(x_mtfsf, "mtfsf 0xff,3\n\tfmr 4,3")

static const struct {
    const char *name;
    void (*run)(struct State *);
} insns[] = {
    {"fdivs", x_fdivs},     {"fcfidus", x_fcfidus}, {"fcfids", x_fcfids}, {"fcfidu", x_fcfidu},
    {"fctiduz", x_fctiduz}, {"lfiwzx", x_lfiwzx},   {"mtfsf", x_mtfsf},
};

/* Operand triples (A, B, C) as bit patterns; C is mtfsf's image (the rounding mode in its low
   bits, an enable or a status bit above). */
static const uint64_t rows[][3] = {
    {0x3FF0000000000000, 0x4008000000000000, 0x0000000000000001}, /* 1, 3 */
    {0x4008000000000000, 0x3FF8000000000000, 0x0000000000000002}, /* 3, 1.5: exact */
    {0xC004000000000000, 0x3FB999999999999A, 0x0000000000000003}, /* -2.5, 0.1 */
    {0x0000000000000000, 0x0000000000000000, 0x0000000000000000}, /* zeros */
    {0x7FEFFFFFFFFFFFFF, 0x001FFFFFFFFFFFFF, 0x0000000082000000}, /* overflow; 2^53 - 1 */
    {0x3FF0000000000000, 0xFFFFFFFFFFFFFFFF, 0x0000000000000008}, /* 2^64 - 1; XE on */
    {0x7FF8000000000001, 0x7FF4000000000002, 0x00000000000000F3}, /* NaNs; every enable */
    {0x3FF0000000000000, 0x8000000000000001, 0x0000000000000040}, /* -0 ... ; OE on */
};

int main(void)
{
    for (unsigned x = 0; x < 2; x++)
        for (unsigned n = 0; n < sizeof insns / sizeof insns[0]; n++)
            for (unsigned rn = 0; rn < 4; rn++)
                for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; i++) {
                    struct State s = {0};
                    s.a = rows[i][0];
                    s.b = rows[i][1];
                    s.c = rows[i][2];
                    s.word = (uint32_t)(rows[i][1] >> (8 * i % 32));
                    s.fpscr = rn | (x ? 0x08 : 0);
                    insns[n].run(&s);
                    printf("%s%s %u %u %016llx %08x %016llx\n", insns[n].name, x ? " xe" : "", rn, i,
                           (unsigned long long)s.t, (unsigned)s.f, (unsigned long long)s.r);
                }
    return 0;
}
