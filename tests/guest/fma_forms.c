/* The fused multiply-adds, scalar and vector, double and single, over edge operands: signed zeros,
   infinities, quiet and signalling NaNs, denormals, exact cancellations (a product less its own
   rounded value), sums that round once to a single halfway point, in the four rounding modes. A
   few cases are printed as bit patterns; every form's results over pairs of the operands, random
   triples and the modes are mixed into one hash a line. The instructions are written out, so that
   every form runs whatever the compiler would choose. Run in every engine, the lines must agree. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static uint64_t bits(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

static double from_bits(uint64_t b)
{
    double d;
    memcpy(&d, &b, sizeof d);
    return d;
}

/* An FPR form: t = a x c + b with the operands in the instruction's order FRA, FRC, FRB. */
#define FPR_FORM(name, text)                                                                       \
    static uint64_t name(double a, double c, double b)                                             \
    {                                                                                              \
        double t;                                                                                  \
        __asm__ volatile(text " %0,%1,%2,%3" : "=d"(t) : "d"(a), "d"(c), "d"(b));                  \
        return bits(t);                                                                            \
    }
FPR_FORM(fmadd, "fmadd")
FPR_FORM(fmsub, "fmsub")
FPR_FORM(fnmadd, "fnmadd")
FPR_FORM(fnmsub, "fnmsub")
FPR_FORM(fmadds, "fmadds")
FPR_FORM(fmsubs, "fmsubs")
FPR_FORM(fnmadds, "fnmadds")
FPR_FORM(fnmsubs, "fnmsubs")
FPR_FORM(fmadd_dot, "fmadd.")
FPR_FORM(fnmsubs_dot, "fnmsubs.")

/* The VSX scalar forms, on VSRs 0-31 (%x): the A form adds into XT (XT = XA x XB + XT), the M form
   multiplies by it (XT = XA x XT + XB). */
#define VSX_A(name, text)                                                                          \
    static uint64_t name(double a, double c, double b)                                             \
    {                                                                                              \
        double t = b;                                                                              \
        __asm__ volatile(text " %x0,%x1,%x2" : "+d"(t) : "d"(a), "d"(c));                          \
        return bits(t);                                                                            \
    }
#define VSX_M(name, text)                                                                          \
    static uint64_t name(double a, double c, double b)                                             \
    {                                                                                              \
        double t = c;                                                                              \
        __asm__ volatile(text " %x0,%x1,%x2" : "+d"(t) : "d"(a), "d"(b));                          \
        return bits(t);                                                                            \
    }
VSX_A(xsmaddadp, "xsmaddadp")
VSX_M(xsmaddmdp, "xsmaddmdp")
VSX_A(xsmsubadp, "xsmsubadp")
VSX_M(xsmsubmdp, "xsmsubmdp")
VSX_A(xsnmaddadp, "xsnmaddadp")
VSX_M(xsnmaddmdp, "xsnmaddmdp")
VSX_A(xsnmsubadp, "xsnmsubadp")
VSX_M(xsnmsubmdp, "xsnmsubmdp")
VSX_A(xsmaddasp, "xsmaddasp")
VSX_M(xsnmsubmsp, "xsnmsubmsp")

/* The vector forms: both doublewords at once, each a triple of its own; the result is the hash of
   both. The high register numbers (VSRs 32-63, "v") are used as well as the low ones. */
typedef __vector double vd;
#define XV_A(name, text)                                                                           \
    static void name(vd a, vd c, vd b, uint64_t out[2])                                            \
    {                                                                                              \
        vd t = b;                                                                                  \
        __asm__ volatile(text " %x0,%x1,%x2" : "+wa"(t) : "wa"(a), "wa"(c));                       \
        memcpy(out, &t, 16);                                                                       \
    }
#define XV_M(name, text)                                                                           \
    static void name(vd a, vd c, vd b, uint64_t out[2])                                            \
    {                                                                                              \
        vd t = c;                                                                                  \
        __asm__ volatile(text " %x0,%x1,%x2" : "+v"(t) : "wa"(a), "v"(b));                         \
        memcpy(out, &t, 16);                                                                       \
    }
XV_A(xvmaddadp, "xvmaddadp")
XV_M(xvmaddmdp, "xvmaddmdp")
XV_A(xvmsubadp, "xvmsubadp")
XV_M(xvmsubmdp, "xvmsubmdp")
XV_A(xvnmaddadp, "xvnmaddadp")
XV_M(xvnmaddmdp, "xvnmaddmdp")
XV_A(xvnmsubadp, "xvnmsubadp")
XV_M(xvnmsubmdp, "xvnmsubmdp")

/* Single-precision vectors: four words, each lane a triple of singles. */
typedef __vector float vf;
#define XVSP(name, text)                                                                           \
    static void name(vf a, vf c, vf b, uint32_t out[4])                                            \
    {                                                                                              \
        vf t = b;                                                                                  \
        __asm__ volatile(text " %x0,%x1,%x2" : "+wa"(t) : "wa"(a), "wa"(c));                       \
        memcpy(out, &t, 16);                                                                       \
    }
XVSP(xvmaddasp, "xvmaddasp")
XVSP(xvmsubasp, "xvmsubasp")
XVSP(xvnmaddasp, "xvnmaddasp")
XVSP(xvnmsubasp, "xvnmsubasp")

/* Sets FPSCR[RN] (0 nearest, 1 toward zero, 2 toward +infinity, 3 toward -infinity). */
static void rounding(int mode)
{
    switch (mode) {
    case 0: __asm__ volatile("mtfsfi 7,0"); break;
    case 1: __asm__ volatile("mtfsfi 7,1"); break;
    case 2: __asm__ volatile("mtfsfi 7,2"); break;
    default: __asm__ volatile("mtfsfi 7,3"); break;
    }
}

static uint64_t fnv(uint64_t h, uint64_t v)
{
    h = (h ^ v) * 0x100000001B3ull;
    return h ^ h >> 29;
}

/* The operands: zeros, ones, 1 + 2^-52 and its square's neighbours, infinities, a quiet NaN with a
   payload, a signalling NaN, the smallest denormal and normal, a large power of two, a third, and
   values whose single products land on single rounding boundaries. */
static const uint64_t operands[] = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x3FF0000000000000ull, 0xBFF0000000000000ull,
    0x3FF0000000000001ull, 0xBFF0000000000002ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull,
    0x7FF8000000000123ull, 0xFFF0000000000456ull, 0x0000000000000001ull, 0x0010000000000000ull,
    0x7FE0000000000000ull, 0x3FD5555555555555ull, 0x3FF0000000400000ull, 0xBE6F000000000000ull,
    0x3FF0000010000000ull, 0x3810000000000000ull,
};
#define COUNT (sizeof operands / sizeof operands[0])

typedef uint64_t (*scalar_form)(double, double, double);
static const struct {
    const char *name;
    scalar_form form;
} scalars[] = {
    {"fmadd", fmadd},         {"fmsub", fmsub},           {"fnmadd", fnmadd},
    {"fnmsub", fnmsub},       {"fmadds", fmadds},         {"fmsubs", fmsubs},
    {"fnmadds", fnmadds},     {"fnmsubs", fnmsubs},       {"fmadd.", fmadd_dot},
    {"fnmsubs.", fnmsubs_dot}, {"xsmaddadp", xsmaddadp},  {"xsmaddmdp", xsmaddmdp},
    {"xsmsubadp", xsmsubadp}, {"xsmsubmdp", xsmsubmdp},   {"xsnmaddadp", xsnmaddadp},
    {"xsnmaddmdp", xsnmaddmdp}, {"xsnmsubadp", xsnmsubadp}, {"xsnmsubmdp", xsnmsubmdp},
    {"xsmaddasp", xsmaddasp}, {"xsnmsubmsp", xsnmsubmsp},
};

typedef void (*vector_form)(vd, vd, vd, uint64_t[2]);
static const struct {
    const char *name;
    vector_form form;
} vectors[] = {
    {"xvmaddadp", xvmaddadp},   {"xvmaddmdp", xvmaddmdp},   {"xvmsubadp", xvmsubadp},
    {"xvmsubmdp", xvmsubmdp},   {"xvnmaddadp", xvnmaddadp}, {"xvnmaddmdp", xvnmaddmdp},
    {"xvnmsubadp", xvnmsubadp}, {"xvnmsubmdp", xvnmsubmdp},
};

typedef void (*single_vector_form)(vf, vf, vf, uint32_t[4]);
static const struct {
    const char *name;
    single_vector_form form;
} single_vectors[] = {
    {"xvmaddasp", xvmaddasp},
    {"xvmsubasp", xvmsubasp},
    {"xvnmaddasp", xvnmaddasp},
    {"xvnmsubasp", xvnmsubasp},
};

/* The single operands, as bit patterns (a conversion from double would be an instruction of its
   own): zeros, ones, infinities, NaNs, the smallest denormal and normal, the largest, a third, and
   1 + 2^-12 (whose square needs 25 bits). */
static const uint32_t singles[] = {0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x7F800000, 0xFF800000,
                                   0x7FC00123, 0xFF800456, 0x00000001, 0x00800000, 0x7F7FFFFF, 0x3EAAAAAB,
                                   0x3F800800, 0xB3000000};
#define SINGLES (sizeof singles / sizeof singles[0])
static float single(unsigned i)
{
    float f;
    memcpy(&f, &singles[i], sizeof f);
    return f;
}

/* Pseudo-random doubles near 1 and their negatives, for the ordinary cases: full mantissas whose
   products need all their bits. */
static uint64_t seed = 0x243F6A8885A308D3ull;
static double ordinary(void)
{
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const uint64_t exponent = 1020 + ((seed >> 60) & 7);
    return from_bits((seed & 0x8000000000000000ull) | exponent << 52 | (seed >> 8 & 0xFFFFFFFFFFFFFull));
}
#define RANDOM 24

int main(void)
{
    /* The case of the report: a fused result is the product's rounding error, 2^-104. */
    const double u = from_bits(0x3FF0000000000001ull), v = from_bits(0xBFF0000000000002ull);
    printf("fma(1+2^-52, 1+2^-52, -(1+2^-51)) = %a\n", from_bits(fmadd(u, u, v)));
    printf("fmsub(1+2^-52, 1+2^-52, 1+2^-51) = %a\n", from_bits(fmsub(u, u, -v)));
    printf("xsmaddadp = %a, xvmaddadp = %a\n", from_bits(xsmaddadp(u, u, v)), ({
               uint64_t r[2];
               xvmaddadp((vd){u, 1.0}, (vd){u, 1.0}, (vd){v, 0.0}, r);
               from_bits(r[0]);
           }));
    /* (1 + 2^-30)^2 + 31 x 2^-29 = 1 + 2^-24 + 2^-60: just above a halfway point between singles,
       so it rounds up to 1 + 2^-23; rounded to double first it would be the halfway point itself
       and go to the even 1. */
    const double w = from_bits(0x3FF0000000400000ull), x = from_bits(0x3E6F000000000000ull);
    printf("fmadds halfway = %016llx, fnmadds = %016llx, fmsubs = %016llx\n",
           (unsigned long long)fmadds(w, w, x), (unsigned long long)fnmadds(w, w, x),
           (unsigned long long)fmsubs(w, w, -x));
    /* Negation after rounding, and the sign of an exact zero. */
    const double one = 1.0, zero = 0.0;
    for (int mode = 0; mode < 4; mode++) {
        rounding(mode);
        printf("mode %d: fnmadd(1,1,-1) %016llx fnmsub(1,1,1) %016llx fmsub(1,1,1) %016llx "
               "fnmadd(1/3,3,0) %016llx\n",
               mode, (unsigned long long)fnmadd(one, one, -one), (unsigned long long)fnmsub(one, one, one),
               (unsigned long long)fmsub(one, one, one),
               (unsigned long long)fnmadd(from_bits(0x3FD5555555555555ull), 3.0, zero));
    }
    rounding(0);
    /* NaNs: which operand's NaN comes out, quieted and never negated; an invalid product. */
    const double qnan = from_bits(0x7FF8000000000123ull), snan = from_bits(0xFFF0000000000456ull);
    const double inf = from_bits(0x7FF0000000000000ull);
    printf("nan: fnmadd(q,s,1) %016llx fnmadd(1,s,q) %016llx fnmsub(1,1,s) %016llx "
           "fmadd(inf,0,1) %016llx fmadd(inf,1,-inf) %016llx xsnmaddadp(1,s,q) %016llx\n",
           (unsigned long long)fnmadd(qnan, snan, one), (unsigned long long)fnmadd(one, snan, qnan),
           (unsigned long long)fnmsub(one, one, snan), (unsigned long long)fmadd(inf, zero, one),
           (unsigned long long)fmadd(inf, one, -inf), (unsigned long long)xsnmaddadp(one, snan, qnan));

    /* Every form over every pair of the operands as the factors, with an addend that varies with
       them, in round-to-nearest and toward +infinity (where a negated form must negate after
       rounding), and over random triples and products less their own rounded value in all four
       modes. */
    double random[RANDOM];
    for (int i = 0; i < RANDOM; i++) random[i] = ordinary();
    for (unsigned f = 0; f < sizeof scalars / sizeof scalars[0]; f++) {
        uint64_t h = 0xCBF29CE484222325ull;
        for (int mode = 0; mode < 4; mode++) {
            rounding(mode);
            for (unsigned i = 0; i < COUNT && mode % 2 == 0; i++)
                for (unsigned j = 0; j < COUNT; j++)
                    h = fnv(h, scalars[f].form(from_bits(operands[i]), from_bits(operands[j]),
                                               from_bits(operands[(5 * i + 3 * j + mode) % COUNT])));
            for (int i = 0; i + 2 < RANDOM; i++) {
                h = fnv(h, scalars[f].form(random[i], random[i + 1], random[i + 2]));
                /* The product less its own rounded value. */
                h = fnv(h, scalars[f].form(random[i], random[i + 1], -(random[i] * random[i + 1])));
            }
        }
        rounding(0);
        printf("%-10s %016llx\n", scalars[f].name, (unsigned long long)h);
    }
    for (unsigned f = 0; f < sizeof vectors / sizeof vectors[0]; f++) {
        uint64_t h = 0xCBF29CE484222325ull, r[2];
        for (int mode = 0; mode < 4; mode++) {
            rounding(mode);
            for (unsigned i = 0; i < COUNT && mode % 2 == 0; i++)
                for (unsigned j = 0; j < COUNT; j++) {
                    const unsigned k = (5 * i + 3 * j + mode) % COUNT, n = (i + j + k + 1) % COUNT;
                    vectors[f].form((vd){from_bits(operands[i]), from_bits(operands[n])},
                                    (vd){from_bits(operands[j]), from_bits(operands[i])},
                                    (vd){from_bits(operands[k]), from_bits(operands[j])}, r);
                    h = fnv(fnv(h, r[0]), r[1]);
                }
            for (int i = 0; i + 3 < RANDOM; i++) {
                vectors[f].form((vd){random[i], random[i + 1]}, (vd){random[i + 1], random[i + 2]},
                                (vd){-(random[i] * random[i + 1]), random[i + 3]}, r);
                h = fnv(fnv(h, r[0]), r[1]);
            }
        }
        rounding(0);
        printf("%-10s %016llx\n", vectors[f].name, (unsigned long long)h);
    }
    for (unsigned f = 0; f < sizeof single_vectors / sizeof single_vectors[0]; f++) {
        uint64_t h = 0xCBF29CE484222325ull;
        uint32_t r[4];
        for (int mode = 0; mode < 4; mode++) {
            rounding(mode);
            for (unsigned i = 0; i < SINGLES; i++)
                for (unsigned j = 0; j < SINGLES; j++) {
                    const float a = single(i), c = single(j), b = single((i * 7 + j) % SINGLES);
                    const float d = single((i + 3 * j) % SINGLES);
                    single_vectors[f].form((vf){a, c, b, d}, (vf){c, a, a, c}, (vf){b, d, c, a}, r);
                    for (int k = 0; k < 4; k++) h = fnv(h, r[k]);
                }
        }
        rounding(0);
        printf("%-10s %016llx\n", single_vectors[f].name, (unsigned long long)h);
    }
    return 0;
}
